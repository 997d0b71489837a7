#pragma once

#include "qz/kel/AbsTime.h"

namespace qz::kel::osdep {

/// The wall clock, to the microsecond.
AbsTime CurrentSystemTime() noexcept;

inline AbsTime GetCurrentAbsTime() noexcept
{
    return CurrentSystemTime();
}

} // namespace qz::kel::osdep
