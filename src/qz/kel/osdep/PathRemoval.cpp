#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

/// The bytes of a directory to remove. A relative path is no directory here.
NarrowString DirectoryBytes(const wchar_t* path)
{
    if (!IsPathAbsolute(path))
        Throw(exception::NonexistentException());
    NarrowString bytes = PathBytes(path);
    RequireDirectory(bytes);
    return bytes;
}

/// Tells whether there was a link to remove. The system looks through a link whose name is followed by a slash.
bool RemoveIfLink(NarrowString path)
{
    while (path.size() > 1 && path.view().ends_with('/'))
        path.resize(path.size() - 1);
    struct stat status;
    if (ErrorOf(lstat, path, &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    RequireSuccess(ErrorOf(unlink, path));
    return true;
}

/// An entry that another program removed meanwhile counts as removed.
void RequireGone(int error)
{
    if (error != ENOENT)
        RequireSuccess(error);
}

void RemoveTree(const NarrowString& directory);

/// Removes what a directory that is no link holds. A link in it is removed, never followed.
void RemoveContents(const NarrowString& directory)
{
    const auto names = ListNamesIfPresent(directory, /*includeHidden=*/true);
    if (!names)
        return;
    for (const NarrowString& name : *names) {
        const NarrowString entry = EntryPath(directory, name);
        struct stat status;
        if (const int error = ErrorOf(lstat, entry, &status); error != 0)
            RequireGone(error);
        else if (S_ISDIR(status.st_mode))
            RemoveTree(entry);
        else
            RequireGone(ErrorOf(unlink, entry));
    }
}

void RemoveTree(const NarrowString& directory)
{
    RemoveContents(directory);
    if (const int error = ErrorOf(rmdir, directory); error != 0 && error != ENOENT)
        Throw(exception::AccessDenied(WideString(directory)));
}

} // namespace

void RemoveDir(const wchar_t* path)
{
    const NarrowString bytes = DirectoryBytes(path);
    if (!RemoveIfLink(bytes) && ErrorOf(rmdir, bytes) != 0)
        Throw(exception::AccessDenied(path));
}

void RemoveDirForce(const wchar_t* path)
{
    if (const NarrowString bytes = DirectoryBytes(path); !RemoveIfLink(bytes))
        RemoveTree(bytes);
}

} // namespace qz::kel::osdep::path
