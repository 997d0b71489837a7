#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

// Loads and stores of scalars at any alignment. The caller has checked that the bytes are there.
namespace qz {

static_assert(std::endian::native == std::endian::little, "arrays are copied to and from packets as they lie");

template <class T>
T LoadLE(const void* source) noexcept
{
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

template <class T>
void StoreLE(void* target, T value) noexcept
{
    std::memcpy(target, &value, sizeof value);
}

template <class T>
T ByteSwapped(T value) noexcept
{
    auto bytes = std::bit_cast<std::array<std::byte, sizeof(T)>>(value);
    std::reverse(bytes.begin(), bytes.end());
    return std::bit_cast<T>(bytes);
}

template <class T>
T LoadBE(const void* source) noexcept
{
    return ByteSwapped(LoadLE<T>(source));
}

template <class T>
void StoreBE(void* target, T value) noexcept
{
    StoreLE(target, ByteSwapped(value));
}

} // namespace qz
