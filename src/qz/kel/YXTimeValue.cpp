#include "qz/kel/YXTimeValue.h"

void tYXTimeValue::_RoundAndCheckFit(tRoundMethod method, const FixedPoint& max, const FixedPoint& min,
                                     FixedPoint& value, std::int32_t& status) noexcept
{
    const auto fail = [&status](std::int32_t code) {
        if (status >= 0)
            status = code;
    };

    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    const bool wasNegative = value.isNegative();
    const Bits whole = value.magnitude() >> 64;
    const auto cut = static_cast<std::uint64_t>(value.magnitude());

    bool awayFromZero = false;
    switch (method) {
    case kRoundToNearestEven:
        awayFromZero = cut > kHalf || (cut == kHalf && whole % 2 != 0);
        break;
    case kRoundTowardZero:
        break;
    case kRoundUp:
        awayFromZero = cut != 0 && !wasNegative;
        break;
    case kRoundDown:
        awayFromZero = cut != 0 && wasNegative;
        break;
    default:
        fail(kStatusBadRoundMethod);
    }

    const Bits rounded = (awayFromZero ? whole + 1 : whole) << 64;
    value = fromBits(wasNegative ? -rounded : rounded);

    const bool signChanged = method != kRoundTowardZero && value.isNegative() != wasNegative;
    if (signChanged || value > max || value < min)
        fail(kStatusDoesNotFit);
}
