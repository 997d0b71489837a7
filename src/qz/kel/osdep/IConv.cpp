#include "qz/kel/osdep/IConv.h"

#include "common/Transcoder.h"
#include "qz/kel/exception/PlainExceptions.h"

#include <cerrno>
#include <new>

#include <langinfo.h>

namespace qz::kel::osdep {
namespace {

const char* PlatformName(const char* codeSet)
{
    return *codeSet != '\0' ? codeSet : nl_langinfo(CODESET);
}

} // namespace

template <class From, class To>
void IConv(const From* begin, const From* end, const char* fromCode, To* out, To*& outEnd, const char* toCode)
{
    Transcoder transcoder(PlatformName(fromCode), PlatformName(toCode));
    RequireOpen(transcoder);
    outEnd = transcoder.Convert(begin, end, out, outEnd);
}

void RequireOpen(const Transcoder& transcoder)
{
    if (!transcoder && errno == ENOMEM)
        throw std::bad_alloc();
    if (!transcoder)
        Throw(exception::InvalidLocale());
}

template void IConv(const char*, const char*, const char*, wchar_t*, wchar_t*&, const char*);
template void IConv(const wchar_t*, const wchar_t*, const char*, char*, char*&, const char*);
template void IConv(const unsigned short*, const unsigned short*, const char*, wchar_t*, wchar_t*&, const char*);
template void IConv(const wchar_t*, const wchar_t*, const char*, unsigned short*, unsigned short*&, const char*);

} // namespace qz::kel::osdep
