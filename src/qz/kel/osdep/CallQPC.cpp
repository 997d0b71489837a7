/*
 * Reads the monotonic clock as a count of units.
 */
#include "qz/kel/osdep/CallQPC.h"

#include <time.h>

namespace qz::kel::osdep {

std::uint64_t CallQPC::hires(std::uint32_t unit) const noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t unitsPerSecond = kSeconds / unit;
    // With a unit of 1'000'000, 2 s and 5'000'000 ns give 2000 + 5.
    return static_cast<std::uint64_t>(now.tv_sec) * unitsPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec) * unitsPerSecond / kSeconds;
}

} // namespace qz::kel::osdep
