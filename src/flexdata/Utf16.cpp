#include "flexdata/Utf16.h"

#include "common/Bytes.h"
#include "common/Surrogates.h"

namespace {

using namespace qz::utf16;

constexpr std::ptrdiff_t kUnitSize = sizeof(char16_t);

/// Hands the sink each unit for as long as it takes them. False unless it got the whole text.
template <class Sink>
bool Encode(std::span<const wchar_t> text, Sink put)
{
    for (const wchar_t wide : text) {
        const auto c = static_cast<char32_t>(wide);
        const bool bTaken = NeedsPair(c) ? put(HighOf(c)) && put(LowOf(c)) : IsSingle(c) && put(c);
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
        if (IsHigh(c)) {
            p += kUnitSize;
            if (pEnd - p < kUnitSize || !IsLow(qz::LoadLE<char16_t>(p)))
                return false;
            c = Joined(c, qz::LoadLE<char16_t>(p));
        }
        if (IsLow(c) || !put(c))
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
