#include "qz/kel/osdep/DirectoryNames.h"

#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"

#include <string_view>

#include <dirent.h>

namespace qz::kel::osdep::path::detail {

std::vector<NarrowString> ListNames(const NarrowString& directory, bool includeHidden)
{
    DIR* const opened = opendir(directory.c_str());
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
