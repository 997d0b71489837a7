#pragma once

#include "qz/kel/osdep/SharedFile.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace qz::kel::osdep {

/// Whether an object that stands on shared files has joined them in this very process. A forked child inherits its
/// parent's objects as they are, but not their part in the files: each joins them again when the child first uses it.
///
/// What a thread writes before `markJoined` is seen by every thread that then finds `isJoined` true.
class ForkMembership {
public:
    /// A new object joins when it is made, or, if `joined`, has just done so.
    explicit ForkMembership(bool joined) noexcept : m_generation(joined ? SharedFile::forkGeneration() : kNever) {}

    bool isJoined() const noexcept
    {
        return m_generation.load(std::memory_order_acquire) == SharedFile::forkGeneration();
    }

    void markJoined() noexcept { m_generation.store(SharedFile::forkGeneration(), std::memory_order_release); }

private:
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

    std::atomic<std::uint64_t> m_generation;
};

} // namespace qz::kel::osdep
