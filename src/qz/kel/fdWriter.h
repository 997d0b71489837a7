#pragma once

#include "qz/kel/fd.h"

#include <span>
#include <utility>

namespace qz::kel::fd {

/// Writes the items of a packet one after the other. An item that would pass the end throws SyntaxError.
class Writer {
public:
    Writer(std::uint8_t* begin, const std::uint8_t* end) noexcept : m_cursor(begin), m_end(end) {}

    std::uint8_t* cursor() const noexcept { return m_cursor; }

    /// Steps over `size` bytes and returns their address, for the caller to fill.
    std::uint8_t* take(std::uint64_t size) { return std::exchange(m_cursor, m_cursor + Skip(m_cursor, m_end, size)); }

    template <class... T>
    void put(T... values)
    {
        ((m_cursor += SetVal(m_cursor, values, m_end)), ...);
    }

    void putBytes(std::span<const std::uint8_t> bytes)
    {
        m_cursor += MemCpy(m_cursor, m_end, bytes.data(), bytes.data() + bytes.size(), SafeUInt32(bytes.size()));
    }

    /// Writes the zero byte that follows an item of odd size.
    void pad(std::size_t itemSize)
    {
        if (itemSize % 2 != 0)
            put(std::uint8_t{0});
    }

    template <class String>
    void putString(const String& text)
    {
        m_cursor += CopyStringToPacket(m_cursor, m_end, text);
    }

    /// Writes a packet that holds a descriptor and no data.
    void putTypePacket(std::span<const std::uint8_t> descriptor)
    {
        put<std::uint32_t>(SafeUInt32(descriptor.size()) + kLengthSize);
        putBytes(descriptor);
    }

private:
    std::uint8_t* m_cursor;
    const std::uint8_t* m_end;
};

} // namespace qz::kel::fd
