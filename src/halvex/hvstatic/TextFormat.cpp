/*
 * Prints numbers, durations, dates and times through printf patterns that are looked up by format
 * number. The printing functions all end in NumberToText0, where Print chooses the argument by the
 * format's kind and hands it to snprintf together with the pattern. A negative answer, be it
 * kCannotShow or an error of snprintf, turns into asterisks there, so that callers get a length of
 * zero or more. IsFormat0 and GetFormatText0 translate between the numbers and the names of the
 * formats.
 */
#include "halvex/hvstatic/TextFormat.h"

#include "halvex/hvstatic/DisplayFormats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

using namespace hvstatic;

namespace {

constexpr char szOverflow[] = "***************";
// The first guess of NumberToText, which grows beyond it, and the fixed limit of the wide
// TimeToText, terminator included.
constexpr int maxLikelyChars = 32;

/// What the printers answer, as snprintf does, for a value they cannot show.
constexpr int kCannotShow = -1;

using Int32Limits = std::numeric_limits<std::int32_t>;

/// Returns the length of the uncut text, as the printers do.
int SetOverflow(char* buffer, std::size_t size) noexcept
{
    return std::snprintf(buffer, size, "%s", szOverflow);
}

/// A value that does not fit gives the smallest integer.
std::uint32_t Int32Bits(double value) noexcept
{
    // The bounds are exclusive and one further out, since the cast cuts toward zero: 2147483647.9
    // still fits. A NaN fails both comparisons and so never reaches the cast, which would be
    // undefined for it.
    const bool fits = value > Int32Limits::min() - 1.0 && value < Int32Limits::max() + 1.0;
    return static_cast<std::uint32_t>(fits ? static_cast<std::int32_t>(value) : Int32Limits::min());
}

unsigned long FieldValue(FormatField field, const std::uint16_t* date, unsigned long wholeDays) noexcept
{
    // One whole day and hour 12 make 36 hours, and at minute 0 that is 2160 minutes. From 2982617
    // days on, the minutes need more than 32 bits.
    const unsigned long totalHours = 24 * wholeDays + date[kDateHour];
    switch (field) {
    case FormatField::kYear:
        return date[kDateYear];
    case FormatField::kShortYear:
        return date[kDateYear] % 100;
    case FormatField::kMonth:
        return date[kDateMonth];
    case FormatField::kDay:
        return date[kDateDay];
    case FormatField::kHour:
        return date[kDateHour];
    case FormatField::kMinute:
        return date[kDateMinute];
    case FormatField::kSecond:
        return date[kDateSecond];
    case FormatField::kTenths:
        // Cut, not rounded: 987 milliseconds show as 9 tenths or 98 hundredths.
        return date[kDateMillisecond] / 100;
    case FormatField::kHundredths:
        return date[kDateMillisecond] / 10;
    case FormatField::kMillis:
        return date[kDateMillisecond];
    case FormatField::kTotalHours:
        return totalHours;
    case FormatField::kTotalMinutes:
        return 60 * totalHours + date[kDateMinute];
    case FormatField::kNone:
        break;
    }
    // A format with fewer fields still passes an argument for its empty places; printf ignores
    // those that its pattern does not use.
    return 0;
}

/// Prints a duration or a date. `First` is the type that the pattern takes its first field as.
template <class First>
int PrintFields(double days, const DisplayFormat& format, char* buffer, std::size_t size) noexcept
{
    // Written as a negated range so that a NaN is refused too. It must come before the cast of the
    // days to an unsigned type below.
    if (!(days >= 0 && days < Int32Limits::max()))
        return kCannotShow;
    std::uint16_t date[kDateFieldCount];
    GetDate0(&days, date);

    const auto valueOf = [&](FormatField field) { return FieldValue(field, date, static_cast<unsigned long>(days)); };
    const auto print = [&](FormatField first, auto... rest) {
        return std::snprintf(buffer, size, format.pszFmt, static_cast<First>(valueOf(first)),
                             static_cast<unsigned>(valueOf(rest))...);
    };
    // Spreads the fields into arguments, the first as `First` and the rest as unsigned. The
    // conversions in the pattern must match these types, or the behaviour is undefined.
    return std::apply(print, format.fields);
}

int Print(double value, const DisplayFormat& format, char* buffer, std::size_t size) noexcept
{
    // Passes the number on in its own type: a double for the scaled kinds, a std::uint32_t for the
    // hexadecimal one. A new kind has to agree with its pattern in the same way.
    const auto print = [&](auto number) { return std::snprintf(buffer, size, format.pszFmt, number); };
    switch (format.kind) {
    case FormatKind::kNumber:
        return print(value);
    case FormatKind::kHours:
        return print(value * kHoursInDay);
    case FormatKind::kMinutes:
        return print(value * kMinutesInDay);
    case FormatKind::kSeconds:
        return print(value * kSecondsInDay);
    case FormatKind::kHexadecimal:
        return print(Int32Bits(value));
    case FormatKind::kDuration:
        return PrintFields<unsigned long>(value, format, buffer, size);
    case FormatKind::kDate:
        return PrintFields<unsigned>(value, format, buffer, size);
    }
    return kCannotShow;
}

} // namespace

int NumberToText0(double value, unsigned format, char* buffer, std::size_t size) noexcept
{
    if (!buffer || size == 0)
        return 0;
    const int length = Print(value, GetDisplayFormat(format), buffer, size);
    return length >= 0 ? length : SetOverflow(buffer, size);
}

int NumberToText(double value, int format, qz::kel::WideString& text)
{
    std::string buffer;
    int length = maxLikelyChars - 1;
    // The terminator needs a byte of its own, hence "<=". A text of 31 characters fits the first
    // 32 bytes; one of 40 comes back cut, and the second round prints it into 41.
    while (std::ssize(buffer) <= length) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        length = NumberToText0(value, static_cast<unsigned>(format), buffer.data(), buffer.size());
    }
    // Taken up to the terminator, because the buffer may be longer than the text.
    text = buffer.c_str();
    return length;
}

int TimeToText(std::int64_t nanoseconds, int format, char* buffer, unsigned size) noexcept
{
    // 43200 seconds' worth of nanoseconds gives 0.5. A negative time stays negative, so duration
    // and date formats show it as asterisks.
    const double days = static_cast<double>(nanoseconds) / (kSecondsInDay * kNanosecondsInSecond);
    return NumberToText0(days, static_cast<unsigned>(format), buffer, size);
}

void TimeToText(std::int64_t nanoseconds, int format, wchar_t* buffer, unsigned size) noexcept
{
    // Also keeps the "- 1" below from wrapping around for a size of 0.
    if (!buffer || size == 0)
        return;
    std::array<char, maxLikelyChars> narrow{};
    TimeToText(nanoseconds, format, narrow.data(), narrow.size());
    *std::copy_n(narrow.begin(), std::min<std::size_t>(size, narrow.size()) - 1, buffer) = L'\0';
}

bool IsFormat0(const char* name, short* format) noexcept
{
    // A null name skips the loop and is simply not found. `format` is written only on a match.
    for (unsigned number = 0; name && number < kFormatCount; ++number) {
        if (std::strcmp(name, GetDisplayFormat(number).pszFormat) == 0) {
            *format = static_cast<short>(number);
            return true;
        }
    }
    return false;
}

void GetFormatText0(unsigned format, char* buffer, std::size_t size) noexcept
{
    if (!buffer || size == 0)
        return;
    std::strncpy(buffer, GetDisplayFormat(format).pszFormat, size - 1);
    // strncpy leaves out the terminator when the name fills the space it was given.
    buffer[size - 1] = '\0';
}
