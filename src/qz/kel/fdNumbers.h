#pragma once

#include "qz/kel/exception/PlainExceptions.h"
#include "qz/kel/fdTypes.h"

namespace qz::kel::fd {

template <class... Number>
struct NumberList {
    static constexpr bool contains(FlexType type) noexcept { return ((type == kTypeOf<Number>) || ...); }

    /// Calls `visitor` with a zero of the C++ type that a code stands for. Throws InvalidArgument if there is none.
    template <class Visitor>
    static void visit(FlexType type, Visitor visitor)
    {
        if (!((type == kTypeOf<Number> && (visitor(Number{}), true)) || ...))
            Throw(exception::InvalidArgument());
    }
};

/// The ten numeric types of the format.
using Numbers = NumberList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                           std::int64_t, std::uint64_t, float, double>;

} // namespace qz::kel::fd
