/*
 * Checks 128-bit fixed-point time: conversion from reals, rounding, shifting, division, clock
 * readings and formatting as text. A value is a signed count of seconds plus an unsigned fraction
 * in units of 2^-64, so most expectations are written as those two parts. The clock tests bracket
 * a reading between two of the standard clock. The text tests mostly go through a UTC helper,
 * while the local one changes the environment and the locale of the process.
 */
#include "qz/kel/AbsTime.h"
#include "qz/kel/RelTime.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/AbsTimeToString.h"
#include "qz/kel/osdep/CallQPC.h"
#include "qz/kel/osdep/CurrentSystemTime.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qz::kel::osdep {
namespace {

using Fixed = tYXTimeValue::FixedPoint;
using UnsignedFixed = nQZYX100::tFixedPoint128<64, false>;

constexpr std::uint64_t kHalf = 0x8000000000000000;
// As a fraction this is 1 - 2^-64, the largest below a whole second, which makes it the natural
// probe for carries.
constexpr std::uint64_t kAllOnes = 0xFFFFFFFFFFFFFFFF;

TEST(Time, ConvertsRealsExactly)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The fraction counts upward from the lower second, so -0.5 is -1 and a half. Digits below
    // 2^-64 are cut: 1e-9 * 2^64 is 18446744073.7, and -2^-70 becomes zero. Finite reals beyond
    // the range do not stop at the limits as the infinities do: 2^63 gives min and 1e300 gives
    // zero.
    const std::pair<double, Fixed> cases[] = {
        {0.5, Fixed::fromParts(0, kHalf)},
        {-0.5, Fixed::fromParts(-1, kHalf)},
        {1e-9, Fixed::fromParts(0, 18446744073)},
        {-0x1p-70, {}},
        {0.0, {}},
        {0x1p63, AbsTime::min},
        {1e300, {}},
        {kInfinity, AbsTime::max},
        {-kInfinity, AbsTime::min},
        {std::numeric_limits<double>::quiet_NaN(), AbsTime::max},
    };
    for (const auto& [real, expected] : cases) {
        EXPECT_EQ(AbsTime(real), expected) << real;
        EXPECT_EQ(RelTime(real), expected) << real;
    }
    // No double can hold this sum, so the two arguments must be added as fixed-point values.
    EXPECT_EQ(AbsTime(0x1p60, -0x1p-64), Fixed::fromParts((std::int64_t{1} << 60) - 1, kAllOnes));
}

TEST(Time, SplitsIntoSecondsAndFraction)
{
    // The cut drops the fraction toward zero, so -2.25, stored as -3 and 0.75, gives -2. A
    // fraction of all ones rounds to 1.0 as a double and is carried into the seconds, 5 becoming
    // 6, except at max, where there is no room for a carry.
    const struct {
        AbsTime time;
        std::int64_t cut;
        std::int64_t seconds;
        double fraction;
    } cases[] = {
        {AbsTime(2.5), 2, 2, 0.5},
        {AbsTime(-2.25), -2, -2, 0.75},
        {AbsTime::fromParts(5, kAllOnes), 5, 6, 0},
        {AbsTime::fromParts(-3, kAllOnes), -2, -2, 0},
        {AbsTime::fromParts(-1, kAllOnes), 0, 0, 0},
        {AbsTime::max, AbsTime::max.seconds, AbsTime::max.seconds, 0},
    };
    for (const auto& [time, cut, seconds, fraction] : cases) {
        EXPECT_EQ(time.getSecondsImpl(), cut);
        EXPECT_EQ(time.getSeconds(), seconds);
        EXPECT_EQ(time.getFraction(), fraction);
    }
}

TEST(Time, RangesAreClosed)
{
    const AbsTime a(-0.25), b(0.5), c(0.75), d(2.0);
    // Sharing just the end point b is enough to intersect. Partial overlap, however, makes neither
    // range a part of the other, as the last two checks show.
    EXPECT_TRUE(AbsTime::doRangesIntersect(a, b, b, c));
    EXPECT_FALSE(AbsTime::doRangesIntersect(a, b, c, d));
    EXPECT_FALSE(AbsTime::doRangesIntersect(c, d, a, b));
    EXPECT_TRUE(AbsTime::isSubRange(a, b, a, b));
    EXPECT_FALSE(AbsTime::isSubRange(a, c, b, d));
    EXPECT_FALSE(AbsTime::isSubRange(b, d, a, c));
}

TEST(Time, RoundsToWholeSecondsAndKeepsTheFirstFailure)
{
    // Method 1 takes the nearest second with ties to even, 3 rounds up and 4 rounds down. A result
    // outside -9 to 9 sets -50175 but is still stored, as 9.5 giving 10 shows. A negative value
    // that becomes 0 is also reported under methods 1 and 3, not under 2. An unknown method stores
    // 0 with another status.
    const struct {
        int method;
        double value;
        double rounded;
        std::int32_t status;
    } cases[] = {
        {1, 2.5, 2, 0},       {1, 3.5, 4, 0},       {1, -2.5, -2, 0},      {1, -3.5, -4, 0},     {1, -0.7, -1, 0},
        {1, -0.3, 0, -50175}, {2, -0.3, 0, 0},      {3, -0.5, 0, -50175},  {3, 1.1, 2, 0},       {4, -0.5, -1, 0},
        {4, 1.9, 1, 0},       {3, 9.5, 10, -50175}, {2, -10, -10, -50175}, {7, -0.5, 0, -50003},
    };
    for (const auto& [method, real, rounded, expected] : cases) {
        Fixed value(real);
        std::int32_t status = 0;
        tYXTimeValue::_RoundAndCheckFit(tYXTimeValue::tRoundMethod{method}, Fixed(9.0), Fixed(-9.0), value, status);
        EXPECT_EQ(value, Fixed(rounded)) << method << ' ' << real;
        EXPECT_EQ(status, expected) << method << ' ' << real;
    }
}

TEST(FixedPoint, ShiftsBothWays)
{
    // A negative count shifts left. A shift by 64 moves the seconds into the fraction, where -3
    // reads as 2^64 - 3. The smallest int has no positive counterpart, so it cannot simply be
    // negated, and must push out every bit.
    const struct {
        int count;
        bool signFill;
        Fixed expected;
    } cases[] = {
        {0, true, Fixed(-3.0)},
        {1, true, Fixed(-1.5)},
        {-2, true, Fixed(-12.0)},
        {64, false, Fixed::fromParts(0, kAllOnes - 2)},
        {128, false, {}},
        {128, true, Fixed::fromParts(-1, kAllOnes)},
        {std::numeric_limits<int>::min(), true, {}},
    };
    for (const auto& [count, signFill, expected] : cases) {
        Fixed value(-3.0);
        value.RightShift(count, signFill);
        EXPECT_EQ(value, expected) << count;
    }
}

TEST(FixedPoint, DividesTowardZero)
{
    Fixed quotient;
    Fixed remainder;
    Fixed::DivideInternal(quotient, Fixed(-7.0), Fixed(3.0), &remainder);
    // The quotient is -2.333..., stored as -3 plus two thirds. Cutting toward zero makes the last
    // digit B instead of A, and what is left over is one unit of 2^-64 with the dividend's sign.
    EXPECT_EQ(quotient, Fixed::fromParts(-3, 0xAAAAAAAAAAAAAAAB));
    EXPECT_EQ(remainder, Fixed::fromParts(-1, kAllOnes));
    Fixed::DivideInternal(quotient, Fixed(-1.875), Fixed(-0.75), &remainder);
    EXPECT_EQ(quotient, Fixed(2.5));
    EXPECT_EQ(remainder, Fixed());

    UnsignedFixed ratio;
    // The ratio is just below 1, so it must come out as the largest fraction and not be rounded
    // up. A null remainder is allowed.
    UnsignedFixed::DivideInternal(ratio, UnsignedFixed::fromParts(kAllOnes, 0), UnsignedFixed::largest(), nullptr);
    EXPECT_EQ(ratio, UnsignedFixed::fromParts(0, kAllOnes));
}

/// Expects `read` to give a value between two readings of the standard clock.
template <class Clock, class Unit, class Read>
void ExpectToFollow(Read read)
{
    // Rounds down to the unit of the value under test; rounding up could put the first reading
    // after the value.
    const auto now = [] { return std::chrono::floor<Unit>(Clock::now().time_since_epoch()).count(); };
    const std::int64_t before = now();
    const auto value = static_cast<std::int64_t>(read());
    EXPECT_LE(before, value);
    EXPECT_LE(value, now());
}

TEST(Clocks, FollowTheSystemsClocks)
{
    using namespace std::chrono;
    ExpectToFollow<system_clock, microseconds>([] {
        const AbsTime now = GetCurrentAbsTime();
        // Moves the epoch from 1904 to 1970. Adding 0.5 keeps a fraction that falls slightly short
        // of a whole microsecond from being cut to the one before.
        return (now.seconds - 2082844800) * 1'000'000 + static_cast<std::int64_t>(now.getFraction() * 1e6 + 0.5);
    });
    ExpectToFollow<steady_clock, nanoseconds>([] { return CallQPC().hires(1); });
    ExpectToFollow<steady_clock, milliseconds>([] { return CallQPC().hires(CallQPC::kMilliseconds); });
    EXPECT_EQ(CallQPC().hires(CallQPC::kSeconds + 1), 0U);
}

AbsTime Unix(double seconds)
{
    // Epoch and offset are passed separately, because doubles of this size are about 2.4e-7
    // seconds apart and a sum would blur small offsets.
    return {AbsTime::kUnixEpoch, seconds};
}

std::wstring Utc(AbsTime time, const wchar_t* date, const wchar_t* clock, std::uint32_t digits)
{
    return AbsTimeToString(time, date, clock, digits, kTimeStringUTC, false, nullptr, kDecimalSeparatorPoint).c_str();
}

TEST(TimeText, RoundsToTheDigitsAskedFor)
{
    // Rounding carries through the whole time, so 59.9996 turns into the next minute. Ties go to
    // the even digit: 56.5 gives 56 and 57.5 gives 58. Times before 1970 round the same way, with
    // 58.9999 shown as 59.00.
    const struct {
        AbsTime time;
        std::uint32_t digits;
        const wchar_t* text;
    } cases[] = {
        {Unix(56.0456), 3, L"1970-01-01 00:00:56.046"},
        {Unix(59.9996), 3, L"1970-01-01 00:01:00.000"},
        {Unix(0.000001), 6, L"1970-01-01 00:00:00.000001"},
        {AbsTime::fromParts(AbsTime::kUnixEpoch, kAllOnes), 1, L"1970-01-01 00:00:01.0"},
        {Unix(56.5), 0, L"1970-01-01 00:00:56"},
        {Unix(57.5), 0, L"1970-01-01 00:00:58"},
        {Unix(-0.25), 2, L"1969-12-31 23:59:59.75"},
        {Unix(-1.0001), 2, L"1969-12-31 23:59:59.00"},
        {AbsTime(-0.75), 2, L"1903-12-31 23:59:59.25"},
        {AbsTime::min, 2, L""},
    };
    for (const auto& [time, digits, text] : cases)
        EXPECT_EQ(Utc(time, L"%F", L"%H:%M:%S", digits), text);
    // Without seconds in the pattern nothing is rounded; otherwise the time would reach midnight
    // and the date would become 1970-01-01.
    EXPECT_EQ(Utc(Unix(-0.0001), L"%F", L"", 3), L"1969-12-31");
}

TEST(TimeText, PutsThePatternsTogether)
{
    const AbsTime time = Unix(7.5);
    EXPECT_EQ(Utc(time, L"", L"%S S %#S %%S %M", 1), L"07.5 S 07.5 %S.5 00");
    // The true flag puts the clock before the date, with the suffix right behind the clock. An
    // empty clock pattern drops the suffix as well.
    const auto withSuffix = [&](const wchar_t* clock) {
        return AbsTimeToString(time, L"%Y", clock, 1, kTimeStringUTC, true, L"(%S)", kDecimalSeparatorComma);
    };
    EXPECT_STREQ(withSuffix(L"%H").c_str(), L"00 (07,5) 1970");
    EXPECT_STREQ(withSuffix(L"").c_str(), L"1970");
}

TEST(TimeText, UsesTheLocalZoneAndLocale)
{
    // In POSIX notation a negative offset lies east of Greenwich, so local time is two hours ahead
    // and 00:00:01 shows as 02:00:01.
    setenv("TZ", "EAST-2", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    const auto local = [](const wchar_t* clock) {
        return AbsTimeToString(Unix(1.5), nullptr, clock, 3, kTimeStringLocal, false, nullptr, kDecimalSeparatorLocale);
    };
    // Null patterns select the locale's own date and time formats, which show no fraction even
    // though three digits are asked for.
    EXPECT_STREQ(local(nullptr).c_str(), L"01/01/70 02:00:01");
    EXPECT_STREQ(local(L"%S\u79D2").c_str(), L"01/01/70 01.500?");
    ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
    EXPECT_STREQ(local(L"%S\u79D2").c_str(), L"01/01/70 01.500\u79D2");

    // The broken-down time cuts the fraction: 1.75 gives second 1, not 2.
    EXPECT_EQ(AbsTimeToLocalDateTime(Unix(1.75), false).tm_sec, 1);
    EXPECT_EQ(AbsTimeToUTCDateTime(Unix(0), true).tm_isdst, -1);
}

TEST(TimeText, RefusesWhatItCannotShow)
{
    // The digit limit is checked even for min, which with a valid count yields empty text. For max
    // the text throws instead.
    EXPECT_THROW(Utc(AbsTime::min, L"", L"", 7), exception::InvalidArgument);
    EXPECT_THROW(Utc(AbsTime::max, L"", L"%S", 3), exception::OutOfRange);
    EXPECT_THROW(AbsTimeToLocalDateTime(AbsTime::min, true), exception::OutOfRange);
    // The text may have 511 characters; one more gives an empty result, not a cut one.
    EXPECT_EQ(Utc(Unix(0), std::wstring(511, L'x').c_str(), L"", 0).size(), 511U);
    EXPECT_EQ(Utc(Unix(0), std::wstring(512, L'x').c_str(), L"", 0), L"");
}

} // namespace
} // namespace qz::kel::osdep
