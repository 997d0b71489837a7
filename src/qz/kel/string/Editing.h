#pragma once

#include "qz/kel/SafeInteger.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/string/Lengths.h"

#include <algorithm>
#include <cstring>

// StringBase: the members that change or extract units of its own type. Only StringBase.cpp includes this.
namespace qz::kel {
namespace detail {

/// The ranges may overlap, and either pointer may be null if `count` is 0.
template <class Unit>
void MoveUnits(Unit* target, const Unit* source, std::uint32_t count) noexcept
{
    if (count != 0)
        std::memmove(target, source, count * sizeof(Unit));
}

} // namespace detail

template <class C, class D, class E>
auto StringBase<C, D, E>::operator=(const C* text) -> StringBase&
{
    return assign(text, detail::TextLength(text));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::assign(const C* units, size_type count) -> StringBase&
{
    if (units == m_start && count == size())
        return *this;
    if (!units)
        count = 0;
    if (count > capacity())
        return *this = StringBase(units, count);
    detail::MoveUnits(m_start, units, count);
    setLengthAndFit(count);
    return *this;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const StringBase& other, size_type pos, size_type count) -> StringBase&
{
    count = detail::ClampedCount(other, pos, count);
    return append(other.c_str() + pos, count);
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const C* text) -> StringBase&
{
    return append(text, detail::TextLength(text));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const C* units, size_type count) -> StringBase&
{
    if (!units)
        return *this;
    if (contains(units)) {
        // Growing may move the source along with the buffer.
        const auto offset = units - m_start;
        makeRoomToAppend(count);
        units = m_start + offset;
    } else {
        makeRoomToAppend(count);
    }
    detail::MoveUnits(m_end, units, count);
    setLength(size() + count);
    return *this;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(size_type count, C unit) -> StringBase&
{
    makeRoomToAppend(count);
    std::fill_n(m_end, count, unit);
    setLength(size() + count);
    return *this;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::substr(size_type pos, size_type count) const -> StringBase
{
    const size_type available = detail::ClampedCount(*this, pos, count);
    if (count != npos && count > npos - pos)
        Throw(exception::OutOfRange());
    return StringBase(c_str() + pos, available);
}

template <class C, class D, class E>
auto StringBase<C, D, E>::copy(C* target, size_type count, size_type pos) const -> size_type
{
    count = detail::ClampedCount(*this, pos, count);
    detail::MoveUnits(target, c_str() + pos, count);
    return count;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::erase(size_type pos, size_type count, BufferStrategy strategy) -> StringBase&
{
    count = detail::ClampedCount(*this, pos, count);
    const size_type newLength = size() - count;
    detail::MoveUnits(m_start + pos, m_start + pos + count, newLength - pos);
    if (strategy == BufferStrategy::kFit)
        setLengthAndFit(newLength);
    else
        setLength(newLength);
    return *this;
}

template <class C, class D, class E>
C* StringBase<C, D, E>::erase(C* first, C* last, BufferStrategy strategy)
{
    const size_type pos = detail::RangeLength(m_start, first);
    erase(pos, detail::RangeLength(first, last), strategy);
    return m_start + pos;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::replace(size_type pos, size_type count, const StringBase& source, size_type sourcePos,
                                  size_type sourceCount) -> StringBase&
{
    if (&source == this)
        return replace(pos, count, StringBase(source), sourcePos, sourceCount);

    const size_type removed = detail::ClampedCount(*this, pos, count);
    const size_type inserted = detail::ClampedCount(source, sourcePos, sourceCount);
    const size_type kept = size() - removed;
    if (inserted >= npos - kept)
        Throw(exception::BoundExceeded2("Resulting string too large"));

    reserve(kept + inserted);
    detail::MoveUnits(m_start + pos + inserted, m_start + pos + removed, kept - pos);
    detail::MoveUnits(m_start + pos, source.c_str() + sourcePos, inserted);
    if (inserted != removed)
        setLengthAndFit(kept + inserted);
    return *this;
}

template <class C, class D, class E>
void StringBase<C, D, E>::resize(size_type newLength, C fill, BufferStrategy strategy)
{
    if (newLength < size())
        erase(newLength, npos, strategy);
    else
        append(newLength - size(), fill);
}

} // namespace qz::kel
