#pragma once

#include <cstdint>

// A day value counts days in its integer part, of which the low 16 bits matter, and holds the time of day in its
// fraction. Day 1 is 1900-01-01. Every year divisible by 4 is a leap year: 1900 was none, but stored values count its
// 29th of February, as spreadsheets do.

/// The positions in a broken-down date. Days and months count from 1, and weekday 1 is Sunday.
enum DateField {
    kDateYear,
    kDateDayOfYear,
    kDateMonth,
    kDateDay,
    kDateWeekday,
    kDateHour,
    kDateMinute,
    kDateSecond,
    kDateMillisecond,
    kDateDaysInMonth,
    kDateDaysInYear,
    kDateFieldCount
};

/// Breaks a day value down into kDateFieldCount fields. Day 0 is January 0, 1900, and the hour reads 24 in the last
/// millisecond of a day.
void GetDate0(const double* value, std::uint16_t* fields) noexcept;

/// The day number of a date whose year is given in full.
std::uint16_t DateDay0(unsigned day, unsigned month, unsigned year) noexcept;

namespace hvstatic {

inline constexpr double kHoursInDay = 24;
inline constexpr double kMinutesInDay = 1440;
inline constexpr double kSecondsInDay = 86'400;
inline constexpr double kMillisecondsInDay = 86'400'000;
inline constexpr std::int64_t kNanosecondsInSecond = 1'000'000'000;

inline constexpr unsigned kFirstYear = 1900;
/// The last year whose days all have a 16-bit number.
inline constexpr unsigned kLastYear = 2078;

/// `month` is 1 to 12.
unsigned DaysInMonth(unsigned month, unsigned year) noexcept;

} // namespace hvstatic
