#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace qz::kel::osdep {

/// The time-out of a wait that has no limit.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

/// A flag that the threads of one process wait for. A manual-reset event lets every waiter through until it is reset.
/// An auto-reset event is cleared by the one check or wait that takes it, and stays set until then.
///
/// Any thread may call any member. An event must outlive its waiters, but the last waiter may destroy it as soon as its
/// wait has ended.
class Event {
public:
    class Watcher;

    Event(bool manualReset, bool initiallySignaled) noexcept : m_manualReset(manualReset), m_signaled(initiallySignaled)
    {
    }

    void set() const;
    void reset() const;
    void resetIfAuto();

    /// Whether the event is set. `check` takes an auto-reset event; `checkOnly` changes nothing.
    bool check() const;
    bool checkOnly() const;

    void wait() const;

    /// Waits at most `ms` on the monotonic clock, or without limit for `kWaitForever`. False means that time ran out.
    bool wait(std::uint32_t ms) const;

private:
    bool takeLocked() const;

    const bool m_manualReset;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;

    // Guarded by m_mutex, which is taken before that of a watcher's event.
    mutable bool m_signaled;
    std::vector<const Event*> m_watchers;
};

/// Lets a thread sleep until any of several events is set, without taking one. The events outlive the watcher.
class Event::Watcher {
public:
    /// For lack of memory it may miss some of the events, and then sleeps the whole time.
    explicit Watcher(std::span<Event* const> events) noexcept;
    ~Watcher();

    /// Sleeps at most `ms`, and not at all if an event has been set since the last sleep or since the watch began.
    void sleep(std::uint32_t ms) const { m_woken.wait(ms); }

private:
    Event m_woken{false, false};
    std::span<Event* const> m_events;
};

} // namespace qz::kel::osdep
