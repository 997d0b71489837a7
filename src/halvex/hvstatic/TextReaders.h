#pragma once

#include "qz/kel/NumericCast.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The state machines behind the readers of TextFormat.h. Their tables have their oddities ("10 " is a number, "0 " is
// not), and they stay: stored texts rely on them.
namespace hvstatic {

std::optional<double> AsciiToNumber(std::string_view text);

/// A duration in days. A blank text is 0.
std::optional<double> AsciiToDays(std::string_view text);

/// A day value. The display format tells the order of day, month and year.
std::optional<double> AsciiToDateTime(std::string_view text, unsigned format);

/// The year that ends in the two digits and lies from 50 years before to 49 years after the current one.
unsigned ExpandYear(unsigned twoDigits, unsigned currentYear) noexcept;

constexpr bool IsDigit(char character) noexcept
{
    return character >= '0' && character <= '9';
}

/// Throws OutOfRange if the number outgrows its 16 bits.
inline void AppendDigit(std::uint16_t& number, char digit)
{
    number = qz::kel::NumericCast<std::uint16_t>(10 * number + (digit - '0'));
}

} // namespace hvstatic
