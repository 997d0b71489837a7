#pragma once

#include "qz/kel/osdep/Event.h"

#include <cstdint>

namespace qz::kel::osdep {

inline constexpr std::uint32_t kWaitTimedOut = 0xFFFFFFFF;

/// Waits for one of the events, or for all, at most `timeoutMs` (which may be `kWaitForever`).
///
/// Waiting for one takes the first in the array that is set and gives its position. Waiting for all gives 0 once each
/// has been seen set, not necessarily at one moment, and only then clears those that are auto-reset. `kWaitTimedOut`
/// means that time ran out and nothing was taken.
///
/// The events are looked at every `pollMs` (0 counts as 1), and at once whenever one of them is set.
std::uint32_t WaitForMultipleEvents(std::uint32_t count, Event* const* events, bool waitAll, std::uint32_t timeoutMs,
                                    std::uint32_t pollMs);

} // namespace qz::kel::osdep
