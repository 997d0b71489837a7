#pragma once

#include "common/Bytes.h"
#include "qz/kel/StringBase.h"

#include <cstdint>
#include <string_view>

// Wide text as the 16-bit units of a serialised VarData: UTF-16, except that a surrogate without its partner is kept
// where the base library's codec would replace it. Stored records may hold any run of units.
namespace WideUnits {

inline constexpr std::uint32_t kHighSurrogate = 0xD800;
inline constexpr std::uint32_t kLowSurrogate = 0xDC00;
inline constexpr std::uint32_t kSurrogateValues = 0x400;
inline constexpr std::uint32_t kFirstPaired = 0x10000;

/// Calls `put` with each unit. What is no character at all gives its low 16 bits.
template <class Put>
void Encode(std::wstring_view text, Put put)
{
    for (const wchar_t character : text) {
        const std::uint32_t paired = static_cast<std::uint32_t>(character) - kFirstPaired;
        if (paired < kSurrogateValues * kSurrogateValues) {
            put(static_cast<std::uint16_t>(kHighSurrogate + paired / kSurrogateValues));
            put(static_cast<std::uint16_t>(kLowSurrogate + paired % kSurrogateValues));
        } else {
            put(static_cast<std::uint16_t>(character));
        }
    }
}

/// `units` are little-endian, at any alignment.
inline qz::kel::WideString Decode(const std::uint8_t* units, std::uint32_t count)
{
    const auto unitAt = [&](std::size_t i) { return qz::LoadLE<std::uint16_t>(units + i * sizeof(std::uint16_t)); };
    qz::kel::WideString text(count, L'\0');
    wchar_t* out = text.begin();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t high = unitAt(i) - kHighSurrogate;
        if (high < kSurrogateValues && i + 1 < count && unitAt(i + 1) - kLowSurrogate < kSurrogateValues)
            *out++ = static_cast<wchar_t>(kFirstPaired + high * kSurrogateValues + unitAt(++i) - kLowSurrogate);
        else
            *out++ = unitAt(i);
    }
    text.erase(out, text.end());
    return text;
}

} // namespace WideUnits
