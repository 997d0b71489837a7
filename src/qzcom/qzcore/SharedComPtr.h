#pragma once

#include "marvane/ComPtr.h"

#include <mutex>
#include <utility>

/// A counted reference that one thread may replace while others use it. Each user gets a reference of its own, so
/// the lock is held neither during a call to the object nor during its release.
template <class I>
class CQZSharedComPtr {
public:
    CQZComPtr<I> Load() const
    {
        std::lock_guard lock(m_mutex);
        return m_p;
    }

    /// Gives the previous reference, which a caller who only wants to store lets go.
    CQZComPtr<I> Exchange(CQZComPtr<I> p)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_p, std::move(p));
    }

private:
    mutable std::mutex m_mutex;
    CQZComPtr<I> m_p; // Guarded by m_mutex.
};
