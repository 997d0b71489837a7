#pragma once

// The arithmetic of UTF-16. What becomes of a value that is no character is each codec's own rule.
namespace qz::utf16 {

inline constexpr char32_t kFirstHigh = 0xD800;
inline constexpr char32_t kFirstLow = 0xDC00;
inline constexpr char32_t kFirstPaired = 0x10000;
inline constexpr char32_t kLastCharacter = 0x10FFFF;
inline constexpr char32_t kPayloadBits = 10;
inline constexpr char32_t kPayloadMask = (1 << kPayloadBits) - 1;

constexpr bool IsHigh(char32_t unit) noexcept
{
    return (unit & ~kPayloadMask) == kFirstHigh;
}

constexpr bool IsLow(char32_t unit) noexcept
{
    return (unit & ~kPayloadMask) == kFirstLow;
}

/// Whether the value is a character that one unit stands for.
constexpr bool IsSingle(char32_t value) noexcept
{
    return value < kFirstPaired && !IsHigh(value) && !IsLow(value);
}

/// Whether it is one that takes two: HighOf it, then LowOf it.
constexpr bool NeedsPair(char32_t value) noexcept
{
    return value >= kFirstPaired && value <= kLastCharacter;
}

constexpr char16_t HighOf(char32_t character) noexcept
{
    return static_cast<char16_t>(kFirstHigh | (character - kFirstPaired) >> kPayloadBits);
}

constexpr char16_t LowOf(char32_t character) noexcept
{
    return static_cast<char16_t>(kFirstLow | (character & kPayloadMask));
}

constexpr char32_t Joined(char32_t high, char32_t low) noexcept
{
    return kFirstPaired + ((high & kPayloadMask) << kPayloadBits | (low & kPayloadMask));
}

} // namespace qz::utf16
