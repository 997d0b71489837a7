#pragma once

#include "qz/kel/NumericCast.h"

#include <concepts>
#include <cstdint>

namespace qz::kel {

/// A size or count whose arithmetic throws OutOfRange where it would wrap. It is built from any integer that it can
/// hold, and reads back as a plain `T`.
template <std::unsigned_integral T>
class SafeInteger {
public:
    constexpr SafeInteger() noexcept = default;

    template <std::integral U>
    constexpr SafeInteger(U value) : m_value(NumericCast<T>(value))
    {
    }

    constexpr operator T() const noexcept { return m_value; }

    constexpr SafeInteger& operator+=(SafeInteger other) { return *this = *this + other; }
    constexpr SafeInteger& operator*=(SafeInteger other) { return *this = *this * other; }
    constexpr SafeInteger doubled() const { return *this + *this; }

    // The operand is a template so that a plain integer picks these over the built-in, unchecked operators.
    template <std::convertible_to<T> U>
    constexpr SafeInteger operator+(U other) const
    {
        T sum = 0;
        if (__builtin_add_overflow(m_value, SafeInteger(other).m_value, &sum))
            Throw(exception::OutOfRange());
        return sum;
    }

    template <std::convertible_to<T> U>
    constexpr SafeInteger operator*(U other) const
    {
        T product = 0;
        if (__builtin_mul_overflow(m_value, SafeInteger(other).m_value, &product))
            Throw(exception::OutOfRange());
        return product;
    }

    template <std::integral U>
    friend constexpr SafeInteger operator+(U left, SafeInteger right)
    {
        return right + left;
    }

    template <std::integral U>
    friend constexpr SafeInteger operator*(U left, SafeInteger right)
    {
        return right * left;
    }

private:
    T m_value = 0;
};

/// The type in which the base library computes its lengths and byte sizes.
using SafeUInt32 = SafeInteger<std::uint32_t>;

} // namespace qz::kel
