#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace nQZYX100 {

/// A 64.64 fixed-point number. Its two fields are one 128-bit integer that counts units of 2^-64, in two's complement
/// if it is signed: -0.5 is the seconds -1 and the fraction 2^63. Arithmetic wraps.
template <unsigned IntegerBits, bool IsSigned>
struct tFixedPoint128 {
    static_assert(IntegerBits == 64);

    using Seconds = std::conditional_t<IsSigned, std::int64_t, std::uint64_t>;
    using Bits = unsigned __int128;

    /// The weights of the four 32-bit words, from the least significant up.
    static constexpr long double scale0 = 0x1p-64L;
    static constexpr long double scale32 = 0x1p-32L;
    static constexpr long double scale64 = 1.0L;
    static constexpr long double scale96 = 0x1p32L;

    std::uint64_t fraction = 0;
    Seconds seconds = 0;

    constexpr tFixedPoint128() = default;

    /// Drops what lies below 2^-64, toward zero, and wraps beyond the range. An infinity or a NaN gives the bound on
    /// the side of its sign.
    constexpr explicit tFixedPoint128(double value) noexcept : tFixedPoint128(fromDouble(value)) {}

    /// The sum of two reals, which together can be finer than one.
    constexpr tFixedPoint128(double a, double b) noexcept : tFixedPoint128(fromDouble(a) + fromDouble(b)) {}

    static constexpr tFixedPoint128 fromParts(Seconds seconds, std::uint64_t fraction) noexcept
    {
        tFixedPoint128 result;
        result.fraction = fraction;
        result.seconds = seconds;
        return result;
    }

    static constexpr tFixedPoint128 fromBits(Bits bits) noexcept
    {
        return fromParts(static_cast<Seconds>(bits >> 64), static_cast<std::uint64_t>(bits));
    }

    static constexpr tFixedPoint128 largest() noexcept
    {
        return fromParts(std::numeric_limits<Seconds>::max(), std::numeric_limits<std::uint64_t>::max());
    }

    static constexpr tFixedPoint128 smallest() noexcept { return fromParts(std::numeric_limits<Seconds>::min(), 0); }

    constexpr Bits bits() const noexcept { return static_cast<Bits>(seconds) << 64 | fraction; }
    constexpr bool isNegative() const noexcept { return IsSigned && topBit(); }
    constexpr Bits magnitude() const noexcept { return negatedIf(isNegative(), bits()); }

    constexpr bool operator==(const tFixedPoint128&) const = default;

    constexpr std::strong_ordering operator<=>(const tFixedPoint128& other) const noexcept
    {
        return seconds != other.seconds ? seconds <=> other.seconds : fraction <=> other.fraction;
    }

    constexpr tFixedPoint128 operator+(const tFixedPoint128& other) const noexcept
    {
        return fromBits(bits() + other.bits());
    }

    constexpr tFixedPoint128 operator-(const tFixedPoint128& other) const noexcept
    {
        return fromBits(bits() - other.bits());
    }

    /// The product, cut toward zero.
    constexpr tFixedPoint128& operator*=(const tFixedPoint128& other) noexcept
    {
        const Bits a = magnitude();
        const Bits b = other.magnitude();
        const Bits aLow = static_cast<std::uint64_t>(a);
        const Bits bLow = static_cast<std::uint64_t>(b);
        const Bits product = (a >> 64) * b + aLow * (b >> 64) + (aLow * bLow >> 64);
        return *this = fromBits(negatedIf(isNegative() != other.isNegative(), product));
    }

    /// Shifts right, filling with the top bit or with zeros. A negative count shifts left.
    constexpr void RightShift(int count, bool signFill) noexcept
    {
        const Bits fill = signFill && topBit() ? ~Bits{0} : 0;
        *this = fromBits(count < 0 ? shifted(bits(), count) : shifted(bits() ^ fill, count) ^ fill);
    }

    /// The quotient, cut toward zero, and if asked for, what it leaves of the dividend. The divisor is not zero.
    static constexpr void DivideInternal(tFixedPoint128& result, tFixedPoint128 dividend, tFixedPoint128 divisor,
                                         tFixedPoint128* remainder) noexcept
    {
        const Bits by = divisor.magnitude();
        Bits quotient = dividend.magnitude() / by;
        Bits rest = dividend.magnitude() % by;
        for (int place = 0; place < 64; ++place) {
            // Asks whether twice the rest reaches the divisor without forming it, as it may need 129 bits.
            const bool digit = rest >= by - rest;
            rest = digit ? rest - (by - rest) : rest * 2;
            quotient = quotient << 1 | static_cast<Bits>(digit);
        }
        result = fromBits(negatedIf(dividend.isNegative() != divisor.isNegative(), quotient));
        if (remainder)
            *remainder = dividend - (divisor *= result);
    }

private:
    constexpr bool topBit() const noexcept { return bits() >> 127 != 0; }

    static constexpr Bits negatedIf(bool negate, Bits bits) noexcept { return negate ? -bits : bits; }

    static constexpr Bits shifted(Bits bits, int right) noexcept
    {
        if (right <= -128 || right >= 128)
            return 0;
        return right < 0 ? bits << -right : bits >> right;
    }

    static constexpr tFixedPoint128 fromDouble(double value) noexcept
    {
        constexpr std::uint64_t kLeadingOne = std::uint64_t{1} << 52;
        constexpr int kNotFinite = 0x7FF;
        constexpr int kUnshifted = 1023 + 52 - 64; // the exponent at which the significand counts units of 2^-64

        const auto image = std::bit_cast<std::uint64_t>(value);
        const bool negative = image >> 63 != 0;
        const int exponent = static_cast<int>(image >> 52) & kNotFinite;
        if (exponent == kNotFinite)
            return negative ? smallest() : largest();
        const Bits significand = (image & (kLeadingOne - 1)) | kLeadingOne;
        return fromBits(negatedIf(negative, shifted(significand, kUnshifted - exponent)));
    }
};

} // namespace nQZYX100
