#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Between wide text and the UTF-16 of packets, which is taken as bytes because it may lie at any alignment.
// Counting first lets a caller make exactly the room needed, and refuse a text before anything has changed.

/// The 16-bit units that the text takes; nothing if one of its characters is not Unicode.
std::optional<std::size_t> CountUTF16Units(std::span<const wchar_t> text) noexcept;
/// The characters that the units make; nothing if a surrogate lacks its other half.
std::optional<std::size_t> CountWideCharacters(std::span<const std::uint8_t> units) noexcept;

/// Both give the end of what they wrote, or null when the source is invalid or the target too small.
wchar_t* ConvertFromUTF16ToWCHAR_T(const std::uint8_t* pSource, const std::uint8_t* pSourceEnd, wchar_t* pTarget,
                                   const wchar_t* pTargetEnd) noexcept;
std::uint8_t* ConvertFromWCHAR_TToUTF16(const wchar_t* pSource, const wchar_t* pSourceEnd, std::uint8_t* pTarget,
                                        const std::uint8_t* pTargetEnd) noexcept;
