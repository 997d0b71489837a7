/*
 * Makes one chosen heap allocation fail. Each operator new here ends in __wrap_malloc, so that C
 * and C++ allocations run down the same counter in MustFail. An AllocationFailure arms that
 * counter and Disarm stops it; the state is global, so two must not be armed at once.
 */
#include "allocation/FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

/// The allocation that finds this at 1 fails.
std::atomic<int> g_countdown = 0;
std::atomic<bool> g_bAllThreads = false;
thread_local bool t_bArmedHere = false;
thread_local bool t_bSpared = false;

bool MustFail() noexcept
{
    // With a victim of 3, the counter goes 2, 1, 0 and the third allocation fails. Two threads may
    // both see 1 and take it to -1, so Disarm accepts anything up to 0.
    return (t_bArmedHere || (g_bAllThreads && !t_bSpared)) && g_countdown > 0 && --g_countdown == 0;
}

} // namespace

AllocationFailure::AllocationFailure(int victim, Of threads)
{
    t_bArmedHere = true;
    g_bAllThreads = threads == Of::AllThreads;
    // Comes last, since a positive countdown starts the counting.
    g_countdown = victim;
}

bool AllocationFailure::Disarm()
{
    t_bArmedHere = false;
    return g_countdown.exchange(0) <= 0;
}

void AllocationFailure::SpareThisThread()
{
    t_bSpared = true;
}

// The linker's --wrap gives these their meaning.
extern "C" {

void* __real_malloc(std::size_t size);
void* __real_realloc(void* p, std::size_t size);

[[gnu::visibility("default")]] void* __wrap_malloc(std::size_t size)
{
    return MustFail() ? nullptr : __real_malloc(size);
}

[[gnu::visibility("default")]] void* __wrap_realloc(void* p, std::size_t size)
{
    return MustFail() ? nullptr : __real_realloc(p, size);
}
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // malloc(0) may return null, which would pass for a failure.
    return __wrap_malloc(size > 0 ? size : 1);
}

void* operator new(std::size_t size)
{
    if (void* p = operator new(size, std::nothrow))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
