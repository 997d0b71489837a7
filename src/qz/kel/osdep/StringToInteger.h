#pragma once

#include "qz/kel/StringBase.h"

#include <concepts>
#include <cstdint>

namespace qz::kel::osdep {

enum class IntegerSyntax {
    kLenient, ///< Skips leading white space and stops at the first character that is no digit; no digits give 0.
    kStrict,  ///< The whole text must be the number.
};

/// Reads an integer with an optional sign, and in base 16 an optional "0x". The sign counts only in base 10, where a
/// minus makes an unsigned result wrap around; in other bases the digits are the result's bit pattern. Throws
/// UnableToConvert if the base is not 2 to 36, the number does not fit, or the text breaks the strict syntax.
template <std::integral T, IntegerSyntax Syntax>
struct StringToInteger {
    T operator()(const NarrowString& text, std::uint32_t base) const;
    T operator()(const WideString& text, std::uint32_t base) const;
};

inline constexpr StringToInteger<std::uint64_t, IntegerSyntax::kLenient> StringToUInt64;
inline constexpr StringToInteger<std::uint32_t, IntegerSyntax::kLenient> StringToUInt32;
inline constexpr StringToInteger<std::uint16_t, IntegerSyntax::kLenient> StringToUInt16;
inline constexpr StringToInteger<std::uint8_t, IntegerSyntax::kLenient> StringToUInt8;
inline constexpr StringToInteger<std::int64_t, IntegerSyntax::kLenient> StringToInt64;
inline constexpr StringToInteger<std::int32_t, IntegerSyntax::kLenient> StringToInt32;
inline constexpr StringToInteger<std::int16_t, IntegerSyntax::kLenient> StringToInt16;
inline constexpr StringToInteger<std::int8_t, IntegerSyntax::kLenient> StringToInt8;

inline constexpr StringToInteger<std::uint64_t, IntegerSyntax::kStrict> StrictConvertStringToUInt64;
inline constexpr StringToInteger<std::uint32_t, IntegerSyntax::kStrict> StrictConvertStringToUInt32;
inline constexpr StringToInteger<std::uint16_t, IntegerSyntax::kStrict> StrictConvertStringToUInt16;
inline constexpr StringToInteger<std::uint8_t, IntegerSyntax::kStrict> StrictConvertStringToUInt8;
inline constexpr StringToInteger<std::int64_t, IntegerSyntax::kStrict> StrictConvertStringToInt64;
inline constexpr StringToInteger<std::int32_t, IntegerSyntax::kStrict> StrictConvertStringToInt32;
inline constexpr StringToInteger<std::int16_t, IntegerSyntax::kStrict> StrictConvertStringToInt16;
inline constexpr StringToInteger<std::int8_t, IntegerSyntax::kStrict> StrictConvertStringToInt8;

} // namespace qz::kel::osdep
