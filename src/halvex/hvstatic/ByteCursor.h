#pragma once

#include "common/Bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

/// A position in a range of bytes that never leaves it. Each format has its own exception for a range that ends too
/// soon, so the cursor is given a function that throws it.
template <class Byte>
class ByteCursor {
public:
    using Thrower = void (*)();

    /// A range that ends before it begins counts as empty.
    ByteCursor(Byte* position, const std::uint8_t* end, Thrower throwTooShort) noexcept
        : m_position(position), m_end(std::max<const std::uint8_t*>(position, end)), m_throwTooShort(throwTooShort)
    {
    }

    /// Writable, for handing to a function that advances a cursor of its own within [Position, End).
    Byte*& Position() noexcept { return m_position; }
    const std::uint8_t* End() const noexcept { return m_end; }
    std::size_t Remaining() const noexcept { return static_cast<std::size_t>(m_end - m_position); }

    /// Throws unless `count` items remain.
    template <class T = std::uint8_t>
    void CheckLength(std::uint64_t count) const
    {
        if (count > Remaining() / sizeof(T))
            m_throwTooShort();
    }

    /// Steps over `count` items and gives the first of their bytes.
    template <class T = std::uint8_t>
    Byte* Take(std::uint64_t count)
    {
        CheckLength<T>(count);
        Byte* const first = m_position;
        m_position += count * sizeof(T);
        return first;
    }

private:
    Byte* m_position;
    const std::uint8_t* m_end;
    Thrower m_throwTooShort;
};

class ByteReader : public ByteCursor<const std::uint8_t> {
public:
    using ByteCursor::ByteCursor;

    template <class T>
    T ReadLE()
    {
        return qz::LoadLE<T>(Take<T>(1));
    }

    template <class T>
    T ReadBE()
    {
        return qz::LoadBE<T>(Take<T>(1));
    }
};

class ByteWriter : public ByteCursor<std::uint8_t> {
public:
    using ByteCursor::ByteCursor;

    template <class T>
    void WriteLE(T value)
    {
        qz::StoreLE(Take<T>(1), value);
    }

    template <class T>
    void WriteBE(T value)
    {
        qz::StoreBE(Take<T>(1), value);
    }

    void WriteBytes(const void* bytes, std::size_t count)
    {
        std::copy_n(static_cast<const std::uint8_t*>(bytes), count, Take(count));
    }
};
