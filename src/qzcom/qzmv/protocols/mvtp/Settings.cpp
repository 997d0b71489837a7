#include "qzcom/qzmv/protocols/mvtp/Settings.h"

#include <atomic>
#include <chrono>

namespace {

constexpr std::chrono::steady_clock g_QPC;
constinit std::atomic<std::int64_t> g_lAdvance = 0;

} // namespace

std::int64_t MVTPClock::Now() noexcept
{
    const auto now = std::chrono::floor<std::chrono::seconds>(g_QPC.now());
    return now.time_since_epoch().count() + g_lAdvance;
}

void MVTPClock::Advance(std::int64_t seconds) noexcept
{
    g_lAdvance += seconds;
}
