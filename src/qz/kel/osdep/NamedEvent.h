#pragma once

#include "qz/kel/SmartPtr.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/WaitForMultipleEvents.h"

#include <cstdint>

namespace qz::kel::osdep {

class EventData;

/// An Event that all processes which open its name share, and that lasts while one of them has it open. Within a
/// process, names that differ only in case are one event. An event lies under the shared root that
/// QZKELTMPSHAREDFILEDIR names when it is opened (see SharedUnixRoot), so events of one name under two roots are two.
///
/// A cleaner of temporary files that removes the shared folder leaves the events that are open as they are: they stay
/// among the processes that opened them and their children, and are cleaned up when the last of those closes them.
/// Another process that opens one of their names afterwards makes the folder and a new event again, and does not meet
/// them. A host keeps a cleaner away by giving QZKELTMPSHAREDFILEDIR a folder that no cleaner visits.
///
/// A child that `fork` makes takes no part in the events it inherits until it uses one. It then joins the very event
/// that its parent had open, where others still use it, even after a cleaner has removed its files from the folder;
/// otherwise it opens the event again, as a new opener does, with the reset kind and initial state of the inherited
/// object, and under the root that the object was opened under, whatever the child's environment says by then. It is
/// from then on a user of its own. An inherited event that it never uses it may destroy, or leave behind with `exit`,
/// `_exit` or `exec`: the parent's events stay as they are, and are cleaned up when the parent closes them, and what
/// the child opens of its own goes when the child closes it. A fork never waits for an event being opened or closed. A
/// child made without the fork handlers (vfork, posix_spawn) may only exec or end.
///
/// Any thread may call any member. They mean what Event's do, and throw PosixError if the system has lost the event,
/// or if a forked child fails to open it as the constructor says.
class NamedEvent {
public:
    /// Opens the event. `initiallySignaled` counts only if no process has it open.
    ///
    /// Throws InvalidArgument for a name that is not a plain file name, or is "sem_" and a number. Throws PosixError
    /// with EINVAL if this process has the name open with the other kind of reset, inherited events included; with
    /// ENOLCK at once if another process has, or after half a second if another holds the event's file without a record
    /// of it, in case that one is ending; with ENOSPC if no semaphore is to be had. Otherwise fails as Mutex does.
    /// While it waits, it holds no lock that other openers or a fork need.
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
