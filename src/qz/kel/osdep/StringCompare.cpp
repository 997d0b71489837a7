#include "qz/kel/osdep/StringCompare.h"

#include "qz/kel/NumericCast.h"
#include "qz/kel/Utf8.h"
#include "qz/kel/osdep/CharacterAttributes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace qz::kel::osdep {
namespace {

struct ExactOrder {
    int operator()(char a, char b) const noexcept
    {
        return static_cast<unsigned char>(a) - static_cast<unsigned char>(b);
    }

    // Not a difference, which could overflow.
    int operator()(wchar_t a, wchar_t b) const noexcept { return (a > b) - (a < b); }
};

struct CaselessOrder {
    int operator()(char a, char b) const noexcept { return a == b ? 0 : upper(a) - upper(b); }
    int operator()(wchar_t a, wchar_t b) const noexcept { return a == b ? 0 : ExactOrder()(upper(a), upper(b)); }

    static int upper(char unit) noexcept
    {
        const auto value = static_cast<signed char>(unit);
        return value < 0 ? value : std::toupper(value);
    }

    static wchar_t upper(wchar_t unit) noexcept
    {
        return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(unit)));
    }
};

template <class Unit>
const Unit* OrEmpty(const Unit* text) noexcept
{
    static constexpr Unit kEmpty = 0;
    return text ? text : &kEmpty;
}

template <class Unit>
int CompareTextsIgnoringCase(const Unit* a, const Unit* b) noexcept
{
    for (a = OrEmpty(a), b = OrEmpty(b);; ++a, ++b) {
        if (const int result = CaselessOrder()(*a, *b); result != 0 || *a == 0)
            return result;
    }
}

template <class Unit, class Order>
int CompareRanges(const Unit* a, const Unit* aEnd, const Unit* b, const Unit* bEnd, Order order) noexcept
{
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (const int result = order(*a, *b); result != 0)
            return result;
    }
    return static_cast<int>(std::clamp<std::ptrdiff_t>((aEnd - a) - (bEnd - b), INT_MIN, INT_MAX));
}

const unsigned char* EndOf(const unsigned char* text) noexcept
{
    return text ? text + std::strlen(reinterpret_cast<const char*>(text)) : nullptr;
}

} // namespace

int StringCaseCompare(const char* a, const char* b) noexcept
{
    return CompareTextsIgnoringCase(a, b);
}

int StringCaseCompare(const wchar_t* a, const wchar_t* b) noexcept
{
    return CompareTextsIgnoringCase(a, b);
}

int StringCaseCompare(const char* a, const char* aEnd, const char* b, const char* bEnd) noexcept
{
    return CompareRanges(a, aEnd, b, bEnd, CaselessOrder());
}

int StringCaseCompare(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) noexcept
{
    return CompareRanges(a, aEnd, b, bEnd, CaselessOrder());
}

int StringExactCompare(const char* a, const char* b) noexcept
{
    return std::strcmp(OrEmpty(a), OrEmpty(b));
}

int StringExactCompare(const wchar_t* a, const wchar_t* b) noexcept
{
    return std::wcscmp(OrEmpty(a), OrEmpty(b));
}

int StringExactCompare(const char* a, const char* aEnd, const char* b, const char* bEnd) noexcept
{
    return CompareRanges(a, aEnd, b, bEnd, ExactOrder());
}

int StringExactCompare(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) noexcept
{
    return CompareRanges(a, aEnd, b, bEnd, ExactOrder());
}

int Utf8StringExactCompare(const unsigned char* a, const unsigned char* b)
{
    return Utf8StringExactCompare(a, EndOf(a), b, EndOf(b));
}

int Utf8StringExactCompare(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                           const unsigned char* bEnd)
{
    return Utf8StringCompareInternal(a, aEnd, b, bEnd, false, nullptr);
}

int Utf8StringCaseInsensitiveCompare(const unsigned char* a, const unsigned char* b)
{
    return Utf8StringCaseInsensitiveCompare(a, EndOf(a), b, EndOf(b));
}

int Utf8StringCaseInsensitiveCompare(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                                     const unsigned char* bEnd)
{
    const CharacterAttributes<wchar_t> attributes;
    return Utf8StringCompareInternal(a, aEnd, b, bEnd, true, &attributes);
}

int Utf8StringCompareInternal(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                              const unsigned char* bEnd, bool caseInsensitive,
                              const CharacterAttributes<wchar_t>* attributes)
{
    const auto next = [&](const unsigned char*& position, const unsigned char* end) {
        wchar_t character = 0;
        position = ConvertNextUtf8Character(position, end, character);
        return caseInsensitive ? attributes->toUpper(character) : character;
    };
    while (a < aEnd && b < bEnd) {
        if (const int result = ExactOrder()(next(a, aEnd), next(b, bEnd)); result != 0)
            return result;
    }
    return NumericCast<int>((aEnd - a) - (bEnd - b));
}

} // namespace qz::kel::osdep
