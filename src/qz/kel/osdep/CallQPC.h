#pragma once

#include <cstdint>

namespace qz::kel::osdep {

/// The monotonic clock, for measuring how long something takes. Any thread may read it.
class CallQPC {
public:
    static constexpr std::uint32_t kMilliseconds = 1'000'000;
    static constexpr std::uint32_t kSeconds = 1'000'000'000;

    /// The time since some fixed moment, in units of `unit` nanoseconds. The unit is not 0; one above a second gives 0.
    std::uint64_t hires(std::uint32_t unit) const noexcept;
};

} // namespace qz::kel::osdep
