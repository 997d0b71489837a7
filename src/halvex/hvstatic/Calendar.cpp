#include "halvex/hvstatic/Calendar.h"

#include "common/Saturate.h"

#include <array>
#include <chrono>
#include <cmath>

namespace hvstatic {
namespace {

constexpr unsigned kDaysInFourYears = 4 * 365 + 1;

/// Just under a millisecond. Without it, a time that falls a rounding error short would show the millisecond before.
constexpr double kRoundingBias = 1e-08;

bool IsLeapYear(unsigned year) noexcept
{
    return year % 4 == 0;
}

unsigned DaysInYear(unsigned year) noexcept
{
    return IsLeapYear(year) ? 366 : 365;
}

} // namespace

unsigned DaysInMonth(unsigned month, unsigned year) noexcept
{
    constexpr std::array<unsigned, 12> wMdays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : wMdays[month - 1];
}

} // namespace hvstatic

void GetDate0(const double* value, std::uint16_t* fields) noexcept
{
    using namespace hvstatic;
    const auto set = [fields](DateField field, auto number) { fields[field] = static_cast<std::uint16_t>(number); };

    double wholeDays = 0;
    const double fraction = std::modf(*value, &wholeDays);
    const std::chrono::hh_mm_ss time(
        std::chrono::milliseconds(qz::SaturatingCast<std::uint32_t>((fraction + kRoundingBias) * kMillisecondsInDay)));
    set(kDateHour, time.hours().count());
    set(kDateMinute, time.minutes().count());
    set(kDateSecond, time.seconds().count());
    set(kDateMillisecond, time.subseconds().count());

    unsigned day = static_cast<std::uint16_t>(qz::SaturatingCast<std::int64_t>(wholeDays));
    set(kDateWeekday, (day + 6) % 7 + 1);

    const unsigned cycles = day == 0 ? 0 : (day - 1) / kDaysInFourYears;
    unsigned year = kFirstYear + 4 * cycles;
    for (day -= cycles * kDaysInFourYears; day > DaysInYear(year); ++year)
        day -= DaysInYear(year);
    set(kDateYear, year);
    set(kDateDayOfYear, day);
    set(kDateDaysInYear, DaysInYear(year));

    unsigned month = 1;
    for (; day > DaysInMonth(month, year); ++month)
        day -= DaysInMonth(month, year);
    set(kDateMonth, month);
    set(kDateDay, day);
    set(kDateDaysInMonth, DaysInMonth(month, year));
}

std::uint16_t DateDay0(unsigned day, unsigned month, unsigned year) noexcept
{
    // Makes 1900-01-01 come out as 1, modulo 65536.
    constexpr unsigned kEpochOffset = 26859;

    // In a year that starts with March the leap day comes last, and the months average 30.6 days.
    if (month <= 2) {
        month += 12;
        --year;
    }
    return static_cast<std::uint16_t>(365 * year + year / 4 + (month + 1) * 306'001 / 10'000 + day + kEpochOffset);
}
