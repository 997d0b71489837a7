#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/path.h"

#include <string>
#include <string_view>

namespace qz::kel::osdep::path {
namespace {

constexpr wchar_t kSlash = L'/';

template <class String>
String Joined(const String& front, const String& back)
{
    const typename String::value_type slash = kSlash;
    if (front.empty() || back.view().starts_with(slash))
        return back;
    return front.view().ends_with(slash) ? front + back : front + slash + back;
}

} // namespace

WideString BaseName(const WideString& path)
{
    const auto slash = path.rfind(kSlash);
    return slash == WideString::npos ? path : path.substr(slash + 1);
}

WideString DirName(const WideString& path)
{
    const std::wstring_view text = path.view();
    const std::size_t start = text.find_first_not_of(kSlash);
    if (start == text.npos)
        return path;
    const std::size_t slash = text.rfind(kSlash);
    const bool hasOneName = slash == text.npos || slash < start;
    return WideString(text.substr(0, hasOneName ? start : text.find_last_not_of(kSlash, slash) + 1));
}

WideString Join(const WideString& front, const WideString& back)
{
    return Joined(front, back);
}

NarrowString Join(const NarrowString& front, const NarrowString& back)
{
    return Joined(front, back);
}

bool IsAbs(const WideString& path)
{
    return IsPathAbsolute(path.c_str());
}

bool IsPathAbsolute(const wchar_t* path)
{
    return path && *path == kSlash;
}

WideString NormalizePath(const WideString& path)
{
    if (!IsAbs(path))
        return {};

    // Every name in the result is followed by its slash. The empty name between two slashes counts as one.
    std::wstring result(1, kSlash);
    for (std::wstring_view rest = path.view().substr(1); !rest.empty();) {
        const std::wstring_view name = rest.substr(0, rest.find(kSlash));
        rest.remove_prefix(name.size() + (name.size() < rest.size()));
        if (name == L"..." || (name == L".." && result.size() == 1))
            return {};
        if (name == L"..")
            result.resize(result.rfind(kSlash, result.size() - 2) + 1);
        else if (name != L".")
            result.append(name).push_back(kSlash);
    }
    const WideString normalized(result);
    return path.view().ends_with(kSlash) ? normalized : DirName(normalized);
}

void MakePathEndInSlash(WideString& path)
{
    if (path.empty())
        Throw(exception::InvalidArgument());
    if (!path.view().ends_with(kSlash))
        path += kSlash;
}

WideString MakePathExtendedLength(const WideString& path)
{
    return path;
}

void GetPathDelimiter(wchar_t& delimiter)
{
    delimiter = kSlash;
}

bool PlatformSupportsSymLinks()
{
    return true;
}

} // namespace qz::kel::osdep::path
