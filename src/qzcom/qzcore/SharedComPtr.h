#pragma once

#include "marvane/ComPtr.h"

#include <mutex>
#include <utility>

/// A counted pointer that one thread may replace while others use it. Each user gets a copy of its own, so the lock
/// is held neither during a call to the object nor during its release.
template <class Pointer>
class CQZSharedPtr {
public:
    Pointer Load() const
    {
        const std::lock_guard lock(m_mutex);
        return m_p;
    }

    /// Gives the previous pointer, which a caller who only wants to store lets go.
    Pointer Exchange(Pointer p)
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_p, std::move(p));
    }

private:
    mutable std::mutex m_mutex;
    Pointer m_p; // Guarded by m_mutex.
};

/// For the library's own components only, since AddRef runs under the lock. A host's object goes in a CQZHostPtr.
template <class I>
using CQZSharedComPtr = CQZSharedPtr<CQZComPtr<I>>;
