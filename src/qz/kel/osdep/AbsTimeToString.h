#pragma once

#include "qz/kel/AbsTime.h"
#include "qz/kel/StringBase.h"

#include <cstdint>
#include <ctime>

namespace qz::kel::osdep {

/// Every value but the first means local time.
enum TimeStringType : std::int32_t {
    kTimeStringUTC = 0,
    kTimeStringLocal = 1,
};

/// An unknown value means the locale's.
enum DecimalSeparatorType : std::int32_t {
    kDecimalSeparatorLocale = 0,
    kDecimalSeparatorPoint = 1,
    kDecimalSeparatorComma = 2,
};

/// Formats a time with two `strftime` patterns, a space between them. A null pattern is the system's, and the suffix,
/// if there is one, follows the time pattern. Up to 6 digits of the fraction, rounded half up, follow every %S or %#S;
/// without digits the time is rounded to the nearest second.
///
/// `AbsTime::min`, and a text of more than 511 bytes, give the empty string. More digits throw InvalidArgument, and a
/// time beyond the calendar OutOfRange.
WideString AbsTimeToString(AbsTime time, const wchar_t* dateFormat, const wchar_t* timeFormat,
                           std::uint32_t fractionDigits, TimeStringType type, bool timeFirst, const wchar_t* suffix,
                           DecimalSeparatorType separator);

/// Break a time down, either rounded to the nearest second (ties to even) or cut toward 1970. A time beyond the
/// calendar throws OutOfRange.
std::tm AbsTimeToLocalDateTime(const AbsTime& time, bool roundToNearest);
std::tm AbsTimeToUTCDateTime(const AbsTime& time, bool roundToNearest);

/// The patterns of the user's locale. Both set the whole process's LC_TIME from the environment.
WideString GetSystemDateFormat();
WideString GetSystemTimeFormat();

/// The same time pattern, spelled out so that its seconds are a %S. Only this form can take digits of the fraction.
WideString GetExpandedSystemTimeFormat();

} // namespace qz::kel::osdep
