#pragma once

#include <array>
#include <cstdint>

namespace qz::kel::osdep {

/// A native priority is one number: the scheduling policy in the upper 16 bits, its priority in the lower.
constexpr std::int32_t MakeNativePriority(int policy, int priority) noexcept
{
    return policy << 16 | priority;
}

/// Nine native priorities of one policy, from its lowest through the default, in the middle, to its highest.
using ThreadPriorityMap = std::array<std::int32_t, 9>;

constexpr ThreadPriorityMap MakeThreadPriorityMap(int policy, int min, int normal, int max) noexcept
{
    if (normal < min || normal > max)
        normal = (min + max) / 2;
    const bool roomBelow = normal - min >= 2;
    const bool roomAbove = max - normal >= 2;
    const int low = roomBelow ? (min + normal) / 2 : min;
    const int justBelow = roomBelow ? normal - 1 : min;
    const int justAbove = roomAbove ? normal + 1 : max;
    const int high = roomAbove ? (normal + max + 1) / 2 : max;

    ThreadPriorityMap map{min, min, low, justBelow, normal, justAbove, high, max, max};
    for (std::int32_t& entry : map)
        entry = MakeNativePriority(policy, entry);
    return map;
}

} // namespace qz::kel::osdep
