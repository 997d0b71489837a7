#include "common/Transcoder.h"
#include "qzcom/qzcore/qzstr.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

constexpr const char* kLocaleCodeSet = "";
constexpr const char* kWideCodeSet = "wchar_t";

/// The C library gives values beyond Unicode a UTF-8 form of up to six bytes.
constexpr std::size_t kMostBytesPerWideUnit = 6;
/// A few character sets have characters that stand for a letter and its accent.
constexpr std::size_t kMostWideUnitsPerByte = 2;

template <class To, class From>
std::basic_string<To> Transcode(std::basic_string_view<From> text, const char* pszFrom, const char* pszTo,
                                std::size_t mostPerUnit)
{
    // Every locale agrees on ASCII, and opening a converter costs far more than copying.
    if (std::all_of(text.begin(), text.end(), [](From unit) { return (unit & ~0x7F) == 0; }))
        return {text.begin(), text.end()};

    qz::Transcoder transcoder(pszFrom, pszTo);
    if (!transcoder) {
        QZ_CHECK(errno != EINVAL);
        throw std::bad_alloc();
    }
    std::basic_string<To> result(text.size() * mostPerUnit, To());
    To* pBegin = result.data();
    const To* pEnd = transcoder.Convert(text.data(), text.data() + text.size(), pBegin, pBegin + result.size());
    result.resize(static_cast<std::size_t>(pEnd - pBegin));
    return result;
}

} // namespace

std::string CharTraits<char>::Convert(std::wstring_view text)
{
    return Transcode<char>(text, kWideCodeSet, kLocaleCodeSet, kMostBytesPerWideUnit);
}

std::wstring CharTraits<wchar_t>::Convert(std::string_view text)
{
    return Transcode<wchar_t>(text, kLocaleCodeSet, kWideCodeSet, kMostWideUnitsPerByte);
}
