/*
 * Turns text such as "-1.5e2" or "0x1F" into a double in one pass over the characters. Each one is
 * upper-cased, sorted into a class and used with the current state to look up the next state in
 * wStateTable, and that new state decides whether the character extends the mantissa, the fraction
 * or the exponent. The text counts only if it ends in a state that IsComplete accepts; Scaled then
 * applies the exponent, and the sign goes on last.
 */
#include "common/Ascii.h"
#include "halvex/hvstatic/TextReaders.h"

#include <cmath>

namespace hvstatic {
namespace {

// The order is that of the columns of wStateTable. kOther has no column, so it must not serve as
// an index.
enum CharClass { kBlank, kZero, kNonZero, kPlusMinus, kDot, kLetterE, kLetterX, kHexLetter, kOther };

// The order is that of the rows of wStateTable. kFail has no row, so the scan has to end there.
enum State {
    kStart,
    kSign,
    kLeadZero,
    kInteger,
    kPoint,
    kFraction,
    kExpMark,
    kExpSign,
    kExponent,
    kTrailing,
    kHexMark,
    kHex,
    kFail,
};

// clang-format off
constexpr State wStateTable[kFail][kOther] = {
    //               blank      0          1-9        + -       .          E         X         hex letter
    /* kStart    */ {kStart,    kLeadZero, kInteger,  kSign,    kPoint,    kFail,    kFail,    kFail},
    /* kSign     */ {kFail,     kInteger,  kInteger,  kFail,    kPoint,    kFail,    kFail,    kFail},
    /* kLeadZero */ {kFail,     kLeadZero, kInteger,  kFail,    kPoint,    kExpMark, kHexMark, kFail},
    /* kInteger  */ {kTrailing, kInteger,  kInteger,  kFail,    kFraction, kExpMark, kFail,    kFail},
    /* kPoint    */ {kFail,     kFraction, kFraction, kFail,    kFail,     kFail,    kFail,    kFail},
    /* kFraction */ {kTrailing, kFraction, kFraction, kFail,    kFail,     kExpMark, kFail,    kFail},
    /* kExpMark  */ {kFail,     kExponent, kExponent, kExpSign, kFail,     kFail,    kFail,    kFail},
    /* kExpSign  */ {kFail,     kExponent, kExponent, kFail,    kFail,     kFail,    kFail,    kFail},
    /* kExponent */ {kTrailing, kExponent, kExponent, kFail,    kFail,     kFail,    kFail,    kFail},
    /* kTrailing */ {kTrailing, kFail,     kFail,     kFail,    kFail,     kFail,    kFail,    kFail},
    /* kHexMark  */ {kFail,     kHex,      kHex,      kFail,    kFail,     kHex,     kFail,    kHex},
    /* kHex      */ {kFail,     kHex,      kHex,      kFail,    kFail,     kHex,     kFail,    kHex},
};
// clang-format on

bool IsComplete(State state) noexcept
{
    return state == kLeadZero || state == kInteger || state == kFraction || state == kExponent || state == kTrailing ||
           state == kHex;
}

CharClass Classify(char upper) noexcept
{
    switch (upper) {
    case ' ':
        return kBlank;
    case '0':
        return kZero;
    case '+':
    case '-':
        return kPlusMinus;
    case '.':
        return kDot;
    // Kept apart from the other hexadecimal letters because it also starts an exponent; after "0x"
    // the table treats both classes alike.
    case 'E':
        return kLetterE;
    case 'X':
        return kLetterX;
    default:
        return IsDigit(upper) ? kNonZero : upper >= 'A' && upper <= 'F' ? kHexLetter : kOther;
    }
}

/// `number` times a power of `base`, by repeated squaring.
double Scaled(double number, double base, unsigned exponent) noexcept
{
    // The base may overflow or vanish on the way, and zero times infinity would be no number.
    for (; exponent != 0 && number != 0 && std::isfinite(number); exponent >>= 1, base *= base) {
        // For 5 and an exponent of 3, the low bit gives 5 * 10 = 50, the next one 50 * 100 = 5000.
        if (exponent & 1)
            number *= base;
    }
    return number;
}

} // namespace

std::optional<double> AsciiToNumber(std::string_view text)
{
    double mantissa = 0;
    double fractionScale = 1;
    std::uint16_t exponent = 0;
    bool negative = false;
    bool negativeExponent = false;

    State state = kStart;
    for (const char character : text) {
        const char upper = qz::AsciiUpper(character);
        const CharClass charClass = Classify(upper);
        state = charClass == kOther ? kFail : wStateTable[state][charClass];
        if (state == kFail)
            return std::nullopt;

        // Means something only for digits and hexadecimal letters. The branches below that use it
        // are not reached with other characters, which is why the fraction branch leaves out the
        // dot. Leading zeros need no branch, as they add nothing.
        const int digit = IsDigit(upper) ? upper - '0' : upper - 'A' + 10;
        if (state == kSign)
            negative = upper == '-';
        else if (state == kInteger)
            mantissa = 10 * mantissa + digit;
        else if (state == kFraction && charClass != kDot)
            mantissa += digit * (fractionScale /= 10);
        else if (state == kExpSign)
            negativeExponent = upper == '-';
        else if (state == kExponent)
            AppendDigit(exponent, upper);
        else if (state == kHex)
            mantissa = 16 * mantissa + digit;
    }
    // Refuses text that stops halfway, such as "", "-", "." , "1e" or "0x".
    if (!IsComplete(state))
        return std::nullopt;
    // A hexadecimal number arrives here with exponent 0 and passes unchanged.
    const double magnitude = Scaled(mantissa, negativeExponent ? 0.1 : 10.0, exponent);
    return negative ? -magnitude : magnitude;
}

} // namespace hvstatic
