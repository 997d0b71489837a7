#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/StringCompare.h"
#include "qz/kel/string/Lengths.h"

#include <type_traits>

// StringBase: searches and comparisons. Only StringBase.cpp includes this.
namespace qz::kel {
namespace detail {

/// Every position in a string fits 32 bits, and the standard npos narrows to ours.
constexpr std::uint32_t Position(std::size_t found) noexcept
{
    return static_cast<std::uint32_t>(found);
}

template <class Unit, class... Rest>
int CompareIgnoringCase(const Unit* first, Rest... rest)
{
    if constexpr (std::is_same_v<Unit, unsigned char>)
        return osdep::Utf8StringCaseInsensitiveCompare(first, rest...);
    else
        return osdep::StringCaseCompare(first, rest...);
}

template <class Unit, class... Rest>
int CompareExactly(const Unit* first, Rest... rest)
{
    if constexpr (std::is_same_v<Unit, unsigned char>)
        return osdep::Utf8StringExactCompare(first, rest...);
    else
        return osdep::StringExactCompare(first, rest...);
}

} // namespace detail

template <class C, class D, class E>
auto StringBase<C, D, E>::find(C unit, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find(static_cast<typename View::value_type>(unit), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find(const StringBase& text, size_type pos) const noexcept -> size_type
{
    return pos < size() ? detail::Position(view().find(text.view(), pos)) : npos;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::rfind(C unit, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().rfind(static_cast<typename View::value_type>(unit), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::rfind(const StringBase& text, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().rfind(text.view(), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find_first_of(const StringBase& set, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find_first_of(set.view(), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find_first_not_of(const StringBase& set, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find_first_not_of(set.view(), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find_last_of(const StringBase& set, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find_last_of(set.view(), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find_last_not_of(const StringBase& set, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find_last_not_of(set.view(), pos));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::find_last_not_of(C unit, size_type pos) const noexcept -> size_type
{
    return detail::Position(view().find_last_not_of(static_cast<typename View::value_type>(unit), pos));
}

template <class C, class D, class E>
int StringBase<C, D, E>::compare(const StringBase& other) const
{
    return detail::CompareIgnoringCase(begin(), end(), other.begin(), other.end());
}

template <class C, class D, class E>
int StringBase<C, D, E>::compare(const C* text) const
{
    return detail::CompareIgnoringCase(c_str(), text);
}

template <class C, class D, class E>
int StringBase<C, D, E>::compare(size_type pos, size_type count, const C* text, size_type textLength) const
{
    count = detail::ClampedCount(*this, pos, count);
    if (textLength == npos || !text)
        textLength = detail::TextLength(text);
    return detail::CompareIgnoringCase(begin() + pos, begin() + pos + count, text, text + textLength);
}

template <class C, class D, class E>
int StringBase<C, D, E>::exactCompare(const StringBase& other) const
{
    return detail::CompareExactly(begin(), end(), other.begin(), other.end());
}

template <class C, class D, class E>
int StringBase<C, D, E>::exactCompare(const C* text) const
{
    return detail::CompareExactly(c_str(), text);
}

} // namespace qz::kel
