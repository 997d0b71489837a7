#include "qz/kel/osdep/IConv.h"

#include "common/Bytes.h"
#include "common/ScopeExit.h"
#include "qz/kel/exception/PlainExceptions.h"

#include <cstddef>
#include <cstdint>

#include <iconv.h>
#include <langinfo.h>

namespace qz::kel::osdep {
namespace {

constexpr auto kConversionFailed = static_cast<std::size_t>(-1);

const char* PlatformName(const char* codeSet)
{
    return *codeSet != '\0' ? codeSet : nl_langinfo(CODESET);
}

} // namespace

template <class From, class To>
void IConv(const From* begin, const From* end, const char* fromCode, To* out, To*& outEnd, const char* toCode)
{
    const iconv_t converter = iconv_open(PlatformName(toCode), PlatformName(fromCode));
    if (reinterpret_cast<std::intptr_t>(converter) == -1)
        Throw(exception::InvalidLocale());
    const ScopeExit close([&] { iconv_close(converter); });

    auto* input = reinterpret_cast<char*>(const_cast<From*>(begin));
    auto* output = reinterpret_cast<char*>(out);
    std::size_t inLeft = static_cast<std::size_t>(end - begin) * sizeof(From);
    std::size_t outLeft = static_cast<std::size_t>(outEnd - out) * sizeof(To);
    const auto canGoOn = [&] { return inLeft >= sizeof(From) && outLeft >= sizeof(To); };

    while (canGoOn() && iconv(converter, &input, &inLeft, &output, &outLeft) == kConversionFailed && canGoOn()) {
        StoreLE<To>(output, '?');
        output += sizeof(To);
        outLeft -= sizeof(To);
        input += sizeof(From);
        inLeft -= sizeof(From);
    }
    outEnd = reinterpret_cast<To*>(output);
}

template void IConv(const char*, const char*, const char*, wchar_t*, wchar_t*&, const char*);
template void IConv(const wchar_t*, const wchar_t*, const char*, char*, char*&, const char*);
template void IConv(const unsigned short*, const unsigned short*, const char*, wchar_t*, wchar_t*&, const char*);
template void IConv(const wchar_t*, const wchar_t*, const char*, unsigned short*, unsigned short*&, const char*);

} // namespace qz::kel::osdep
