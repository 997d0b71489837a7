#include "halvex/hvstatic/TimeScales.h"

#include "halvex/hvstatic/Narrowing.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

constexpr std::uint64_t kNanosecsPerTick = 100;
constexpr std::uint64_t kNanosecsPerSecond = 1'000'000'000;
constexpr std::uint64_t kSecondsPerDay = 86'400;
constexpr std::uint64_t kNanosecsPerDay = kSecondsPerDay * kNanosecsPerSecond;

/// From 1601-01-01 to 1899-12-30.
constexpr std::uint64_t kTicksBeforeTime64 = 109'205 * (kNanosecsPerDay / kNanosecsPerTick);
/// From 1899-12-30 to 1904-01-01.
constexpr Time64 kAbsTimeEpoch = 1462 * kNanosecsPerDay;

} // namespace

double NanosecsToDays(Time64 time) noexcept
{
    // The bits that a double cannot hold are dropped, where the conversion itself would round them to nearest.
    const int excess = std::max(0, static_cast<int>(std::bit_width(time)) - std::numeric_limits<double>::digits);
    return static_cast<double>(time >> excess << excess) / kNanosecsPerDay;
}

Time64 DaysToNanosecs(double days) noexcept
{
    return TruncateTo<Time64>(days * kNanosecsPerDay);
}

HVTIME Time64ToHVTIME(Time64 time) noexcept
{
    return static_cast<HVTIME>(time / kNanosecsPerTick + kTicksBeforeTime64);
}

Time64 HVTIMEToTime64(HVTIME ticks) noexcept
{
    return (static_cast<std::uint64_t>(ticks) - kTicksBeforeTime64) * kNanosecsPerTick;
}

HVTIME Time64ToFILETIME(Time64 time) noexcept
{
    return Time64ToHVTIME(time);
}

Time64 FILETIMEToTime64(_FILETIME ticks) noexcept
{
    return HVTIMEToTime64(std::bit_cast<HVTIME>(ticks));
}

HVTIME DaysToHVTIME(double days) noexcept
{
    return Time64ToHVTIME(DaysToNanosecs(days));
}

double HVTIMEToDays(HVTIME ticks) noexcept
{
    return NanosecsToDays(HVTIMEToTime64(ticks));
}

qz::kel::AbsTime Time64ToAbsTime(Time64 time) noexcept
{
    return qz::kel::AbsTime(Time64ToRelTime(time) - Time64ToRelTime(kAbsTimeEpoch));
}

qz::kel::RelTime Time64ToRelTime(Time64 time) noexcept
{
    return qz::kel::RelTime(tYXTimeValue::fromBits((tYXTimeValue::Bits{time} << 64) / kNanosecsPerSecond));
}
