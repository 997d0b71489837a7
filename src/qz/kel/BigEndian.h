#pragma once

#include <algorithm>
#include <cstddef>

// Turn a number of any width into its big-endian image and back. The two ranges do not overlap.
namespace qz::kel::big_endian {

inline void CopyToBigEndian(std::size_t count, void* destination, const void* source) noexcept
{
    const auto* first = static_cast<const std::byte*>(source);
    std::reverse_copy(first, first + count, static_cast<std::byte*>(destination));
}

inline void CopyFromBigEndian(std::size_t count, void* destination, const void* source) noexcept
{
    CopyToBigEndian(count, destination, source);
}

} // namespace qz::kel::big_endian
