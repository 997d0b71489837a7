#pragma once

#include "qz/kel/NumericCast.h"

#include <concepts>
#include <cstdint>

namespace qz::kel {

class AutoBuffer;

template <class C, class D, class E>
class StringBase;

/// A view of bytes that live elsewhere and outlive it. Its serialised form is the length, as 32 little-endian bits,
/// and then the bytes. A length that is negative or beyond 32 bits throws OutOfRange.
struct BufferWrapper {
    static constexpr std::uint32_t kLengthFieldSize = sizeof(std::uint32_t);

    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;

    constexpr BufferWrapper() = default;
    BufferWrapper(const AutoBuffer& buffer) noexcept;
    BufferWrapper(const std::uint8_t* first, const std::uint8_t* last) : BufferWrapper(first, last - first) {}

    template <std::integral Count>
    BufferWrapper(const void* bytes, Count count)
        : data(static_cast<const std::uint8_t*>(bytes)), length(NumericCast<std::uint32_t>(count))
    {
    }

    template <class E>
    BufferWrapper(const StringBase<char, wchar_t, E>& text) : BufferWrapper(text.begin(), text.size())
    {
    }

    const std::uint8_t* begin() const noexcept { return data; }
    const std::uint8_t* end() const noexcept { return data + length; }

    std::uint32_t serializationSize() const;

    /// Writes the serialised form and moves the cursor past it. Throws BufferOverflow, and changes nothing, if it would
    /// pass `limit`.
    void serialize(std::uint8_t*& cursor, const std::uint8_t* limit) const;

    /// Becomes a view of the bytes of the form at the cursor, where they lie, and moves the cursor past them. Throws
    /// DeserializationError, and changes nothing, if the form passes `limit`.
    void deserialize(const std::uint8_t*& cursor, const std::uint8_t* limit);
};

/// Orders by unsigned bytes, a prefix before what it begins: -1, 0 or 1.
int CompareBuffers(const BufferWrapper& a, const BufferWrapper& b) noexcept;

// These serve AutoBuffer as well.
inline bool operator==(const BufferWrapper& a, const BufferWrapper& b) noexcept
{
    return CompareBuffers(a, b) == 0;
}

inline bool operator<(const BufferWrapper& a, const BufferWrapper& b) noexcept
{
    return CompareBuffers(a, b) < 0;
}

} // namespace qz::kel
