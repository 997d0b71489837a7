#pragma once

#include <atomic>
#include <cstdint>

// The counters behind every reference count of the framework. Both give the new value and wrap around; it is the
// caller who checks the range.

inline std::int32_t QZInterlockedInc(std::int32_t* pCounter) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::atomic_ref(*pCounter).fetch_add(1)) + 1);
}

inline std::int32_t QZInterlockedDec(std::int32_t* pCounter) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::atomic_ref(*pCounter).fetch_sub(1)) - 1);
}
