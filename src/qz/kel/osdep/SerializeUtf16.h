#pragma once

#include "qz/kel/StringBase.h"

#include <cstdint>

// Wide strings as little-endian UTF-16 without byte-order mark, terminator or length. The units may lie at any
// alignment. A value that UTF-16 cannot carry, and a surrogate without its partner, becomes '?'.
namespace qz::kel::osdep::SerializeUtf16 {

/// In bytes.
std::uint32_t GetUtf16SerializationSize(const WideString& text);

/// Stops silently when the room runs out.
void SerializeAsUtf16(const WideString& text, unsigned short* begin, unsigned short* end) noexcept;

WideString DeserializeFromUtf16(const unsigned short* begin, const unsigned short* end);

} // namespace qz::kel::osdep::SerializeUtf16
