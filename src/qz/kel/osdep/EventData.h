#pragma once

#include "qz/kel/osdep/SemaphoreSet.h"

#include <cstdint>

namespace qz::kel::osdep {

/// A process's hold on a named event: the event file, and the semaphore that the file names. The last process to let go
/// frees the semaphore and deletes the file.
///
/// A manual-reset event is set while its semaphore is 0, so that all who wait for zero pass. An auto-reset event is set
/// while it is 1, so that one who subtracts passes.
class EventData : public OnePerKey<WideString, EventData> {
public:
    static const CriticalSection& tableLock() { return SemaphoreSet::tableLock(); }

    /// Fails as the constructor of NamedEvent says.
    static SmartPtr<EventData> open(const WideString& name, bool manualReset, bool initiallySignaled);

    bool isManualReset() const noexcept { return m_owner.manualReset; }

    // These need no lock, and throw PosixError if the semaphore is gone.
    void setSignaled(bool signaled) const;
    bool isSignaled() const;

    /// Passes the event as a waiter does. False if it is not set and `block` is false.
    bool pass(bool block) const;

private:
    EventData(const WideString& name, bool manualReset, bool initiallySignaled);
    ~EventData() override;

    bool findSemaphore();
    void allocateSemaphore();
    bool trySetSignaled(bool signaled) const noexcept;

    SmartPtr<SemaphoreSet> m_set;
    std::uint32_t m_index = 0;
    const NamedEventFile m_file;
    const SemaphoreSet::Owner m_owner;
};

} // namespace qz::kel::osdep
