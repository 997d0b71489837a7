#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <fcntl.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

/// Opens only what is a directory at that moment: a link is not followed, and anything else is refused before it is
/// opened, so that a FIFO or a device cannot make the open wait.
constexpr int kOpenDirectoryOnly = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// The bytes of a directory to remove. A relative path is no directory here.
NarrowString DirectoryBytes(const wchar_t* path)
{
    if (!IsPathAbsolute(path))
        Throw(exception::NonexistentException());
    NarrowString bytes = PathBytes(path);
    RequireDirectory(bytes);
    return bytes;
}

/// The system looks through a link whose name is followed by a slash.
NarrowString WithoutTrailingSlashes(NarrowString path)
{
    while (path.size() > 1 && path.view().ends_with('/'))
        path.resize(path.size() - 1);
    return path;
}

/// Tells whether there was a link to remove.
bool RemoveIfLink(const NarrowString& path)
{
    if (!IsSymLinkAt(path))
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

/// An entry of a tree that is being removed, named relative to the descriptor of the directory that holds it, so that
/// no link on the way to it can lead elsewhere. The root is named by its path. The path of any other entry is spelt out
/// only for a message, since in a deep tree it may be longer than the system takes.
struct TreeEntry {
    int directory;
    const char* name;
    const TreeEntry* parent;

    NarrowString path() const { return parent ? EntryPath(parent->path(), name) : NarrowString(name); }

    /// Gives 0 or the errno.
    int unlink(int flags) const
    {
        return RetryOnEintr([&] { return unlinkat(directory, name, flags); }) == -1 ? errno : 0;
    }
};

/// Removes the entry as what it is when it is reached; a directory with all that it holds. A subfolder that has been
/// swapped for a link meanwhile is removed as the link it has become, and what the link leads to stays untouched.
void RemoveEntry(const TreeEntry& entry)
{
    const int opened = RetryOnEintr([&] { return openat(entry.directory, entry.name, kOpenDirectoryOnly); });
    if (opened == -1) {
        const int error = errno;
        RequireGone(error == ENOTDIR || error == ELOOP ? entry.unlink(0) : error);
        return;
    }
    const FileDescriptor directory(opened);
    for (const NarrowString& name : ListNames(directory.get(), /*includeHidden=*/true))
        RemoveEntry({directory.get(), name.c_str(), &entry});

    if (const int error = entry.unlink(AT_REMOVEDIR); error == ENOTDIR) // It was swapped after it was opened.
        RequireGone(entry.unlink(0));
    else if (error != 0 && error != ENOENT)
        Throw(exception::AccessDenied(WideString(entry.path())));
}

} // namespace

void RemoveDir(const wchar_t* path)
{
    const NarrowString bytes = DirectoryBytes(path);
    if (!RemoveIfLink(WithoutTrailingSlashes(bytes)) && ErrorOf(rmdir, bytes) != 0)
        Throw(exception::AccessDenied(path));
}

void RemoveDirForce(const wchar_t* path)
{
    const NarrowString root = WithoutTrailingSlashes(DirectoryBytes(path));
    RemoveEntry({AT_FDCWD, root.c_str(), nullptr});
}

} // namespace qz::kel::osdep::path
