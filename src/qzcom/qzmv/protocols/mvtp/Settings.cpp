#include "qzcom/qzmv/protocols/mvtp/Settings.h"

#include <atomic>
#include <ctime>

namespace {

/// It is read for every message, and whole seconds need nothing finer.
constexpr clockid_t g_QPC = CLOCK_MONOTONIC_COARSE;

constinit std::atomic<std::int64_t> g_lAdvance = 0;

} // namespace

std::int64_t MVTPClock::Now() noexcept
{
    timespec now{};
    clock_gettime(g_QPC, &now);
    return now.tv_sec + g_lAdvance;
}

void MVTPClock::Advance(std::int64_t seconds) noexcept
{
    g_lAdvance += seconds;
}
