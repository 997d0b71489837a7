#include "qz/kel/osdep/DirectoryNames.h"

#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"

#include <cerrno>
#include <string_view>

#include <dirent.h>

namespace qz::kel::osdep::path::detail {

std::vector<NarrowString> ListNames(const NarrowString& directory, bool includeHidden)
{
    auto names = ListNamesIfPresent(directory, includeHidden);
    if (!names)
        Throw(PosixError(ENOENT));
    return *std::move(names);
}

std::optional<std::vector<NarrowString>> ListNamesIfPresent(const NarrowString& directory, bool includeHidden)
{
    DIR* const opened = opendir(directory.c_str());
    if (!opened && errno == ENOENT)
        return std::nullopt;
    if (!opened)
        Throw(PosixError());
    const ScopeExit close([opened] { closedir(opened); });

    std::vector<NarrowString> names;
    while (const dirent* entry = readdir(opened)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && (includeHidden || !name.starts_with('.')))
            names.emplace_back(entry->d_name);
    }
    return names;
}

NarrowString EntryPath(const NarrowString& directory, const NarrowString& name)
{
    return directory.view().ends_with('/') ? directory + name : directory + '/' + name;
}

} // namespace qz::kel::osdep::path::detail
