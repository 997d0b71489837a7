#include "qz/kel/osdep/FindFiles.h"

#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/StringCompare.h"
#include "qz/kel/osdep/path.h"

#include <string_view>
#include <utility>

#include <dirent.h>

namespace qz::kel::osdep {
namespace {

bool MatchesOne(char wanted, char c)
{
    return wanted == '?' || StringCaseCompare(&wanted, &wanted + 1, &c, &c + 1) == 0;
}

/// After a mismatch only the last star takes one more byte, which keeps the work to the product of the two lengths.
bool Matches(const char* pattern, const char* name)
{
    const char* afterStar = nullptr;
    const char* endOfRun = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            afterStar = ++pattern;
            endOfRun = name;
        } else if (*pattern != '\0' && MatchesOne(*pattern, *name)) {
            ++pattern;
            ++name;
        } else if (afterStar) {
            pattern = afterStar;
            name = ++endOfRun;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool IsShown(std::string_view name, FindFiles::FindFlags flags)
{
    return !name.starts_with('.') || ((flags & FindFiles::kIncludeHidden) && name != "." && name != "..");
}

} // namespace

Vector<WideString> FindFiles::getFilenames(const WideString& pattern) const
{
    return getFilenamesHelper(pattern, kNoFlags, /*tolerateMissing=*/true);
}

Vector<WideString> FindFiles::getFilenames(const WideString& pattern, FindFlags flags) const
{
    return getFilenamesHelper(pattern, flags, /*tolerateMissing=*/false);
}

Vector<WideString> FindFiles::getFilenamesHelper(const WideString& pattern, FindFlags flags, bool tolerateMissing)
{
    const auto separator = pattern.find_last_of(L"/\\");
    const bool hasDirectory = separator != WideString::npos;
    if (hasDirectory && separator + 1 == pattern.size())
        return {};
    const WideString prefix = hasDirectory ? pattern.substr(0, separator) + L'/' : WideString(L"./");
    const NarrowString namePattern = PathBytes(hasDirectory ? pattern.substr(separator + 1) : pattern);

    DIR* const directory = opendir(PathBytes(prefix).c_str());
    if (!directory) {
        if (tolerateMissing)
            return {};
        Throw(PosixError());
    }
    const ScopeExit closeDirectory([directory] { closedir(directory); });

    Vector<WideString> found;
    while (const dirent* entry = readdir(directory)) {
        if (!IsShown(entry->d_name, flags) || !Matches(namePattern.c_str(), entry->d_name))
            continue;
        WideString entryPath = prefix + PathText(entry->d_name);
        if (flags & kDirectoriesOnly) {
            if (!path::IsDirectory(entryPath.c_str()))
                continue;
            path::MakePathEndInSlash(entryPath);
        }
        if ((flags & kResolveLinks) && path::IsSymLink(entryPath.c_str()))
            entryPath = path::ResolveSymLink(entryPath);
        found.push_back(std::move(entryPath));
    }
    if (flags & kAppendDots) {
        found.push_back(prefix + L".");
        found.push_back(prefix + L"..");
    }
    return found;
}

} // namespace qz::kel::osdep
