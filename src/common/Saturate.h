#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace qz {

/// Cuts a real toward zero, where a plain cast would be undefined too: a value outside the integer's range gives the
/// nearest bound, and a NaN gives 0.
template <std::integral Integer, std::floating_point Real>
Integer SaturatingCast(Real value) noexcept
{
    using Limits = std::numeric_limits<Integer>;
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<Real>(Limits::min()))
        return Limits::min();
    if (value >= static_cast<Real>(Limits::max()))
        return Limits::max();
    return static_cast<Integer>(value);
}

} // namespace qz
