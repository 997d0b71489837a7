#pragma once

#include "qz/kel/DLLAlloc.h"
#include "qz/kel/SafeInteger.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/string/Lengths.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

// StringBase: construction and the buffer. Only StringBase.cpp includes this.
namespace qz::kel {

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const C* text) : StringBase(text, detail::TextLength(text))
{
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const C* first, const C* last) : StringBase(first, detail::RangeLength(first, last))
{
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const C* units, size_type count) : StringBase()
{
    reserve(count);
    append(units, count);
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(size_type count, C unit) : StringBase()
{
    reserve(count);
    append(count, unit);
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const StringBase& other) : StringBase(other.c_str(), other.size())
{
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const StringBase& other, size_type pos, size_type count) : StringBase()
{
    reserve(detail::ClampedCount(other, pos, count));
    append(other, pos, count);
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const StringBase& front, const StringBase& back) : StringBase()
{
    reserve(SafeUInt32(front.size()) + back.size());
    append(front).append(back);
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(View text)
    : StringBase(reinterpret_cast<const C*>(text.data()), NumericCast<size_type>(text.size()))
{
}

template <class C, class D, class E>
void StringBase<C, D, E>::freeString() noexcept
{
    if (capacity() != 0)
        DLLFree(m_start);
    m_start = m_end = m_capacityEnd = nullptr;
}

template <class C, class D, class E>
auto StringBase<C, D, E>::operator=(StringBase&& other) noexcept -> StringBase&
{
    StringBase(std::move(other)).swap(*this);
    return *this;
}

template <class C, class D, class E>
void StringBase<C, D, E>::swap(StringBase& other) noexcept
{
    std::swap(m_start, other.m_start);
    std::swap(m_end, other.m_end);
    std::swap(m_capacityEnd, other.m_capacityEnd);
}

template <class C, class D, class E>
void StringBase<C, D, E>::reserve(size_type minimum)
{
    if (capacity() < minimum && !tryReallocate(minimum))
        throw std::bad_alloc();
}

template <class C, class D, class E>
bool StringBase<C, D, E>::contains(const C* position) const noexcept
{
    return std::less_equal<const C*>()(m_start, position) && std::less_equal<const C*>()(position, m_end);
}

template <class C, class D, class E>
void StringBase<C, D, E>::setLength(size_type newLength) noexcept
{
    m_end = m_start + newLength;
    if (capacity() != 0)
        *m_end = 0;
}

/// Gives the buffer exactly this capacity, keeping as much of the content as fits. If the memory is not to be had,
/// returns false and changes nothing.
template <class C, class D, class E>
bool StringBase<C, D, E>::tryReallocate(size_type newCapacity)
{
    if (newCapacity == 0) {
        StringBase().swap(*this);
        return true;
    }
    const size_type kept = std::min(size(), newCapacity);
    const size_type bytes = (SafeUInt32(newCapacity) + 1) * sizeof(C);
    void* block = DLLReallocNoThrow(capacity() != 0 ? m_start : nullptr, bytes);
    if (!block)
        return false;
    m_start = static_cast<C*>(block);
    m_capacityEnd = m_start + newCapacity;
    setLength(kept);
    return true;
}

/// Sets the length once the content is in place, and gives back a buffer that is more than twice as large.
template <class C, class D, class E>
void StringBase<C, D, E>::setLengthAndFit(size_type newLength)
{
    setLength(newLength);
    if (capacity() > std::uint64_t{2} * newLength)
        tryReallocate(newLength);
}

template <class C, class D, class E>
void StringBase<C, D, E>::makeRoomToAppend(size_type count)
{
    constexpr size_type kLargestCapacity = npos / sizeof(C) - 1;

    const size_type needed = SafeUInt32(size()) + count;
    if (needed > capacity() && needed <= kLargestCapacity / 2)
        tryReallocate(2 * needed);
    reserve(needed);
}

} // namespace qz::kel
