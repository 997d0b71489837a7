/*
 * Turns an AbsTime into text by building one strftime pattern, breaking the time down into
 * calendar fields and formatting the two together. Digits of the fraction enter the pattern as
 * plain text, since strftime has no field for them. Taking them may carry into the whole second,
 * so it has to happen before the breakdown. The system patterns depend on the process-wide
 * LC_TIME; setting it and formatting in it share one mutex, which must not be locked twice by a
 * thread.
 */
#include "qz/kel/osdep/AbsTimeToString.h"

#include "common/NoDestructor.h"
#include "qz/kel/exception/Exceptions.h"

#include <array>
#include <clocale>
#include <mutex>
#include <string>

#include <langinfo.h>

namespace qz::kel::osdep {
namespace {

// The index is the number of digits, 0 to 6. AbsTimeToString refuses larger counts before
// takeFractionDigits reads the table.
constexpr std::array<std::uint32_t, 7> kPowersOfTen{1, 10, 100, 1'000, 10'000, 100'000, 1'000'000};
constexpr std::size_t kTextBufferSize = 512;

/// Keeps the library's own threads from changing the locale while another of them formats in it.
std::mutex& localeMutex()
{
    static NoDestructor<std::mutex> mutex;
    return *mutex;
}

void adoptUserTimeLocale()
{
    const std::lock_guard lock(localeMutex());
    std::setlocale(LC_TIME, "");
}

std::tm breakDown(const AbsTime& time, bool roundToNearest, std::tm* (*convert)(const std::time_t*, std::tm*))
{
    // Shifts the time to count from 1970, as time_t does.
    AbsTime::FixedPoint unixTime = time - AbsTime::fromParts(AbsTime::kUnixEpoch, 0);
    // Whatever does not fit here is far beyond the calendar too, and is refused below.
    std::int32_t ignored = 0;
    AbsTime::_RoundAndCheckFit(roundToNearest ? AbsTime::kRoundToNearestEven : AbsTime::kRoundTowardZero, AbsTime::max,
                               AbsTime::min, unixTime, ignored);
    const std::time_t seconds = unixTime.seconds;
    std::tm fields{};
    // Both converters give null when the year does not fit the fields.
    if (!convert(&seconds, &fields))
        Throw(exception::OutOfRange());
    return fields;
}

WideString separatorText(DecimalSeparatorType separator)
{
    if (separator == kDecimalSeparatorPoint)
        return L".";
    if (separator == kDecimalSeparatorComma)
        return L",";
    // RADIXCHAR belongs to LC_NUMERIC, which adoptUserTimeLocale leaves as it is.
    return nl_langinfo(RADIXCHAR);
}

/// Leaves the whole second in `time`, and gives the digits that go with it.
WideString takeFractionDigits(AbsTime& time, std::uint32_t count)
{
    const std::uint32_t scale = kPowersOfTen[count];
    // A fraction of 0.9996 with 3 digits gives 1000, which carries one second and leaves the
    // digits 000. A fraction of 0.05 with 2 digits gives 5, then the text 105, of which 05 is
    // returned.
    const auto rounded = static_cast<std::uint32_t>(time.getFractionImpl() * scale + 0.5);
    // The fraction counts up from the second below, so that is the one to show, before 1970 as after.
    time = AbsTime(AbsTime::fromParts(time.seconds, 0) + AbsTime::fromParts(rounded / scale, 0));
    // The leading 1 holds the place of the zeros.
    return std::to_wstring(scale + rounded % scale).c_str() + 1;
}

WideString insertAfterSeconds(const WideString& pattern, const WideString& text)
{
    // A pattern without a spelled-out seconds field, such as %X, comes back unchanged.
    WideString result;
    for (const wchar_t unit : pattern) {
        result += unit;
        if (result.view().ends_with(L"%S") || result.view().ends_with(L"%#S"))
            result += text;
    }
    return result;
}

WideString joined(const WideString& first, const WideString& second)
{
    return first.empty() || second.empty() ? first + second : first + L' ' + second;
}

WideString format(const NarrowString& pattern, const std::tm& fields)
{
    std::array<char, kTextBufferSize> text;
    const std::lock_guard lock(localeMutex());
    // strftime gives 0 when the text and its terminator do not fit, which makes the result empty.
    const std::size_t length = std::strftime(text.data(), text.size(), pattern.c_str(), &fields);
    return {text.data(), text.data() + length};
}

} // namespace

WideString AbsTimeToString(AbsTime time, const wchar_t* dateFormat, const wchar_t* timeFormat,
                           std::uint32_t fractionDigits, TimeStringType type, bool timeFirst, const wchar_t* suffix,
                           DecimalSeparatorType separator)
{
    if (fractionDigits >= kPowersOfTen.size())
        Throw(exception::InvalidArgument());
    if (time == AbsTime::min)
        return {};

    const WideString datePattern = dateFormat ? dateFormat : GetSystemDateFormat();
    WideString timePattern = timeFormat ? timeFormat : GetSystemTimeFormat();
    // The suffix becomes part of the pattern, so strftime expands a % field in it too.
    if (!timePattern.empty())
        timePattern = joined(timePattern, suffix);

    // With no time shown, the fraction is dropped: 23:59:59.7 keeps its date instead of being
    // rounded into the next day.
    if (fractionDigits > 0 && timePattern.empty())
        time.fraction = 0;
    else if (fractionDigits > 0)
        timePattern =
            insertAfterSeconds(timePattern, separatorText(separator) + takeFractionDigits(time, fractionDigits));

    const std::tm fields =
        type == kTimeStringUTC ? AbsTimeToUTCDateTime(time, true) : AbsTimeToLocalDateTime(time, true);
    return format(timeFirst ? joined(timePattern, datePattern) : joined(datePattern, timePattern), fields);
}

std::tm AbsTimeToLocalDateTime(const AbsTime& time, bool roundToNearest)
{
    return breakDown(time, roundToNearest, localtime_r);
}

std::tm AbsTimeToUTCDateTime(const AbsTime& time, bool roundToNearest)
{
    std::tm fields = breakDown(time, roundToNearest, gmtime_r);
    // gmtime_r sets 0, which means that daylight saving time is not in effect; a negative value
    // means that this is unknown.
    fields.tm_isdst = -1;
    return fields;
}

WideString GetSystemDateFormat()
{
    adoptUserTimeLocale();
    return L"%x";
}

WideString GetSystemTimeFormat()
{
    adoptUserTimeLocale();
    return L"%X";
}

WideString GetExpandedSystemTimeFormat()
{
    adoptUserTimeLocale();
    // Locked only now, because adoptUserTimeLocale takes the same mutex itself, and holding it
    // across that call would deadlock.
    const std::lock_guard lock(localeMutex());
    // Copied into a string at once, as the next nl_langinfo call may overwrite the text.
    std::string pattern = nl_langinfo(T_FMT);
    const auto expand = [&](std::string_view shorthand, std::string_view fields) {
        if (const std::size_t at = pattern.find(shorthand); at != std::string::npos)
            pattern.replace(at, shorthand.size(), fields);
    };
    const std::string_view twelveHours = nl_langinfo(T_FMT_AMPM);
    // %r is replaced first, so that a %T inside the twelve-hour pattern is expanded as well.
    expand("%r", twelveHours.empty() ? "%I:%M:%S %p" : twelveHours);
    expand("%T", "%H:%M:%S");
    return pattern.c_str();
}

} // namespace qz::kel::osdep
