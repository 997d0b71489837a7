#include "qz/kel/osdep/Event.h"

#include <chrono>
#include <new>

namespace qz::kel::osdep {

void Event::set() const
{
    // Waiters are woken under the lock, because one that sees the flag may go on to destroy the event.
    const std::lock_guard lock(m_mutex);
    m_signaled = true;
    if (m_manualReset)
        m_condition.notify_all();
    else
        m_condition.notify_one();
    for (const Event* watcher : m_watchers)
        watcher->set();
}

void Event::reset() const
{
    const std::lock_guard lock(m_mutex);
    m_signaled = false;
}

void Event::resetIfAuto()
{
    if (!m_manualReset)
        reset();
}

bool Event::check() const
{
    const std::lock_guard lock(m_mutex);
    return takeLocked();
}

bool Event::checkOnly() const
{
    const std::lock_guard lock(m_mutex);
    return m_signaled;
}

void Event::wait() const
{
    wait(kWaitForever);
}

bool Event::wait(std::uint32_t ms) const
{
    const auto isSignaled = [this] { return m_signaled; };
    std::unique_lock lock(m_mutex);
    if (ms == kWaitForever)
        m_condition.wait(lock, isSignaled);
    else if (ms != 0 && !m_signaled)
        m_condition.wait_for(lock, std::chrono::milliseconds(ms), isSignaled);
    return takeLocked();
}

bool Event::takeLocked() const
{
    const bool signaled = m_signaled;
    if (!m_manualReset)
        m_signaled = false;
    return signaled;
}

Event::Watcher::Watcher(std::span<Event* const> events) noexcept : m_events(events)
{
    try {
        for (Event* event : m_events) {
            const std::lock_guard lock(event->m_mutex);
            event->m_watchers.push_back(&m_woken);
        }
    } catch (const std::bad_alloc&) {
        // Watching only shortens the sleep, so the wait is sound without it.
    }
}

Event::Watcher::~Watcher()
{
    for (Event* event : m_events) {
        const std::lock_guard lock(event->m_mutex);
        std::erase(event->m_watchers, &m_woken);
    }
}

} // namespace qz::kel::osdep
