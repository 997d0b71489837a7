#pragma once

#include <chrono>

namespace qz {

/// Tells the processor that this thread only waits, so that it yields to its sibling and saves power.
inline void PauseProcessor() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

/// Asks `done` again and again for at most so long, and tells whether it said yes. A thread that goes to sleep costs
/// several microseconds to put down and as many to wake, more than many an answer takes to come from another thread.
template <class Done>
bool SpinUntil(std::chrono::nanoseconds patience, Done done)
{
    using Clock = std::chrono::steady_clock;
    // The clock is read only every so many turns, each of which takes some tens of nanoseconds.
    constexpr int kTurnsPerLook = 32;
    const Clock::time_point deadline = Clock::now() + patience;
    do {
        for (int turn = 0; turn < kTurnsPerLook; ++turn) {
            if (done())
                return true;
            PauseProcessor();
        }
    } while (Clock::now() < deadline);
    return done();
}

/// Takes the lock, trying for at most so long before it blocks: most holders let go within microseconds.
template <class Lockable>
void LockSpinning(Lockable& lockable, std::chrono::nanoseconds patience)
{
    if (!SpinUntil(patience, [&] { return lockable.try_lock(); }))
        lockable.lock();
}

} // namespace qz
