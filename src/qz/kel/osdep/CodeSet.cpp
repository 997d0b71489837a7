/*
 * Converts text between narrow code sets and wchar_t, with the one template Convert behind both
 * directions. The allocating functions size an array from the length of the input, let Convert
 * fill it and add a terminator, while the NoAlloc ones hand the caller's buffer straight to
 * Convert. Convert copies pure ASCII unit by unit where the code set allows it and leaves other
 * text to IConv.
 */
#include "qz/kel/osdep/CodeSet.h"

#include "qz/kel/SafeInteger.h"
#include "qz/kel/osdep/IConv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string_view>
#include <type_traits>

namespace qz::kel::osdep {
namespace {

// Matches a wchar_t of 32 bits in little-endian order. Naming the order keeps iconv from putting a
// byte order mark before the text.
constexpr char kWideCodeSet[] = "UTF-32LE";

template <class Unit>
bool IsAscii(Unit unit) noexcept
{
    // Without the cast a negative char would pass: as a signed char the byte 0xE9 is -23, which is
    // below 0x80.
    return static_cast<std::make_unsigned_t<Unit>>(unit) < 0x80;
}

// On entry outEnd marks the end of the room, on return the end of the text. The view must be of a
// terminated string, because data() is passed on without its length.
template <class From, class To>
std::size_t Convert(const From* begin, const From* end, std::string_view codeSet, To* out, To*& outEnd)
{
    if (codeSet == kCarbonCodeSet)
        codeSet = kLocaleCodeSet;

    // Opening a converter costs far more than converting the usual text, which is short and all ASCII.
    if ((codeSet == kLocaleCodeSet || codeSet == kAsciiCodeSet) && std::all_of(begin, end, IsAscii<From>))
        outEnd = std::copy_n(begin, std::min(end - begin, outEnd - out), out);
    else if constexpr (std::is_same_v<To, wchar_t>)
        IConv(begin, end, codeSet.data(), out, outEnd, kWideCodeSet);
    else
        IConv(begin, end, kWideCodeSet, out, outEnd, codeSet.data());
    return static_cast<std::size_t>(outEnd - out);
}

template <class From, class To>
void ConvertToNewArray(const From* begin, const From* end, const char* codeSet, SafeInteger<std::size_t> capacity,
                       To*& out, To*& outEnd)
{
    auto array = std::make_unique_for_overwrite<To[]>(capacity + 1);
    // This end leaves out the extra unit, so the terminator fits even when the text fills the
    // whole capacity.
    To* arrayEnd = array.get() + static_cast<std::size_t>(capacity);
    // An empty range has capacity 0, so arrayEnd already stands at the first unit and the result
    // is a lone terminator.
    if (begin != end)
        Convert(begin, end, codeSet, array.get(), arrayEnd);
    *arrayEnd = 0;
    // Ownership passes only here: if Convert throws, the array is freed and the caller's pointers
    // are unchanged.
    out = array.release();
    outEnd = arrayEnd;
}

} // namespace

void AnsiToWide(const char* begin, const char* end, const char* codeSet, wchar_t*& out, wchar_t*& outEnd)
{
    ConvertToNewArray(begin, end, codeSet, GetAnsiToWideRequiredBufferLength(begin, end, codeSet), out, outEnd);
}

wchar_t* AnsiToWide(const char* begin, const char* end, const char* codeSet)
{
    wchar_t* out = nullptr;
    wchar_t* outEnd = nullptr;
    AnsiToWide(begin, end, codeSet, out, outEnd);
    return out;
}

wchar_t* AnsiToWide(const char* text, int maxLength, const char* codeSet)
{
    // A null text or a maxLength of 0 or less gives an empty string. The text needs no terminator
    // within maxLength bytes.
    const std::size_t length = text && maxLength > 0 ? strnlen(text, static_cast<std::size_t>(maxLength)) : 0;
    return AnsiToWide(text, text + length, codeSet);
}

std::size_t AnsiToWideNoAlloc(const char* begin, const char* end, const char* codeSet, wchar_t* out, wchar_t*& outEnd)
{
    return Convert(begin, end, codeSet, out, outEnd);
}

std::size_t GetAnsiToWideRequiredBufferLength(const char* begin, const char* end, const char*) noexcept
{
    // Counts one wide unit for each byte, so a character of three UTF-8 bytes reserves three units
    // and uses one.
    return static_cast<std::size_t>(end - begin);
}

void WideToAnsi(const wchar_t* begin, const wchar_t* end, const char* codeSet, char*& out, char*& outEnd)
{
    ConvertToNewArray(begin, end, codeSet, GetWideToAnsiRequiredBufferLength(begin, end, codeSet), out, outEnd);
}

char* WideToAnsi(const wchar_t* begin, const wchar_t* end, const char* codeSet)
{
    char* out = nullptr;
    char* outEnd = nullptr;
    WideToAnsi(begin, end, codeSet, out, outEnd);
    return out;
}

char* WideToAnsi(const wchar_t* text, const char* codeSet)
{
    return WideToAnsi(text, text ? text + std::wcslen(text) : nullptr, codeSet);
}

std::size_t WideToAnsiNoAlloc(const wchar_t* begin, const wchar_t* end, const char* codeSet, char* out, char*& outEnd)
{
    return Convert(begin, end, codeSet, out, outEnd);
}

std::size_t GetWideToAnsiRequiredBufferLength(const wchar_t* begin, const wchar_t* end, const char* codeSet) noexcept
{
    if (std::string_view(codeSet) == kCarbonCodeSet)
        return GetCarbonWideToAnsiRequiredBufferLength(begin, end);
    return static_cast<std::size_t>(end - begin) * sizeof(wchar_t);
}

std::ptrdiff_t CarbonAnsiToWide(const char* begin, const char* end, wchar_t* out, wchar_t*& outEnd)
{
    return static_cast<std::ptrdiff_t>(Convert(begin, end, kCarbonCodeSet, out, outEnd));
}

std::ptrdiff_t CarbonWideToAnsi(const wchar_t* begin, const wchar_t* end, char* out, char*& outEnd)
{
    return static_cast<std::ptrdiff_t>(Convert(begin, end, kCarbonCodeSet, out, outEnd));
}

std::size_t GetCarbonWideToAnsiRequiredBufferLength(const wchar_t* begin, const wchar_t* end) noexcept
{
    // MB_CUR_MAX follows the current locale, so the size is meant for a conversion under that same
    // locale.
    return static_cast<std::size_t>(end - begin) * MB_CUR_MAX;
}

bool MakeAnsiToWideThrow(bool) noexcept
{
    return false;
}

bool MakeWideToAnsiThrow(bool) noexcept
{
    return false;
}

} // namespace qz::kel::osdep
