#pragma once

#include "qz/kel/YXTimeValue.h"

namespace qz::kel {

/// A span of time, in signed 64.64 fixed-point seconds.
class RelTime : public tYXTimeValue {
public:
    constexpr RelTime() = default;
    constexpr explicit RelTime(double span) noexcept : tYXTimeValue(span) {}
    constexpr explicit RelTime(const FixedPoint& span) noexcept : tYXTimeValue(span) {}
};

} // namespace qz::kel
