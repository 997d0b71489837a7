#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum class SyncEvent {
    Error,          ///< A report of krmvConnectionError.
    Settled,        ///< A report of krmvActive or krmvIdle.
    DataArrived,    ///< A value joined the client buffer.
    WriteDone,      ///< The last write that was accepted has ended.
    WriteAbandoned, ///< It never will.
    Ended,          ///< The host ended the connection, or it failed to begin.
    Reconnected,    ///< The host began a new connection.
    SourceEnded,    ///< Nothing more will be delivered.
    Count,
};

/// What the synchronous operations of one socket wait for. The socket's lock guards it.
///
/// Events are counted and never reset: a waiter takes a mark before it starts its operation and looks for what has
/// happened since. So an old error ends no wait, and one waiter cannot clear an event from under another.
class CSyncEvents {
public:
    using Mark = std::array<std::uint32_t, static_cast<std::size_t>(SyncEvent::Count)>;

    void Signal(SyncEvent event) noexcept
    {
        ++m_counts[static_cast<std::size_t>(event)];
        m_changed.notify_all();
    }

    Mark Now() const noexcept { return m_counts; }

    bool Happened(SyncEvent event, const Mark& since) const noexcept
    {
        const auto index = static_cast<std::size_t>(event);
        return m_counts[index] != since[index];
    }

    /// Asks `done` after each signal, for at most so many milliseconds; without limit if that is negative.
    template <class Done>
    void Wait(std::unique_lock<std::mutex>& lock, std::int32_t timeout, Done done)
    {
        if (timeout < 0)
            m_changed.wait(lock, done);
        else
            m_changed.wait_for(lock, std::chrono::milliseconds(timeout), done);
    }

private:
    Mark m_counts{};
    std::condition_variable m_changed;
};
