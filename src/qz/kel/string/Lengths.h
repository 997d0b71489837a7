#pragma once

#include "qz/kel/NumericCast.h"
#include "qz/kel/exception/MessageExceptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

// How the strings measure their arguments.
namespace qz::kel::detail {

/// The length of a terminated text; 0 for null.
template <class Unit>
std::uint32_t TextLength(const Unit* text)
{
    if (!text)
        return 0;
    if constexpr (sizeof(Unit) == 1)
        return NumericCast<std::uint32_t>(std::strlen(reinterpret_cast<const char*>(text)));
    else
        return NumericCast<std::uint32_t>(std::wcslen(text));
}

template <class Unit>
std::uint32_t RangeLength(const Unit* first, const Unit* last)
{
    return NumericCast<std::uint32_t>(last - first);
}

/// How many of `count` units there are from `pos` on. Throws OutOfRange2 if `pos` lies past the end.
template <class String>
std::uint32_t ClampedCount(const String& string, std::uint32_t pos, std::uint32_t count)
{
    if (pos > string.size())
        Throw(exception::OutOfRange2("String offset out of range"));
    return std::min(count, string.size() - pos);
}

} // namespace qz::kel::detail
