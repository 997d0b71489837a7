#pragma once

#include "qz/kel/exception/PlainExceptions.h"

#include <cstdint>

namespace qz::kel::osdep {

/// Throws UnableToConvert unless the ten digits and the twenty-six letters can express the base.
inline void CheckNumberBase(std::uint32_t base)
{
    if (base < 2 || base > 36)
        Throw(exception::UnableToConvert());
}

} // namespace qz::kel::osdep
