#pragma once

#include "common/Bytes.h"
#include "qz/kel/SafeInteger.h"
#include "qz/kel/exception/MessageExceptions.h"
#include "qz/kel/fdTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// Checked access to the bytes of a packet, at any alignment. `end` is the first address that a function may not touch;
// an access that would pass it throws SyntaxError and changes nothing.
namespace qz::kel::fd {

/// The bytes from `p` to `end`; none if `p` lies beyond it.
inline std::size_t BytesLeft(const void* p, const void* end) noexcept
{
    return p < end ? static_cast<const std::uint8_t*>(end) - static_cast<const std::uint8_t*>(p) : 0;
}

/// Checks that `size` bytes lie at `p`, and returns `size` for the caller to advance by.
inline std::uint32_t Skip(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t size)
{
    if (p > end || BytesLeft(p, end) < size || !std::in_range<std::uint32_t>(size))
        Throw(exception::SyntaxError());
    return static_cast<std::uint32_t>(size);
}

/// The address `size` bytes after `p`.
inline const std::uint8_t* Advance(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t size)
{
    return p + Skip(p, end, size);
}

/// Returns the width of the value.
template <class T>
std::uint32_t SetVal(std::uint8_t* p, T value, const std::uint8_t* end)
{
    const std::uint32_t size = Skip(p, end, sizeof(T));
    StoreLE(p, value);
    return size;
}

template <class T>
void GetVal(T& out, const std::uint8_t* p, const std::uint8_t* end)
{
    Skip(p, end, sizeof(T));
    out = LoadLE<T>(p);
}

/// The value that lies `offset` bytes after `p`.
template <class T>
T Peek(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t offset = 0)
{
    T value;
    GetVal(value, Advance(p, end, offset), end);
    return value;
}

/// Copies between ranges that do not overlap, and returns `size`. A short source throws BufferOverflow.
inline std::uint32_t MemCpy(std::uint8_t* dst, const std::uint8_t* dstEnd, const std::uint8_t* src,
                            const std::uint8_t* srcEnd, std::uint32_t size)
{
    if (size == 0)
        return 0;
    if (BytesLeft(src, srcEnd) < size)
        Throw(exception::BufferOverflow());
    std::memcpy(dst, src, Skip(dst, dstEnd, size));
    return size;
}

/// A size with its padding. Throws OutOfRange for 0xFFFFFFFF.
inline SafeUInt32 RoundUpToEven(SafeUInt32 size)
{
    return size + size % 2;
}

// The steps below look at no type code: the caller knows which element it holds.

/// The descriptor of a packet.
inline const std::uint8_t* GetMD(const std::uint8_t* packet, const std::uint8_t* end)
{
    return Advance(packet, end, kLengthSize);
}

/// The packet that describes the elements of an array.
inline const std::uint8_t* GetArrayPacket(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return Advance(typeElement, end, kCompoundHeaderSize);
}

inline std::uint16_t GetArrayDims(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return Peek<std::uint16_t>(typeElement, end, kWordSize);
}

/// The packet that describes the first element of a cluster.
inline const std::uint8_t* GetFirstClustElt(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return Advance(typeElement, end, kCompoundHeaderSize);
}

inline std::uint32_t GetNumClustElts(const std::uint8_t* typeElement, const std::uint8_t* end)
{
    return Peek<std::uint16_t>(typeElement, end, kWordSize);
}

/// The end of a packet, which is where the next one starts. A packet cannot be shorter than its own length field.
inline const std::uint8_t* GetNextFD(const std::uint8_t* packet, const std::uint8_t* end)
{
    const auto length = Peek<std::uint32_t>(packet, end);
    if (length < kLengthSize)
        Throw(exception::SyntaxError());
    return Advance(packet, end, length);
}

} // namespace qz::kel::fd
