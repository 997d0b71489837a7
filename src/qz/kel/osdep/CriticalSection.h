#pragma once

#include "qz/kel/osdep/UnixCriticalSection.h"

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

} // namespace qz::kel::osdep
