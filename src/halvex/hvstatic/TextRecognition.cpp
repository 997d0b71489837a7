/*
 * Decides what a text from outside means: a logical word, a number, or a duration or date. The
 * functions for char check for a null or empty text, run the state machines of TextReaders.h and
 * let Store write the output only on success, so that a failed reader leaves it as it was for the
 * next one and for the caller. The number and time functions for wchar_t narrow the text and call
 * their char twins; logical words are compared in their own width.
 */
#include "halvex/hvstatic/TextFormat.h"
#include "halvex/hvstatic/TextReaders.h"
#include "qz/kel/osdep/StringCompare.h"

#include <limits>

using namespace hvstatic;
using qz::kel::NarrowString;

namespace {

struct LogicalWord {
    const char* narrow;
    const wchar_t* wide;
    bool value;
};

// Both spellings of a word must stay the same, or the narrow and wide readers would disagree.
constexpr LogicalWord kLogicalWords[] = {
    {"on", L"on", true},
    {"yes", L"yes", true},
    {"y", L"y", true},
    {"true", L"true", true},
    {"t", L"t", true},
    {"it just works", L"it just works", true},
    {"unbelievable!", L"unbelievable!", true},
    {"off", L"off", false},
    {"no", L"no", false},
    {"n", L"n", false},
    {"false", L"false", false},
    {"nil", L"nil", false},
    {"yeah, right", L"yeah, right", false},
};

// `spelling` selects the member that has the character type of the text, so one loop serves both
// widths.
template <class Unit>
bool ReadLogical(const Unit* text, const Unit* LogicalWord::*spelling, bool& value) noexcept
{
    for (const LogicalWord& word : kLogicalWords) {
        if (qz::kel::osdep::StringCaseCompare(text, word.*spelling) == 0) {
            value = word.value;
            return true;
        }
    }
    return false;
}

// Must precede the readers: a std::string_view cannot be made from a null pointer, and AsciiToDays
// would take an empty text for 0 days.
bool HasText(const char* text) noexcept
{
    return text && *text != '\0';
}

bool Store(std::optional<double> result, double& value) noexcept
{
    if (result)
        value = *result;
    return result.has_value();
}

bool ReadTime(const char* text, unsigned format, double& days)
{
    return HasText(text) && (Store(AsciiToDays(text), days) || Store(AsciiToDateTime(text, format), days));
}

} // namespace

bool TextToNumber0(const char* text, double* value, int format)
{
    // The order decides between meanings: "12" is the number 12 here but 12 seconds to IsTimeText,
    // while "1:30" fails as a number and becomes 90 seconds.
    return IsNumericText(text, *value) || ReadTime(text, static_cast<unsigned>(format), *value);
}

bool IsLogicalText(const char* text, bool& value) noexcept
{
    return ReadLogical(text, &LogicalWord::narrow, value);
}

bool IsLogicalText(const wchar_t* text, bool& value) noexcept
{
    return ReadLogical(text, &LogicalWord::wide, value);
}

bool IsNumericText(const char* text, double& value)
{
    return HasText(text) && Store(AsciiToNumber(text), value);
}

bool IsNumericText(const wchar_t* text, double& value)
{
    // The narrowed string is a temporary that lives until the call has returned.
    return IsNumericText(NarrowString(text).c_str(), value);
}

bool IsTimeText(const char* text, double& days)
{
    return ReadTime(text, kFormatGeneral, days);
}

bool IsTimeText(const wchar_t* text, double& days)
{
    return IsTimeText(NarrowString(text).c_str(), days);
}

bool IsTimeText(const char* text, std::int64_t& nanoseconds)
{
    constexpr std::int64_t kMostSeconds = std::numeric_limits<std::int64_t>::max() / kNanosecondsInSecond;
    // The way through days may leave a whole second a rounding error short, and cutting would then lose it.
    constexpr double kRoundingSlack = 1 + 4 * std::numeric_limits<double>::epsilon();

    double days = 0;
    if (!IsTimeText(text, days))
        return false;
    const double seconds = days * kSecondsInDay * kRoundingSlack;
    // Checked before the cast, which is undefined for a value out of range. A fraction above
    // kMostSeconds is still fine, as it is cut off before the multiplication.
    if (seconds >= kMostSeconds + 1)
        return false;
    nanoseconds = static_cast<std::int64_t>(seconds) * kNanosecondsInSecond;
    return true;
}

bool IsTimeText(const wchar_t* text, std::int64_t& nanoseconds)
{
    return IsTimeText(NarrowString(text).c_str(), nanoseconds);
}
