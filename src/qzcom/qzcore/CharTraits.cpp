#include "common/ScopeExit.h"
#include "qzcom/qzcore/qzstr.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <iconv.h>

namespace {

constexpr const char* kLocaleCodeSet = "";
constexpr const char* kWideCodeSet = "wchar_t";

/// The longest character of any locale's character set.
constexpr std::size_t kMaxBytesPerCharacter = 4;

template <class To, class From>
std::basic_string<To> Transcode(std::basic_string_view<From> text, const char* pszTo, const char* pszFrom)
{
    // Every locale agrees on ASCII, and opening a converter costs far more than copying.
    if (std::all_of(text.begin(), text.end(), [](From unit) { return (unit & ~0x7F) == 0; }))
        return {text.begin(), text.end()};

    const iconv_t converter = iconv_open(pszTo, pszFrom);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        QZ_CHECK(errno != EINVAL);
        throw std::bad_alloc();
    }
    qz::ScopeExit closeConverter([&] { iconv_close(converter); });

    std::basic_string<To> result(text.size() * kMaxBytesPerCharacter, To());
    auto* pIn = reinterpret_cast<char*>(const_cast<From*>(text.data()));
    auto* pOut = reinterpret_cast<char*>(result.data());
    std::size_t inLeft = text.size() * sizeof(From);
    std::size_t outLeft = result.size() * sizeof(To);
    const auto written = [&] { return result.size() - outLeft / sizeof(To); };

    while (iconv(converter, &pIn, &inLeft, &pOut, &outLeft) == static_cast<std::size_t>(-1) && inLeft > 0) {
        QZ_CHECK(errno != E2BIG && outLeft > 0);
        result[written()] = '?';
        pOut += sizeof(To);
        outLeft -= sizeof(To);
        pIn += sizeof(From);
        inLeft -= sizeof(From);
    }
    result.resize(written());
    return result;
}

} // namespace

std::string CharTraits<char>::Convert(std::wstring_view text)
{
    return Transcode<char>(text, kLocaleCodeSet, kWideCodeSet);
}

std::wstring CharTraits<wchar_t>::Convert(std::string_view text)
{
    return Transcode<wchar_t>(text, kWideCodeSet, kLocaleCodeSet);
}
