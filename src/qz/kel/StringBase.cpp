#include "qz/kel/StringBase.h"

#include "qz/kel/string/Conversion.h"
#include "qz/kel/string/Editing.h"
#include "qz/kel/string/Search.h"
#include "qz/kel/string/Serialization.h"
#include "qz/kel/string/Storage.h"

namespace qz::kel {

template class StringBase<char, wchar_t, wchar_t>;
template class StringBase<wchar_t, char, wchar_t>;
template class StringBase<char, wchar_t, char>;
template class StringBase<unsigned char, wchar_t, wchar_t>;

namespace detail {

void ConvertString(const AsciiString& source, WideString& target)
{
    target = Converted<WideString>(kAsciiCodec, source.c_str(), source.size());
}

void ConvertString(const Utf8String& source, WideString& target)
{
    target = Converted<WideString>(Utf8Codec(), source.c_str(), source.size());
}

void ConvertString(const WideString& source, AsciiString& target)
{
    target.assign(source.c_str(), source.size());
}

void ConvertString(const AsciiString& source, Utf8String& target)
{
    target = Utf8String(source.view());
}

void ConvertString(const WideString& source, Utf8String& target)
{
    target.assign(source.c_str(), source.size());
}

} // namespace detail
} // namespace qz::kel
