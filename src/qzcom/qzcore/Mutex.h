#pragma once

#include "common/Check.h"
#include "common/Spin.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include <pthread.h>

using QZThreadId = std::uintptr_t;

/// Identifies the calling thread; never 0.
inline QZThreadId QZGetThreadId() noexcept
{
    return pthread_self();
}

/// A lock that is not recursive but knows its holder, so that code which a callback may enter again can tell that it
/// is already inside. Take it through CQZAutoLock.
class CQZMutex {
public:
    constexpr CQZMutex() = default;
    virtual ~CQZMutex() = default;

    void Lock()
    {
        QZ_CHECK(!IsNesting());
        qz::LockSpinning(m_mutex, kSpin);
        m_owner.store(QZGetThreadId(), std::memory_order_relaxed);
    }

    /// Takes the lock only if that needs no wait. The calling thread must not hold it.
    bool TryLock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(QZGetThreadId(), std::memory_order_relaxed);
        return true;
    }

    void Unlock()
    {
        m_owner.store(kNoOwner, std::memory_order_relaxed);
        m_mutex.unlock();
    }

    /// Whether the calling thread holds the lock. No ordering is needed: only this thread ever writes its own id.
    bool IsNesting() const noexcept { return m_owner.load(std::memory_order_relaxed) == QZGetThreadId(); }

private:
    static constexpr QZThreadId kNoOwner = 0;
    static constexpr std::chrono::microseconds kSpin{20};

    std::mutex m_mutex;
    std::atomic<QZThreadId> m_owner = kNoOwner;
};

/// Holds a mutex for a scope, unless this thread holds it already.
class [[nodiscard]] CQZAutoLock {
public:
    explicit CQZAutoLock(CQZMutex& mutex) : CQZAutoLock(&mutex) {}

    /// A null mutex locks nothing.
    explicit CQZAutoLock(CQZMutex* pMutex) : m_pTaken(pMutex && !pMutex->IsNesting() ? pMutex : nullptr)
    {
        if (m_pTaken)
            m_pTaken->Lock();
    }

    /// For a mutex that is taken only inside one and the same other, and so is free. Since nobody waits for such
    /// mutexes, they need no order among themselves.
    CQZAutoLock(CQZMutex& mutex, std::try_to_lock_t) : m_pTaken(mutex.IsNesting() ? nullptr : &mutex)
    {
        QZ_CHECK(!m_pTaken || m_pTaken->TryLock());
    }

    ~CQZAutoLock()
    {
        if (m_pTaken)
            m_pTaken->Unlock();
    }

    CQZAutoLock(const CQZAutoLock&) = delete;
    CQZAutoLock& operator=(const CQZAutoLock&) = delete;

private:
    CQZMutex* const m_pTaken;
};
