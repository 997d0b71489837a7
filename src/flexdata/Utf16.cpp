#include "flexdata/Utf16.h"

#include "common/Bytes.h"

namespace {

constexpr std::ptrdiff_t kUnitSize = sizeof(char16_t);
constexpr char32_t kHighSurrogates = 0xD800;
constexpr char32_t kLowSurrogates = 0xDC00;
constexpr char32_t kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = (1 << kSurrogateBits) - 1;
constexpr char32_t kFirstPaired = 0x10000;
constexpr char32_t kLastCharacter = 0x10FFFF;

constexpr bool IsAmong(char32_t surrogates, char32_t unit) noexcept
{
    return (unit & ~kSurrogateMask) == surrogates;
}

/// Hands the sink each unit for as long as it takes them. False unless it got the whole text.
template <class Sink>
bool Encode(std::span<const wchar_t> text, Sink put)
{
    for (const wchar_t wide : text) {
        const auto c = static_cast<char32_t>(wide);
        if (c > kLastCharacter || IsAmong(kHighSurrogates, c) || IsAmong(kLowSurrogates, c))
            return false;
        const char32_t bits = c - kFirstPaired;
        const bool bTaken = c < kFirstPaired ? put(c)
                                             : put(kHighSurrogates | bits >> kSurrogateBits) &&
                                                   put(kLowSurrogates | (bits & kSurrogateMask));
        if (!bTaken)
            return false;
    }
    return true;
}

/// The same with each character.
template <class Sink>
bool Decode(const std::uint8_t* p, const std::uint8_t* pEnd, Sink put)
{
    for (; pEnd - p >= kUnitSize; p += kUnitSize) {
        char32_t c = qz::LoadLE<char16_t>(p);
        if (IsAmong(kHighSurrogates, c)) {
            p += kUnitSize;
            if (pEnd - p < kUnitSize || !IsAmong(kLowSurrogates, qz::LoadLE<char16_t>(p)))
                return false;
            c = kFirstPaired + ((c & kSurrogateMask) << kSurrogateBits | (qz::LoadLE<char16_t>(p) & kSurrogateMask));
        }
        if (IsAmong(kLowSurrogates, c) || !put(c))
            return false;
    }
    return p == pEnd;
}

} // namespace

std::optional<std::size_t> CountUTF16Units(std::span<const wchar_t> text) noexcept
{
    std::size_t count = 0;
    return Encode(text, [&](char32_t) { return ++count > 0; }) ? std::optional(count) : std::nullopt;
}

std::optional<std::size_t> CountWideCharacters(std::span<const std::uint8_t> units) noexcept
{
    std::size_t count = 0;
    const bool bValid = Decode(units.data(), units.data() + units.size(), [&](char32_t) { return ++count > 0; });
    return bValid ? std::optional(count) : std::nullopt;
}

wchar_t* ConvertFromUTF16ToWCHAR_T(const std::uint8_t* pSource, const std::uint8_t* pSourceEnd, wchar_t* pTarget,
                                   const wchar_t* pTargetEnd) noexcept
{
    const auto put = [&](char32_t c) {
        if (pTarget == pTargetEnd)
            return false;
        *pTarget++ = static_cast<wchar_t>(c);
        return true;
    };
    return Decode(pSource, pSourceEnd, put) ? pTarget : nullptr;
}

std::uint8_t* ConvertFromWCHAR_TToUTF16(const wchar_t* pSource, const wchar_t* pSourceEnd, std::uint8_t* pTarget,
                                        const std::uint8_t* pTargetEnd) noexcept
{
    const auto put = [&](char32_t unit) {
        if (pTargetEnd - pTarget < kUnitSize)
            return false;
        qz::StoreLE(pTarget, static_cast<char16_t>(unit));
        pTarget += kUnitSize;
        return true;
    };
    return Encode({pSource, pSourceEnd}, put) ? pTarget : nullptr;
}
