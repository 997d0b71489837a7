#pragma once

#include <atomic>
#include <compare>
#include <cstdint>

namespace qz::kel::osdep {

/// A counter that threads share. Every operation is lock-free and sequentially consistent.
class AtomicInt {
public:
    constexpr explicit AtomicInt(std::int32_t initial = 0) noexcept : m_value(initial) {}

    /// Both give the new value.
    std::int32_t increment() noexcept { return ++m_value; }
    std::int32_t decrement() noexcept { return --m_value; }

    std::int32_t getCount() const noexcept { return m_value; }
    void replace(std::int32_t value) noexcept { m_value = value; }

    /// Gives the value that was replaced.
    std::int32_t replaceAndReturn(std::int32_t value) noexcept { return m_value.exchange(value); }

    /// Stores `exchange` if the value is `comparand`, and gives the value that it found.
    std::int32_t compareExchange(std::int32_t comparand, std::int32_t exchange) noexcept
    {
        m_value.compare_exchange_strong(comparand, exchange);
        return comparand;
    }

    bool operator==(std::int32_t value) const noexcept { return getCount() == value; }
    std::strong_ordering operator<=>(std::int32_t value) const noexcept { return getCount() <=> value; }

private:
    std::atomic<std::int32_t> m_value;
};

} // namespace qz::kel::osdep
