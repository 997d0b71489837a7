#include "qz/kel/AbsTime.h"

#include <limits>

namespace qz::kel {
namespace {

bool isAlmostOne(double fraction)
{
    return 1.0 - fraction <= std::numeric_limits<double>::epsilon();
}

} // namespace

std::int64_t AbsTime::getSecondsImpl() const noexcept
{
    return isNegative() && fraction != 0 ? seconds + 1 : seconds;
}

double AbsTime::getFractionImpl() const noexcept
{
    return static_cast<double>(static_cast<std::uint32_t>(fraction) * scale0 + (fraction >> 32) * scale32);
}

std::int64_t AbsTime::getSeconds() const noexcept
{
    return isAlmostOne(getFractionImpl()) && seconds != max.seconds ? seconds + 1 : getSecondsImpl();
}

double AbsTime::getFraction() const noexcept
{
    const double part = getFractionImpl();
    return isAlmostOne(part) ? 0.0 : part;
}

} // namespace qz::kel
