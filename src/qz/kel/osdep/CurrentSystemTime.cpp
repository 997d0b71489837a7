/*
 * Reads the wall clock as whole seconds and a 64-bit binary fraction.
 */
#include "qz/kel/osdep/CurrentSystemTime.h"

#include <sys/time.h>

namespace qz::kel::osdep {

AbsTime CurrentSystemTime() noexcept
{
    constexpr unsigned kMicrosecondsPerSecond = 1'000'000;
    timeval now{};
    gettimeofday(&now, nullptr);
    // Scales microseconds to 2^64 per second: 500'000 becomes 2^63.
    const AbsTime::Bits fraction = (static_cast<AbsTime::Bits>(now.tv_usec) << 64) / kMicrosecondsPerSecond;
    return AbsTime::fromParts(now.tv_sec + AbsTime::kUnixEpoch, static_cast<std::uint64_t>(fraction));
}

} // namespace qz::kel::osdep
