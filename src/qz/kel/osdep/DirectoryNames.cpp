#include "qz/kel/osdep/DirectoryNames.h"

#include "common/RetryOnEintr.h"
#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <string_view>

#include <dirent.h>
#include <fcntl.h>

namespace qz::kel::osdep::path::detail {
namespace {

/// Closes the listing.
std::vector<NarrowString> ReadNames(DIR* opened, bool includeHidden)
{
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

} // namespace

std::vector<NarrowString> ListNames(const NarrowString& directory, bool includeHidden)
{
    return ReadNames(opendir(directory.c_str()), includeHidden);
}

std::vector<NarrowString> ListNames(int directory, bool includeHidden)
{
    // A listing owns the descriptor it reads, and closes it with itself. One of its own also reads from the start and
    // leaves the caller's where it stands.
    FileDescriptor own(RetryOnEintr([&] { return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    DIR* const opened = own ? fdopendir(own.get()) : nullptr;
    if (opened)
        static_cast<void>(own.release());
    return ReadNames(opened, includeHidden);
}

NarrowString EntryPath(const NarrowString& directory, const NarrowString& name)
{
    return directory.view().ends_with('/') ? directory + name : directory + '/' + name;
}

} // namespace qz::kel::osdep::path::detail
