#pragma once

#include "common/ScopeExit.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/Utf8.h"
#include "qz/kel/osdep/CodeSet.h"
#include "qz/kel/string/Lengths.h"

// StringBase: the members that take units of the other width. Only StringBase.cpp includes this.
namespace qz::kel {
namespace detail {

// A codec goes both ways between bytes and wide units. `bound` is the most units that `convert` can write.

struct CodeSetCodec {
    const char* name;

    std::size_t bound(const char* first, const char* last) const
    {
        return osdep::GetAnsiToWideRequiredBufferLength(first, last, name);
    }
    std::size_t bound(const wchar_t* first, const wchar_t* last) const
    {
        return osdep::GetWideToAnsiRequiredBufferLength(first, last, name);
    }
    std::size_t convert(const char* first, const char* last, wchar_t* out, wchar_t* outEnd) const
    {
        return osdep::AnsiToWideNoAlloc(first, last, name, out, outEnd);
    }
    std::size_t convert(const wchar_t* first, const wchar_t* last, char* out, char* outEnd) const
    {
        return osdep::WideToAnsiNoAlloc(first, last, name, out, outEnd);
    }
};

struct Utf8Codec {
    using Byte = unsigned char;

    std::size_t bound(const Byte* first, const Byte* last) const { return GetUtf8StringLength(first, last); }
    std::size_t bound(const wchar_t* first, const wchar_t* last) const { return GetUtf8EncodingBytes(first, last); }
    std::size_t convert(const Byte* first, const Byte* last, wchar_t* out, wchar_t* outEnd) const
    {
        return Utf8ToWide(first, last, out, outEnd);
    }
    std::size_t convert(const wchar_t* first, const wchar_t* last, Byte* out, Byte* outEnd) const
    {
        return WideToUtf8(first, last, out, outEnd);
    }
};

inline constexpr CodeSetCodec kAsciiCodec{osdep::kAsciiCodeSet};

/// The codec between a string's own units and those of the other width.
template <class String>
constexpr CodeSetCodec kCodecOf{osdep::kLocaleCodeSet};
template <>
inline constexpr CodeSetCodec kCodecOf<AsciiString> = kAsciiCodec;
template <>
inline constexpr Utf8Codec kCodecOf<Utf8String>{};

template <class Codec, class Unit>
std::uint32_t ConversionBound(Codec codec, const Unit* units, std::uint32_t count)
{
    return units ? NumericCast<std::uint32_t>(codec.bound(units, units + count)) : 0;
}

/// Converts into `bound` units appended to the target, and drops those that the codec did not fill.
template <class String, class Codec, class Unit>
void AppendConverted(String& target, Codec codec, const Unit* units, std::uint32_t count, std::uint32_t bound)
{
    if (bound == 0)
        return;
    std::uint32_t length = target.size();
    target.append(bound, 0);
    const ScopeExit trim([&] { target.resize(length, 0, BufferStrategy::kKeep); });
    length += static_cast<std::uint32_t>(codec.convert(units, units + count, target.begin() + length, target.end()));
}

/// A new string whose capacity is the codec's bound.
template <class String, class Codec, class Unit>
String Converted(Codec codec, const Unit* units, std::uint32_t count)
{
    const std::uint32_t bound = ConversionBound(codec, units, count);
    String result;
    result.reserve(bound);
    AppendConverted(result, codec, units, count, bound);
    return result;
}

} // namespace detail

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const D* text) : StringBase(text, detail::TextLength(text))
{
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const D* first, const D* last) : StringBase(first, detail::RangeLength(first, last))
{
}

template <class C, class D, class E>
StringBase<C, D, E>::StringBase(const D* units, size_type count)
    : StringBase(detail::Converted<StringBase>(detail::kCodecOf<StringBase>, units, count))
{
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const Partner& other, size_type pos, size_type count) -> StringBase&
{
    count = detail::ClampedCount(other, pos, count);
    return append(other.c_str() + pos, count);
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const D* text) -> StringBase&
{
    return append(text, detail::TextLength(text));
}

template <class C, class D, class E>
auto StringBase<C, D, E>::append(const D* units, size_type count) -> StringBase&
{
    constexpr auto kCodec = detail::kCodecOf<StringBase>;
    detail::AppendConverted(*this, kCodec, units, count, detail::ConversionBound(kCodec, units, count));
    return *this;
}

} // namespace qz::kel
