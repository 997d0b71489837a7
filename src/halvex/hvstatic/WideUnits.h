#pragma once

#include "common/Bytes.h"
#include "common/Surrogates.h"
#include "qz/kel/StringBase.h"

#include <cstdint>
#include <string_view>

// Wide text as the 16-bit units of a serialised VarData: UTF-16, except that a surrogate without its partner is kept
// where the base library's codec would replace it. Stored records may hold any run of units.
namespace WideUnits {

/// Calls `put` with each unit. What is no character at all gives its low 16 bits.
template <class Put>
void Encode(std::wstring_view text, Put put)
{
    for (const wchar_t character : text) {
        if (qz::utf16::NeedsPair(character)) {
            put(std::uint16_t{qz::utf16::HighOf(character)});
            put(std::uint16_t{qz::utf16::LowOf(character)});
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
        const std::uint16_t unit = unitAt(i);
        if (qz::utf16::IsHigh(unit) && i + 1 < count && qz::utf16::IsLow(unitAt(i + 1)))
            *out++ = static_cast<wchar_t>(qz::utf16::Joined(unit, unitAt(++i)));
        else
            *out++ = unit;
    }
    text.erase(out, text.end());
    return text;
}

} // namespace WideUnits
