#pragma once

#include "common/ScopeExit.h"

#include <cstddef>
#include <cstdint>

/// Keeps the stack, time and memory that a reader of outside bytes uses in proportion to those bytes. A format in
/// which one descriptor serves a whole array can otherwise claim billions of values that take no data.
class ReadBudget {
public:
    /// How many containers may lie inside one another.
    static constexpr std::uint32_t kMaxNesting = 256;

    /// `throwExceeded` throws the format's exception for damaged input.
    ReadBudget(std::size_t inputBytes, void (*throwExceeded)()) noexcept
        : m_values(kFreeValues + kValuesPerByte * inputBytes), m_throwExceeded(throwExceeded)
    {
    }

    /// To be called before that many values are made.
    void Spend(std::uint64_t values)
    {
        if (values > m_values)
            m_throwExceeded();
        m_values -= values;
    }

    /// Counts one level of nesting for as long as the result lives.
    auto Nest()
    {
        if (m_nesting == kMaxNesting)
            m_throwExceeded();
        ++m_nesting;
        return qz::ScopeExit([this] { --m_nesting; });
    }

private:
    static constexpr std::uint64_t kFreeValues = 65536;
    static constexpr std::uint64_t kValuesPerByte = 8;

    std::uint64_t m_values;
    std::uint32_t m_nesting = 0;
    void (*m_throwExceeded)();
};
