#pragma once

#include "qz/kel/osdep/UnixCriticalSection.h"

#include <pthread.h>

namespace qz::kel::osdep {

/// The base library's recursive lock.
using CriticalSection = UnixCriticalSection;

/// Holds a critical section for a scope.
class [[nodiscard]] CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(const CriticalSection& section) noexcept : m_section(section) { m_section.enter(); }
    ~CriticalSectionGuard() { m_section.leave(); }

    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    const CriticalSection& m_section;
};

/// Makes every fork wait for the lock, so that the child finds whole what it guards; there the lock is then free. For a
/// lock that is never destroyed, and never held while waiting for anything. Call it once.
template <const CriticalSection& (*lock)()>
void HoldAcrossForks() noexcept
{
    pthread_atfork([] { lock().enter(); }, [] { lock().leave(); }, [] { lock().releaseInForkedChild(); });
}

} // namespace qz::kel::osdep
