#pragma once

#include <atomic>
#include <cstdint>

/// What a socket has handed out while its lock is let go: the host's callbacks that are running, and the loans of its
/// current value.
///
/// Each is counted out under the socket's lock, and counted back with that lock or without it, so that a delivery with
/// nothing more to do need not take the lock again only to count back. A callback and a loan that end together are
/// counted back in one step.
class CHandedOut {
    static constexpr int kLoanShift = 32;

public:
    using Kinds = std::uint64_t;
    static constexpr Kinds kNothing = 0;
    static constexpr Kinds kCallback = 1;
    static constexpr Kinds kLoan = Kinds{1} << kLoanShift;

    /// Needs the socket's lock.
    void Out(Kinds kinds) noexcept { m_out += kinds; }
    /// Needs no lock. It is ordered with every other step of sequential consistency, so that a thread which raises a
    /// flag and then counts, and one which counts back and then looks at the flag, cannot both miss the other.
    void Back(Kinds kinds) noexcept { m_back.fetch_add(kinds); }

    // These need the socket's lock.
    std::uint32_t Callbacks() const noexcept { return static_cast<std::uint32_t>(Held()); }
    std::uint32_t Loans() const noexcept { return static_cast<std::uint32_t>(Held() >> kLoanShift); }

private:
    /// Each kind keeps to its half: the difference of the sums is that of the counts, and no half is ever below zero.
    Kinds Held() const noexcept { return m_out - m_back.load(); }

    Kinds m_out = 0; ///< Guarded by the socket's lock.
    std::atomic<Kinds> m_back = 0;
};
