#pragma once

#include <array>

namespace hvstatic {

/// What a display format hands to its printf pattern.
enum class FormatKind {
    kNumber,
    kHours,
    kMinutes,
    kSeconds,
    kHexadecimal,
    kDuration, ///< Its fields, of which the first is a total and goes as an unsigned long.
    kDate,     ///< Its fields.
};

enum class FormatField {
    kNone,
    kYear,
    kShortYear,
    kMonth,
    kDay,
    kHour,
    kMinute,
    kSecond,
    kTenths,
    kHundredths,
    kMillis,
    kTotalHours,
    kTotalMinutes,
};

struct DisplayFormat {
    const char* pszFormat; ///< The name.
    const char* pszFmt;    ///< The printf pattern.
    FormatKind kind = FormatKind::kNumber;
    std::array<FormatField, 7> fields{};
};

/// The format of that number, or the general one if there is none.
const DisplayFormat& GetDisplayFormat(unsigned number) noexcept;

} // namespace hvstatic
