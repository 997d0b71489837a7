#pragma once

#include "marvane/FlexData.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

// How a stored number reads as another type. Callers rely on every row of this, the odd ones included.

/// Calls the function with a zero of the C++ type of an integer or real; DISP_E_TYPEMISMATCH for any other type.
template <class Visitor>
HRESULT VisitNumberType(FLEXTYPE type, Visitor visit)
{
    switch (type) {
    case kFD_I1:
        return visit(std::int8_t{});
    case kFD_UI1:
        return visit(std::uint8_t{});
    case kFD_I2:
        return visit(std::int16_t{});
    case kFD_UI2:
        return visit(std::uint16_t{});
    case kFD_I4:
        return visit(std::int32_t{});
    case kFD_UI4:
        return visit(std::uint32_t{});
    case kFD_I8:
        return visit(std::int64_t{});
    case kFD_UI8:
        return visit(std::uint64_t{});
    case kFD_R4:
        return visit(float{});
    case kFD_R8:
        return visit(double{});
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Each conversion stores a result, and tells whether the number counts as fitting.

/// Single precision is reached by way of double.
template <class From, std::floating_point To>
bool ConvertNumber(From from, To& to) noexcept
{
    to = static_cast<To>(static_cast<double>(from));
    return true;
}

template <std::integral From, std::integral To>
bool ConvertNumber(From from, To& to) noexcept
{
    to = static_cast<To>(from);
    if constexpr (sizeof(From) < sizeof(To))
        return true; // Even a negative number that becomes unsigned.
    else if constexpr (sizeof(To) == sizeof(std::int64_t))
        return std::is_same_v<From, To>; // Between the two widest types nothing fits, whatever its value.
    else
        return std::in_range<To>(from);
}

/// Cuts a real toward zero. A NaN, and one that does not fit, give the least value.
template <std::signed_integral To>
To TruncateReal(double real) noexcept
{
    constexpr To kLeast = std::numeric_limits<To>::min();
    return real >= static_cast<double>(kLeast) && real < -static_cast<double>(kLeast) ? static_cast<To>(real) : kLeast;
}

template <std::floating_point From, std::integral To>
bool ConvertNumber(From from, To& to) noexcept
{
    using Limits = std::numeric_limits<To>;
    constexpr bool kWide = sizeof(To) == sizeof(std::int64_t);
    constexpr bool kReachesUnsigned = kWide && (std::is_unsigned_v<To> || std::is_same_v<From, double>);
    const double real = from;

    if constexpr (std::is_same_v<To, std::int32_t>)
        to = TruncateReal<To>(real);
    else if (kReachesUnsigned && real >= 0x1p63)
        to = real < 0x1p64 ? static_cast<To>(static_cast<std::uint64_t>(real)) : 0;
    else
        to = static_cast<To>(TruncateReal<std::int64_t>(real));

    // The largest value of a wide type rounds up as a real, to the first one that does not fit.
    constexpr auto kTop = static_cast<double>(Limits::max());
    return real >= static_cast<double>(Limits::min()) && (kWide ? real < kTop : real <= kTop);
}
