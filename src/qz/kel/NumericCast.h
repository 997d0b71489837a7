#pragma once

#include "qz/kel/exception/PlainExceptions.h"

#include <concepts>
#include <utility>

namespace qz::kel {

/// Converts between integer types. Throws OutOfRange if `To` cannot hold the value.
template <std::integral To, std::integral From>
constexpr To NumericCast(From value)
{
    if (!std::in_range<To>(value))
        Throw(exception::OutOfRange());
    return static_cast<To>(value);
}

/// NumericCast from a signed to an unsigned type, as a function object.
template <std::unsigned_integral To, std::signed_integral From>
struct _SignedToUnsigned {
    constexpr To operator()(From value) const { return NumericCast<To>(value); }
};

} // namespace qz::kel
