#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace qz::kel::osdep {

/// Sleeps the whole time, even if a signal arrives meanwhile.
inline void Sleep(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace qz::kel::osdep
