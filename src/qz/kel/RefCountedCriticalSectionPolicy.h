#pragma once

#include "qz/kel/RefCountedThreadUnsafePolicy.h"
#include "qz/kel/osdep/CriticalSection.h"

namespace qz::kel {

/// A base for objects that are counted, and deleted, inside a lock that they share. A table guarded by the same lock
/// can therefore hand out objects that it does not own. The lock outlives the objects.
class RefCountedCriticalSectionPolicy : public RefCountedThreadUnsafePolicy {
public:
    explicit RefCountedCriticalSectionPolicy(const osdep::CriticalSection* lock) noexcept : m_lock(lock) {}

    void addRef() noexcept
    {
        const osdep::CriticalSectionGuard guard(*m_lock);
        RefCountedThreadUnsafePolicy::addRef();
    }

    void release() noexcept
    {
        const osdep::CriticalSectionGuard guard(*m_lock);
        RefCountedThreadUnsafePolicy::release();
    }

private:
    const osdep::CriticalSection* m_lock;
};

} // namespace qz::kel
