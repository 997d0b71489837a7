#include "qz/kel/osdep/WaitForMultipleEvents.h"

#include "qz/kel/osdep/EventPolling.h"

namespace qz::kel::osdep {

std::uint32_t WaitForMultipleEvents(std::uint32_t count, Event* const* events, bool waitAll, std::uint32_t timeoutMs,
                                    std::uint32_t pollMs)
{
    const std::span all(events, count);
    const Event::Watcher watcher(all);
    return polling::forEvents(all, waitAll, timeoutMs, pollMs, [&](std::uint32_t ms) { watcher.sleep(ms); });
}

} // namespace qz::kel::osdep
