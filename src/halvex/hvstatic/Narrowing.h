#pragma once

#include "common/Saturate.h"
#include "halvex/hvstatic/VarDataKind.h"

#include <concepts>
#include <cstdint>

/// Cuts a number toward zero to a working integer and keeps the low bits of that, so that -1 gives all ones in an
/// unsigned type. The working integer has 32 bits where that holds every `Integer`, else 64. A number beyond it counts
/// as its nearest bound, and a NaN as 0.
template <std::integral Integer>
Integer TruncateTo(double number) noexcept
{
    if constexpr (sizeof(Integer) < sizeof(std::int32_t) || std::same_as<Integer, std::int32_t>)
        return static_cast<Integer>(qz::SaturatingCast<std::int32_t>(number));
    else if (std::same_as<Integer, std::uint64_t> && number > 0)
        return static_cast<Integer>(qz::SaturatingCast<std::uint64_t>(number));
    else
        return static_cast<Integer>(qz::SaturatingCast<std::int64_t>(number));
}

/// Calls `visit` with the number as the type that the subtype stands for; a bit array is a std::uint32_t. False,
/// without a call, for a subtype that stands for nothing.
template <class Visitor>
bool VisitAsSubtype(double number, VarDataSubtype subtype, Visitor visit)
{
    switch (subtype) {
    case kVarDataDouble:
        visit(number);
        return true;
    case kVarDataInt8:
        visit(TruncateTo<std::int8_t>(number));
        return true;
    case kVarDataInt16:
        visit(TruncateTo<std::int16_t>(number));
        return true;
    case kVarDataInt32:
        visit(TruncateTo<std::int32_t>(number));
        return true;
    case kVarDataUInt8:
        visit(TruncateTo<std::uint8_t>(number));
        return true;
    case kVarDataUInt16:
        visit(TruncateTo<std::uint16_t>(number));
        return true;
    case kVarDataUInt32:
    case kVarDataBitArray:
        visit(TruncateTo<std::uint32_t>(number));
        return true;
    case kVarDataFloat:
        visit(static_cast<float>(number));
        return true;
    }
    return false;
}
