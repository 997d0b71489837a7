#pragma once

#include "qz/kel/osdep/WaitForMultipleEvents.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

// The waiting that events within a process and named events have in common. `sleep(ms)` may return early.
namespace qz::kel::osdep::polling {

/// Runs `test` every `pollMs`, and a last time when the time-out has passed, until it answers true.
template <class Test, class SleepFor>
bool until(Test test, std::uint32_t timeoutMs, std::uint32_t pollMs, SleepFor sleep)
{
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;

    const milliseconds interval(std::max(pollMs, 1U));
    const auto deadline = timeoutMs == kWaitForever ? Clock::time_point::max() : Clock::now() + milliseconds(timeoutMs);
    while (!test()) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero())
            return test();
        sleep(static_cast<std::uint32_t>(std::min(left, interval).count()));
    }
    return true;
}

/// What `WaitForMultipleEvents` does, for either kind of event.
template <class AnyEvent, class SleepFor>
std::uint32_t forEvents(std::span<AnyEvent* const> events, bool waitAll, std::uint32_t timeoutMs, std::uint32_t pollMs,
                        SleepFor sleep)
{
    if (!waitAll) {
        auto taken = events.end();
        const auto takeOne = [&] {
            taken = std::find_if(events.begin(), events.end(), [](const AnyEvent* event) { return event->check(); });
            return taken != events.end();
        };
        return until(takeOne, timeoutMs, pollMs, sleep) ? static_cast<std::uint32_t>(taken - events.begin())
                                                        : kWaitTimedOut;
    }

    std::vector<AnyEvent*> pending(events.begin(), events.end());
    const auto allSeen = [&] {
        std::erase_if(pending, [](const AnyEvent* event) { return event->checkOnly(); });
        return pending.empty();
    };
    if (!until(allSeen, timeoutMs, pollMs, sleep))
        return kWaitTimedOut;
    for (AnyEvent* event : events)
        event->resetIfAuto();
    return 0;
}

} // namespace qz::kel::osdep::polling
