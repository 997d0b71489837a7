#pragma once

#include <cstdint>

struct MVTPRegistryMgr {
    bool m_bWriteAck;               ///< Whether new handlers ask the server to acknowledge their writes.
    bool m_bUseHostSocketProvider;  ///< Without it, starting the worker switches the host's sockets off.
    std::int32_t m_lSilenceTimeout; ///< Seconds after which a silent server counts as gone; below 1, never.
};

inline constexpr MVTPRegistryMgr g_MVTPRegistryMgr{true, true, 60};

/// Whole seconds of a monotonic clock, by which silence is measured and writes expire. Any thread may use it.
class MVTPClock {
public:
    static std::int64_t Now() noexcept;

    /// Sets the clock forward, so that a test need not wait for a time-out.
    static void Advance(std::int64_t seconds) noexcept;
};
