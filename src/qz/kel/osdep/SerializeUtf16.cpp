#include "qz/kel/osdep/SerializeUtf16.h"

#include "common/Bytes.h"
#include "qz/kel/SafeInteger.h"

#include <algorithm>

// Every string in a flex packet passes through here, so this does not open an iconv converter for each.
namespace qz::kel::osdep::SerializeUtf16 {
namespace {

constexpr wchar_t kFirstHighSurrogate = 0xD800;
constexpr wchar_t kFirstLowSurrogate = 0xDC00;
constexpr wchar_t kFirstSupplementary = 0x10000;
constexpr wchar_t kLastCodePoint = 0x10FFFF;
constexpr int kSurrogateBits = 10;
constexpr wchar_t kSurrogateMask = (1 << kSurrogateBits) - 1;

bool IsHighSurrogate(wchar_t value) noexcept
{
    return (value & ~kSurrogateMask) == kFirstHighSurrogate;
}

bool IsLowSurrogate(wchar_t value) noexcept
{
    return (value & ~kSurrogateMask) == kFirstLowSurrogate;
}

bool NeedsPair(wchar_t value) noexcept
{
    return value >= kFirstSupplementary && value <= kLastCodePoint;
}

/// The value itself if one unit can stand for it, else the replacement.
wchar_t AsSingleUnit(wchar_t value) noexcept
{
    const bool fits = value >= 0 && value < kFirstSupplementary && !IsHighSurrogate(value) && !IsLowSurrogate(value);
    return fits ? value : L'?';
}

} // namespace

std::uint32_t GetUtf16SerializationSize(const WideString& text)
{
    return (SafeUInt32(text.size()) + std::ranges::count_if(text, NeedsPair)) * sizeof(std::uint16_t);
}

void SerializeAsUtf16(const WideString& text, unsigned short* begin, unsigned short* end) noexcept
{
    const auto put = [&](int unit) { StoreLE(begin++, static_cast<std::uint16_t>(unit)); };
    for (const wchar_t character : text) {
        if (begin >= end)
            return;
        if (NeedsPair(character) && end - begin >= 2) {
            put(kFirstHighSurrogate + ((character - kFirstSupplementary) >> kSurrogateBits));
            put(kFirstLowSurrogate + (character & kSurrogateMask));
        } else {
            put(AsSingleUnit(character));
        }
    }
}

WideString DeserializeFromUtf16(const unsigned short* begin, const unsigned short* end)
{
    WideString text(NumericCast<std::uint32_t>(end - begin), L'\0');
    wchar_t* out = text.begin();
    while (begin != end) {
        const wchar_t unit = LoadLE<std::uint16_t>(begin++);
        if (IsHighSurrogate(unit) && begin != end && IsLowSurrogate(LoadLE<std::uint16_t>(begin))) {
            const wchar_t low = LoadLE<std::uint16_t>(begin++);
            *out++ = kFirstSupplementary + ((unit & kSurrogateMask) << kSurrogateBits | (low & kSurrogateMask));
        } else {
            *out++ = AsSingleUnit(unit);
        }
    }
    text.erase(out, text.end());
    return text;
}

} // namespace qz::kel::osdep::SerializeUtf16
