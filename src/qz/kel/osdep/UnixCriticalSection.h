#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

namespace qz::kel::osdep {

/// A recursive lock that knows its owner, on POSIX threads.
class UnixCriticalSection {
public:
    UnixCriticalSection() noexcept;
    ~UnixCriticalSection();

    UnixCriticalSection(const UnixCriticalSection&) = delete;
    UnixCriticalSection& operator=(const UnixCriticalSection&) = delete;

    void enter() const noexcept;
    bool tryEnter() const noexcept;

    /// Undoes one entry. Does nothing in a thread that does not hold the lock.
    void leave() const noexcept;

    bool inOwningThread() const noexcept;

    /// For the child of a fork, before any of its threads uses the lock: frees it, whichever thread of the parent held
    /// it. Leaving would not do, since the system counts the child's thread as another.
    void releaseInForkedChild() const noexcept;

private:
    void initialize() const noexcept;
    void recordEntry() const noexcept;

    mutable pthread_mutex_t m_mutex;

    // Written under m_mutex and read without it: only the owner can find itself here, so no ordering is needed.
    mutable std::atomic<pthread_t> m_owner{};

    // Guarded by m_mutex.
    mutable std::int32_t m_count = 0;
};

} // namespace qz::kel::osdep
