#include "qz/kel/osdep/PathBytes.h"

#include "qz/kel/NumericCast.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/PathCoding.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <langinfo.h>

namespace qz::kel::osdep {
namespace {

using namespace path_coding;

constexpr std::string_view kUtf8CodeSet = "UTF-8";

template <class Text>
bool IsAsciiText(const Text& text) noexcept
{
    return std::all_of(text.begin(), text.end(), IsAscii<typename Text::value_type>);
}

/// Calls `use` with the coding of the current locale's character set. The locale may change between calls, and may
/// differ between threads, so each call asks for it.
template <class Use>
auto WithLocaleCoding(Use use)
{
    const char* const codeSet = nl_langinfo(CODESET);
    if (codeSet == kUtf8CodeSet)
        return use(Utf8Coding());
    const auto known = ByteCoding::Known(codeSet);
    if (known && *known)
        return use(ByteCoding(**known));

    std::optional<Converters> own;
    Converters* const kept = Converters::OfThisThread(codeSet);
    IconvCoding iconv(kept ? *kept : own.emplace(codeSet));
    if (const ByteTable* table = known ? nullptr : ByteCoding::FindOut(codeSet, iconv))
        return use(ByteCoding(*table));
    return use(iconv);
}

template <class Coding>
std::wstring TextOf(Coding& coding, std::string_view bytes)
{
    std::wstring text(bytes.size(), L'\0');
    text.resize(static_cast<std::size_t>(coding.Text(bytes, text.data()) - text.data()));
    return text;
}

} // namespace

std::optional<NarrowString> ExactPathBytes(const WideString& path)
{
    if (path.hasEmbeddedNull())
        return std::nullopt;
    if (IsAsciiText(path.view()))
        return NarrowString(path);
    return WithLocaleCoding([&path](auto&& coding) -> std::optional<NarrowString> {
        const auto bytes = coding.Bytes(path.view());
        if (!bytes || TextOf(coding, *bytes) != path.view())
            return std::nullopt;
        return NarrowString(std::string_view(*bytes));
    });
}

NarrowString PathBytes(const WideString& path)
{
    auto bytes = ExactPathBytes(path);
    if (!bytes)
        Throw(PosixError(EILSEQ));
    return *std::move(bytes);
}

WideString PathText(std::string_view bytes)
{
    WideString text(NumericCast<WideString::size_type>(bytes.size()), L'\0');
    wchar_t* const end = IsAsciiText(bytes)
                             ? std::copy(bytes.begin(), bytes.end(), text.begin())
                             : WithLocaleCoding([&](auto&& coding) { return coding.Text(bytes, text.begin()); });
    text.resize(static_cast<WideString::size_type>(end - text.begin()), L'\0', BufferStrategy::kKeep);
    return text;
}

} // namespace qz::kel::osdep
