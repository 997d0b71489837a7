#include "qz/kel/osdep/SerializeUtf16.h"

#include "common/Bytes.h"
#include "common/Surrogates.h"
#include "qz/kel/SafeInteger.h"

#include <algorithm>

// Every string in a flex packet passes through here, so this does not open an iconv converter for each.
namespace qz::kel::osdep::SerializeUtf16 {
namespace {

using namespace utf16;

/// The value itself if one unit can stand for it, else the replacement.
wchar_t AsSingleUnit(wchar_t value) noexcept
{
    return IsSingle(value) ? value : L'?';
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
            put(HighOf(character));
            put(LowOf(character));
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
        if (IsHigh(unit) && begin != end && IsLow(LoadLE<std::uint16_t>(begin))) {
            *out++ = static_cast<wchar_t>(Joined(unit, LoadLE<std::uint16_t>(begin++)));
        } else {
            *out++ = AsSingleUnit(unit);
        }
    }
    text.erase(out, text.end());
    return text;
}

} // namespace qz::kel::osdep::SerializeUtf16
