#pragma once

#include "qz/kel/SmartPtr.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/WaitForMultipleEvents.h"

#include <cstdint>

namespace qz::kel::osdep {

class EventData;

/// An Event that all processes which open its name share, and that lasts while one of them has it open. Within a
/// process, names that differ only in case are one event.
/// A child that `fork` makes is a user of its own of the events it inherits.
///
/// Any thread may call any member. They mean what Event's do, and throw PosixError if the system has lost the event.
class NamedEvent {
public:
    /// Opens the event. `initiallySignaled` counts only if no process has it open.
    ///
    /// Throws InvalidArgument for a name that is not a plain file name, or is "sem_" and a number. Throws PosixError
    /// with EINVAL if this process has the name open with the other kind of reset; with ENOLCK if another process has,
    /// or the event's files are damaged; with ENOSPC if no semaphore is to be had. Otherwise fails as Mutex does.
    NamedEvent(const WideString& name, bool manualReset, bool initiallySignaled);
    ~NamedEvent();

    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void set() const;
    void reset() const;
    void resetIfAuto();
    bool check() const;
    bool checkOnly() const;
    void wait() const;

    /// A wait with a limit looks at the event every 50 ms.
    bool wait(std::uint32_t ms) const;

private:
    SmartPtr<EventData> m_data;
};

/// As for Event, except that these are looked at only every `pollMs`.
std::uint32_t WaitForMultipleEvents(std::uint32_t count, NamedEvent* const* events, bool waitAll,
                                    std::uint32_t timeoutMs, std::uint32_t pollMs);

} // namespace qz::kel::osdep
