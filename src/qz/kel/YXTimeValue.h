#pragma once

#include "qz/kel/FixedPoint128.h"

#include <cstdint>

/// A number of seconds, without saying whether it is a moment or a span. This is the time value of the
/// publish-subscribe stack, and its 16 bytes are the time element of a flex packet.
struct tYXTimeValue : nQZYX100::tFixedPoint128<64, true> {
    using FixedPoint = nQZYX100::tFixedPoint128<64, true>;

    enum tRoundMethod : std::int32_t {
        kRoundToNearestEven = 1,
        kRoundTowardZero = 2,
        kRoundUp = 3,
        kRoundDown = 4,
    };

    static constexpr std::int32_t kStatusBadRoundMethod = -50003;
    static constexpr std::int32_t kStatusDoesNotFit = -50175;

    using FixedPoint::FixedPoint;
    constexpr tYXTimeValue() = default;
    constexpr tYXTimeValue(const FixedPoint& value) noexcept : FixedPoint(value) {}

    /// Rounds `value` to whole seconds. It does not fit if it ends outside the bounds or, unless it is only cut toward
    /// zero, if its sign changes. A `status` that is already negative is kept, so the first failure of a chain stays.
    static void _RoundAndCheckFit(tRoundMethod method, const FixedPoint& max, const FixedPoint& min, FixedPoint& value,
                                  std::int32_t& status) noexcept;
};

static_assert(sizeof(tYXTimeValue) == 16 && std::is_trivially_copyable_v<tYXTimeValue>);
