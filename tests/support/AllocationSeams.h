#pragma once

// Faults that come in through the allocations of the code under test: children that end with exit() in the middle of
// it, as a host's children do whose exec failed, and a limit on memory. The allocation functions of the whole program
// are replaced here, so one source file of a test program includes this.

#include "support/ChildProcess.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace support {
namespace allocation_seams {

// Atomic, since the program's other threads allocate too.

/// While set, each allocation first forks a child that exits at once, and counts it here.
inline std::atomic<int*> g_exitedChildren = nullptr;
/// Up to this count.
inline int g_mostChildren = 0;
/// A larger block than this is refused.
inline std::atomic<std::size_t> g_largestBlock = SIZE_MAX;

inline void* Allocate(std::size_t size) noexcept
{
    if (int* const count = g_exitedChildren; count && *count < g_mostChildren)
        *count += RunAChildThatExits();
    return size <= g_largestBlock ? std::malloc(size ? size : 1) : nullptr;
}

inline void* AllocateOrThrow(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}

} // namespace allocation_seams

/// While one lives, every allocation of the program first forks a child that ends with exit(), up to a number that
/// keeps code which such children make go round in circles from running for ever. For a test whose other threads do not
/// allocate meanwhile.
class ExitingChildren {
public:
    explicit ExitingChildren(int most = 10000)
    {
        allocation_seams::g_mostChildren = most;
        allocation_seams::g_exitedChildren = &m_count;
    }
    ~ExitingChildren() { allocation_seams::g_exitedChildren = nullptr; }

    ExitingChildren(const ExitingChildren&) = delete;
    ExitingChildren& operator=(const ExitingChildren&) = delete;

    /// The children that have exited so far.
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

/// While one lives, the program has no block larger than this, as if memory were that short.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t largestBlock) { allocation_seams::g_largestBlock = largestBlock; }
    ~AllocationLimit() { allocation_seams::g_largestBlock = SIZE_MAX; }

    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace support

// These take the place of the standard ones, all of them, so that each block goes back to where it came from.

void* operator new(std::size_t size)
{
    return support::allocation_seams::AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return support::allocation_seams::AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return support::allocation_seams::Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return support::allocation_seams::Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
