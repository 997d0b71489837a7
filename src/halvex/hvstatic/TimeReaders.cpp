/*
 * Reads durations, and dates with an optional time of day, into days. AsciiToDays and AsciiToTime
 * share NextState but bring their own tables, because they differ in how many fields they allow
 * and where a fraction may stand. AsciiToDateTime lets ScanDate split the text, puts the numbers
 * into month, day, year order with the help of the display format, completes the year, and checks
 * the ranges before it asks DateDay0 for the day. Malformed text gives an empty result, whereas a
 * date or time field above 65535 throws from AppendDigit.
 */
#include "halvex/hvstatic/Calendar.h"
#include "halvex/hvstatic/DisplayFormats.h"
#include "halvex/hvstatic/TextReaders.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace hvstatic {
namespace {

// Durations and times of day are both fields between colons, with a fraction at the end.

enum CharClass { kBlank, kDigit, kColon, kDot, kOther };
// The order is that of the rows in both tables. AsciiToTime never enters kField4, but its table
// needs the row to keep the later ones in place.
enum State { kStart, kField1, kField2, kField3, kField4, kFraction, kTrailing, kFail };

using StateTable = State[kFail][kOther];

// `state` must not be kFail, which has no row; both callers return as soon as they see it.
State NextState(const StateTable& table, State state, char character) noexcept
{
    switch (character) {
    case ' ':
        return table[state][kBlank];
    case ':':
        return table[state][kColon];
    case '.':
        return table[state][kDot];
    default:
        return IsDigit(character) ? table[state][kDigit] : kFail;
    }
}

/// A time of day as a fraction of the day.
std::optional<double> AsciiToTime(std::string_view text)
{
    // clang-format off
    static constexpr StateTable wStateTable = {
        //               blank      digit      :        .
        /* kStart    */ {kStart,    kField1,   kField2, kFail},
        /* kField1   */ {kTrailing, kField1,   kField2, kFail},
        /* kField2   */ {kTrailing, kField2,   kField3, kFail},
        /* kField3   */ {kTrailing, kField3,   kFail,   kFraction},
        /* kField4   */ {kFail,     kFail,     kFail,   kFail},
        /* kFraction */ {kTrailing, kFraction, kFail,   kFail},
        /* kTrailing */ {kTrailing, kFail,     kFail,   kFail},
    };
    // clang-format on
    constexpr unsigned kNoFractionDigits = 1000;

    std::array<std::uint16_t, 4> fields{};
    // The field being filled. The colons and the dot each move it on, and the table lets at most
    // three of them through, so it stays inside the array.
    std::size_t last = 0;
    // What one unit of the fraction is worth in milliseconds. "25" brings it from 1000 to 10, and
    // 25 * 10 is 250 ms.
    unsigned millisecondScale = kNoFractionDigits;

    State state = kStart;
    for (const char character : text) {
        state = NextState(wStateTable, state, character);
        if (state == kFail)
            return std::nullopt;
        if (IsDigit(character)) {
            AppendDigit(fields[last], character);
            if (state == kFraction)
                millisecondScale /= 10;
        } else if (character != ' ') {
            ++last;
        }
    }

    const auto [hours, minutes, seconds, fraction] = fields;
    // The first digit of a fraction lowers the scale, so an untouched scale after the dot means
    // that no digit followed.
    const bool bareDot = last == 3 && millisecondScale == kNoFractionDigits;
    // Without a colon, a lone "12" would pass for an hour. Fields may be empty as long as there is
    // some digit: ":30" is half past midnight.
    if (last == 0 || bareDot || std::ranges::none_of(text, IsDigit))
        return std::nullopt;
    if (hours > 23 || minutes > 59 || seconds > 59 || fraction > 999)
        return std::nullopt;
    return fraction * millisecondScale / kMillisecondsInDay + seconds / kSecondsInDay + minutes / kMinutesInDay +
           hours / kHoursInDay;
}

/// The numbers of a date in the order of the text, and what follows them.
struct DateText {
    std::array<std::uint16_t, 3> numbers{};
    std::size_t separators = 0;
    char separator = '\0';
    // Points into the text given to ScanDate, which must outlive it. No value means that no blank
    // followed the date; an empty view is a different case, and AsciiToTime refuses it.
    std::optional<std::string_view> time;
};

std::optional<DateText> ScanDate(std::string_view text)
{
    DateText date;
    // For a text of blanks alone the search returns npos, and the minimum turns that into the
    // whole length.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (text.empty() || !IsDigit(text.front()))
        return std::nullopt;
    if (const auto blank = text.find(' '); blank != text.npos) {
        date.time = text.substr(blank + 1);
        text = text.substr(0, blank);
    }

    for (const char character : text) {
        if (IsDigit(character)) {
            AppendDigit(date.numbers[date.separators], character);
            continue;
        }
        // The first separator may be either character and sets the one to follow, so "1/2-3" is
        // refused.
        const bool isSeparator =
            date.separators == 0 ? character == '-' || character == '/' : character == date.separator;
        // A third separator ends the scan here, before it could become an index past the three
        // numbers.
        if (!isSeparator || ++date.separators == date.numbers.size())
            return std::nullopt;
        date.separator = character;
    }
    return date.separators != 0 ? std::optional(date) : std::nullopt;
}

/// The numbers as month, day and year would stand between slashes.
std::array<std::uint16_t, 3> InMonthDayYearOrder(const DateText& date, FormatField firstField) noexcept
{
    // With the day first, 31/12/2024 becomes 12, 31, 2024; with the year first, 2024/12/31 becomes
    // the same.
    const auto [first, second, third] = date.numbers;
    if (firstField == FormatField::kDay)
        return {second, first, third};
    if (firstField == FormatField::kYear)
        return {second, third, first};
    return date.numbers;
}

/// The local year when first asked.
unsigned CurrentYear() noexcept
{
    // Set once, by the first caller, while other threads wait. A process that runs past New Year
    // keeps the old year.
    static const int wYear = [] {
        constexpr int kEarliestPlausibleYear = 1988;
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // A clock that still stands at 1970 counts as 1988.
        return std::max(1900 + local.tm_year, kEarliestPlausibleYear);
    }();
    return static_cast<unsigned>(wYear);
}

} // namespace

std::optional<double> AsciiToDays(std::string_view text)
{
    // clang-format off
    static constexpr StateTable wStateTable = {
        //               blank      digit      :        .
        /* kStart    */ {kStart,    kField1,   kField2, kFraction},
        /* kField1   */ {kTrailing, kField1,   kField2, kFraction},
        /* kField2   */ {kTrailing, kField2,   kField3, kFraction},
        /* kField3   */ {kTrailing, kField3,   kField4, kFraction},
        /* kField4   */ {kTrailing, kField4,   kFail,   kFraction},
        /* kFraction */ {kTrailing, kFraction, kFail,   kFail},
        /* kTrailing */ {kTrailing, kFail,     kFail,   kFail},
    };
    // clang-format on

    std::array<double, 4> fields{};
    // The field being filled, which only colons move on: unlike in AsciiToTime, a fraction belongs
    // to the seconds in front of it. kField4 accepts no colon, so 3 is the highest value.
    std::size_t last = 0;
    double fractionScale = 1;

    State state = kStart;
    for (const char character : text) {
        state = NextState(wStateTable, state, character);
        if (state == kFail)
            return std::nullopt;
        if (character == ':')
            ++last;
        else if (IsDigit(character) && state == kFraction)
            fields[last] += (character - '0') * (fractionScale /= 10);
        else if (IsDigit(character))
            fields[last] = 10 * fields[last] + (character - '0');
    }
    // Lets a blank text through as 0 but refuses a lone ":" or ".".
    if (std::ranges::none_of(text, IsDigit) && (state == kFraction || last != 0))
        return std::nullopt;

    // The last field is the seconds, and only the first may run past its unit.
    std::rotate(fields.begin(), fields.begin() + last + 1, fields.end());
    // "1:30" was stored as 1, 30, 0, 0 with `last` 1. Rotating by two gives 0, 0, 1, 30, which is
    // one minute and 30 seconds.
    const auto [days, hours, minutes, seconds] = fields;
    // "90:00" is therefore 90 minutes, while "1:75" is refused.
    if ((last >= 1 && seconds >= 60) || (last >= 2 && minutes >= 60) || (last >= 3 && hours >= 24))
        return std::nullopt;
    return seconds / kSecondsInDay + (days + hours / kHoursInDay + minutes / kMinutesInDay);
}

std::optional<double> AsciiToDateTime(std::string_view text, unsigned format)
{
    const std::optional<DateText> date = ScanDate(text);
    if (!date)
        return std::nullopt;
    // A date alone means midnight.
    const std::optional<double> time = date->time ? AsciiToTime(*date->time) : 0.0;
    if (!time)
        return std::nullopt;

    const FormatField firstField = GetDisplayFormat(format).fields.front();
    auto numbers = InMonthDayYearOrder(*date, firstField);
    if (date->separator == '-' && firstField != FormatField::kYear) {
        // Dashes put a year, in full, where the month would be.
        if (numbers.front() < kFirstYear)
            return std::nullopt;
        // With a month-first format, 2024-5-17 arrives as 2024, 5, 17 and leaves as 5, 17, 2024.
        // Year-first formats skip this, since the reordering above has already moved their year to
        // the end.
        std::rotate(numbers.begin(), numbers.begin() + 1, numbers.end());
    }

    const auto [month, day, givenYear] = numbers;
    unsigned year = givenYear;
    if (date->separators == 1)
        year = CurrentYear();
    else if (givenYear < 100)
        year = ExpandYear(givenYear, CurrentYear());

    // The year must be final by now, because it decides whether 29 February exists. The month is
    // checked before DaysInMonth gets to see it.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
        return std::nullopt;
    return *time + DateDay0(day, month, year);
}

unsigned ExpandYear(unsigned twoDigits, unsigned currentYear) noexcept
{
    const unsigned earliest = currentYear - 50;
    // Adds the distance from the earliest year to the next one with these last digits. For 2024
    // the earliest is 1974: 74 gives 1974, 30 gives 1974 + 56 = 2030, and 73 gives 2073. The extra
    // 100 keeps the unsigned subtraction from wrapping.
    return earliest + (twoDigits + 100 - earliest % 100) % 100;
}

} // namespace hvstatic
