#pragma once

#include "common/Spin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

enum class SyncEvent {
    Error,          ///< A report of krmvConnectionError.
    Failed,         ///< One that the handler does not mend by itself.
    Settled,        ///< A report of krmvActive or krmvIdle.
    DataArrived,    ///< A value joined the client buffer.
    WriteDone,      ///< The last write that was accepted has ended.
    WriteAbandoned, ///< It never will.
    Ended,          ///< The host ended the connection, it failed to begin, or its source has gone for good.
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
        m_signals.fetch_add(1, std::memory_order_release);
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
        if (done())
            return;
        if (timeout < 0) {
            SpinForSignal(lock, kSpin);
            m_changed.wait(lock, done);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            SpinForSignal(lock, std::min<std::chrono::nanoseconds>(kSpin, std::chrono::milliseconds(timeout)));
            m_changed.wait_until(lock, deadline, done);
        }
    }

private:
    /// An answer from a peer on this machine often comes sooner than a thread that sleeps would wake to it.
    static constexpr std::chrono::microseconds kSpin{50};

    /// Lets go of the lock until the next signal, for at most so long.
    void SpinForSignal(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds patience)
    {
        const std::uint32_t signals = m_signals.load(std::memory_order_relaxed);
        lock.unlock();
        qz::SpinUntil(patience, [&] { return m_signals.load(std::memory_order_acquire) != signals; });
        // The signaller holds the lock for a moment more.
        qz::LockSpinning(lock, kSpin);
    }

    Mark m_counts{};
    std::atomic<std::uint32_t> m_signals = 0; ///< Every signal, for a waiter that does not hold the lock.
    std::condition_variable m_changed;
};
