#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qz::kel {

/// Cuts a copy of a string into tokens at every character of a delimiter set. `T` is one of the library's strings.
template <class T>
class Tokenizer {
public:
    /// With `returnEmpty`, n delimiters always make n + 1 tokens. Without it, no token is empty.
    Tokenizer(T text, T delimiters, bool returnEmpty = false)
        : m_text(std::move(text)), m_delimiters(std::move(delimiters)), m_returnEmpty(returnEmpty)
    {
        skipEmptyTokens();
    }

    virtual ~Tokenizer() = default;

    bool hasMoreTokens() const noexcept
    {
        return m_returnEmpty ? m_position <= m_text.size() : m_position < m_text.size();
    }

    /// Gives the empty string once no token is left.
    T getNextToken()
    {
        if (!hasMoreTokens())
            return T();
        const std::uint32_t end = std::min(m_text.find_first_of(m_delimiters, m_position), m_text.size());
        T token(m_text.begin() + m_position, m_text.begin() + end);
        m_position = end + 1;
        skipEmptyTokens();
        return token;
    }

private:
    void skipEmptyTokens() noexcept
    {
        while (!m_returnEmpty && m_position < m_text.size() && m_delimiters.find(m_text[m_position]) != T::npos)
            ++m_position;
    }

    T m_text;
    T m_delimiters;
    std::uint32_t m_position = 0;
    bool m_returnEmpty;
};

} // namespace qz::kel
