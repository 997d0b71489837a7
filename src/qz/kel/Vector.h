#pragma once

#include "qz/kel/DLLAlloc.h"
#include "qz/kel/SafeInteger.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

namespace qz::kel {

/// The base library's growable array. Its storage comes from DLLMalloc and never exceeds 32 bits of bytes: asking for
/// more throws OutOfRange. An operation that throws leaves the vector as it was. One thread uses it at a time.
template <class T>
class Vector {
public:
    using value_type = T;
    using size_type = std::uint32_t;
    using iterator = T*;
    using const_iterator = const T*;

    /// One block, and the elements that have been built in it.
    struct Impl {
        T* begin = nullptr;
        T* end = nullptr;
        T* capacityEnd = nullptr;

        Impl() = default;

        /// Room for exactly `count` elements.
        explicit Impl(SafeUInt32 count)
        {
            if (count == 0U)
                return;
            begin = end = static_cast<T*>(DLLMalloc(count * sizeof(T)));
            capacityEnd = begin + static_cast<size_type>(count);
        }

        Impl(Impl&& other) noexcept { swap(other); }

        ~Impl()
        {
            std::destroy(begin, end);
            DLLFree(begin);
        }

        void swap(Impl& other) noexcept
        {
            std::swap(begin, other.begin);
            std::swap(end, other.end);
            std::swap(capacityEnd, other.capacityEnd);
        }
    };

    Vector() = default;
    explicit Vector(size_type count, const T& value = T()) { resize(count, value); }
    Vector(std::initializer_list<T> values) : m_impl(copyOf(values, values.size())) {}
    Vector(const Vector& other) : m_impl(copyOf(other, other.size())) {}
    Vector(Vector&&) noexcept = default;

    Vector& operator=(Vector other) noexcept
    {
        swap(other);
        return *this;
    }

    size_type size() const noexcept { return static_cast<size_type>(m_impl.end - m_impl.begin); }
    size_type capacity() const noexcept { return static_cast<size_type>(m_impl.capacityEnd - m_impl.begin); }
    bool empty() const noexcept { return m_impl.begin == m_impl.end; }

    T* data() noexcept { return m_impl.begin; }
    const T* data() const noexcept { return m_impl.begin; }
    iterator begin() noexcept { return m_impl.begin; }
    const_iterator begin() const noexcept { return m_impl.begin; }
    iterator end() noexcept { return m_impl.end; }
    const_iterator end() const noexcept { return m_impl.end; }

    /// The index is below the size.
    T& operator[](size_type index) noexcept { return m_impl.begin[index]; }
    const T& operator[](size_type index) const noexcept { return m_impl.begin[index]; }

    bool operator==(const Vector& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

    /// The value may be one of the vector's own. A full vector grows to twice its size and one.
    void push_back(T value)
    {
        if (m_impl.end == m_impl.capacityEnd) {
            constexpr size_type kTooLargeToDouble = 0x80000000;
            const SafeUInt32 count = size();
            reserve((size() < kTooLargeToDouble ? count.doubled() : count) + 1U);
        }
        std::construct_at(m_impl.end, std::move(value));
        ++m_impl.end;
    }

    /// Shrinking keeps the storage. Growing always takes new storage, for exactly `count` elements.
    void resize(size_type count, const T& value = T())
    {
        if (count <= size()) {
            truncate(count);
            return;
        }
        Impl grown = copyOf(*this, count);
        grown.end = std::uninitialized_fill_n(grown.end, count - size(), value);
        m_impl.swap(grown);
    }

    /// Takes storage for exactly `count` elements, unless there is already that much.
    void reserve(size_type count)
    {
        if (count <= capacity())
            return;
        Impl grown(count);
        for (T& element : *this) {
            std::construct_at(grown.end, std::move_if_noexcept(element));
            ++grown.end;
        }
        m_impl.swap(grown);
    }

    void clear() noexcept { truncate(0); }
    void swap(Vector& other) noexcept { m_impl.swap(other.m_impl); }

private:
    template <class Range>
    static Impl copyOf(const Range& elements, SafeUInt32 room)
    {
        Impl copy(room);
        if (copy.begin)
            copy.end = std::uninitialized_copy(elements.begin(), elements.end(), copy.begin);
        return copy;
    }

    void truncate(size_type count) noexcept
    {
        std::destroy(begin() + count, end());
        m_impl.end = begin() + count;
    }

    Impl m_impl;
};

} // namespace qz::kel
