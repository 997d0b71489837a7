#pragma once

#include "qz/kel/YXTimeValue.h"

#include <cstdint>

namespace qz::kel {

/// A moment, in signed 64.64 fixed-point seconds since 1904-01-01 00:00:00 UTC.
class AbsTime : public tYXTimeValue {
public:
    /// The seconds at 1970-01-01 00:00:00 UTC.
    static constexpr std::int64_t kUnixEpoch = 2082844800;

    static const AbsTime max;
    static const AbsTime min;

    constexpr AbsTime() = default;
    constexpr explicit AbsTime(double time) noexcept : tYXTimeValue(time) {}
    constexpr AbsTime(double a, double b) noexcept : tYXTimeValue(a, b) {}
    constexpr explicit AbsTime(const FixedPoint& time) noexcept : tYXTimeValue(time) {}

    static constexpr AbsTime fromParts(std::int64_t seconds, std::uint64_t fraction) noexcept
    {
        return AbsTime(FixedPoint::fromParts(seconds, fraction));
    }

    /// The seconds, cut toward zero.
    std::int64_t getSecondsImpl() const noexcept;

    /// The fraction field as a real, which may round up to 1. It counts upward from the second below, also when the
    /// time is negative.
    double getFractionImpl() const noexcept;

    /// The same two, except that a fraction which a real cannot tell from 1 is carried into the seconds.
    std::int64_t getSeconds() const noexcept;
    double getFraction() const noexcept;

    /// Whether the closed ranges [a1, a2] and [b1, b2] share a moment.
    static constexpr bool doRangesIntersect(const AbsTime& a1, const AbsTime& a2, const AbsTime& b1, const AbsTime& b2)
    {
        return a1 <= b2 && a2 >= b1;
    }

    /// Whether [a1, a2] lies within [b1, b2].
    static constexpr bool isSubRange(const AbsTime& a1, const AbsTime& a2, const AbsTime& b1, const AbsTime& b2)
    {
        return a1 >= b1 && a2 <= b2;
    }
};

inline constexpr AbsTime AbsTime::max{largest()};
inline constexpr AbsTime AbsTime::min{smallest()};

} // namespace qz::kel
