#pragma once

#include "qz/kel/StringBase.h"

#include <concepts>
#include <cstdint>

namespace qz::kel::osdep {

/// Writes an integer in upper case, without prefix or leading zeros. Only base 10 has a minus sign; in other bases a
/// negative number is written as its bit pattern. Throws UnableToConvert unless the base is 2 to 36.
template <std::integral T>
WideString IntegerToString(T value, std::uint32_t base);

inline constexpr auto& UInt64ToString = IntegerToString<std::uint64_t>;
inline constexpr auto& UInt32ToString = IntegerToString<std::uint32_t>;
inline constexpr auto& UInt16ToString = IntegerToString<std::uint16_t>;
inline constexpr auto& UInt8ToString = IntegerToString<std::uint8_t>;
inline constexpr auto& UIntToString = IntegerToString<std::uint64_t>;
inline constexpr auto& Int64ToString = IntegerToString<std::int64_t>;
inline constexpr auto& Int32ToString = IntegerToString<std::int32_t>;
inline constexpr auto& Int16ToString = IntegerToString<std::int16_t>;
inline constexpr auto& Int8ToString = IntegerToString<std::int8_t>;
inline constexpr auto& IntToString = IntegerToString<std::int64_t>;

} // namespace qz::kel::osdep
