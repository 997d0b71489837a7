#pragma once

#include "common/Bytes.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/Utf8.h"
#include "qz/kel/string/Lengths.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

// StringBase: the serialised forms. Only StringBase.cpp includes this.
namespace qz::kel {
namespace detail {

inline constexpr std::ptrdiff_t kCountFieldSize = sizeof(std::uint32_t);

/// The number of bytes that follow the count field.
template <class C, class D, class E>
std::size_t PayloadSize(const StringBase<C, D, E>& string)
{
    if constexpr (std::is_same_v<C, wchar_t>)
        return GetUtf8EncodingBytes(string.begin(), string.end());
    else
        return std::size_t{string.size()} + (std::is_same_v<C, char> ? 1 : 0);
}

} // namespace detail

template <class C, class D, class E>
auto StringBase<C, D, E>::serializationSize() const -> size_type
{
    return static_cast<size_type>(std::min<std::size_t>(detail::kCountFieldSize + detail::PayloadSize(*this), npos));
}

template <class C, class D, class E>
void StringBase<C, D, E>::serialize(unsigned char*& cursor, const unsigned char* limit) const
{
    const size_type formSize = NumericCast<size_type>(detail::kCountFieldSize + detail::PayloadSize(*this));
    if (limit - cursor < std::ptrdiff_t{formSize})
        Throw(exception::BufferOverflow());

    const auto count = static_cast<std::uint32_t>(formSize - detail::kCountFieldSize);
    unsigned char* payload = cursor + detail::kCountFieldSize;
    StoreLE(cursor, count);
    if constexpr (std::is_same_v<C, wchar_t>)
        WideToUtf8(begin(), end(), payload, payload + count);
    else
        std::copy_n(c_str(), count, payload);
    cursor += formSize;
}

template <class C, class D, class E>
void StringBase<C, D, E>::deserialize(const unsigned char*& cursor, const unsigned char* limit)
{
    if (limit - cursor < detail::kCountFieldSize)
        Throw(exception::DeserializationError());
    const auto count = LoadLE<std::uint32_t>(cursor);
    const unsigned char* payload = cursor + detail::kCountFieldSize;
    if (limit - payload < std::ptrdiff_t{count})
        Throw(exception::DeserializationError());

    if constexpr (std::is_same_v<C, wchar_t>) {
        const auto newLength = NumericCast<size_type>(GetUtf8StringLength(payload, payload + count));
        reserve(newLength);
        Utf8ToWide(payload, payload + count, m_start, m_start + newLength);
        setLengthAndFit(newLength);
    } else if constexpr (std::is_same_v<C, char>) {
        if (count == 0 || payload[count - 1] != 0)
            Throw(exception::DeserializationError());
        assign(reinterpret_cast<const char*>(payload), count - 1);
    } else {
        assign(payload, count);
    }
    cursor = payload + count;
}

} // namespace qz::kel
