#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/DirectoryTrail.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <string_view>
#include <utility>
#include <vector>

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

/// A path that ends in "." or ".." names a directory by a name that is no entry of its own: removing all that it holds
/// would empty the directory, or the one above, and then fail or leave it standing.
void RefuseDotNames(const NarrowString& path)
{
    const std::string_view name = path.view().substr(path.view().rfind('/') + 1);
    if (name == "." || name == "..")
        Throw(PosixError(EINVAL));
}

/// Tells whether there was a link to remove.
bool RemoveIfLink(const NarrowString& path)
{
    if (!IsSymLinkAt(path))
        return false;
    RequireSuccess(ErrorOf(unlink, path));
    return true;
}

/// Gives 0 or the errno.
int UnlinkAt(int directory, const char* name, int flags)
{
    return RetryOnEintr([&] { return unlinkat(directory, name, flags); }) == -1 ? errno : 0;
}

/// An entry that another program removed meanwhile counts as removed.
void RequireGone(int error)
{
    if (error != ENOENT)
        RequireSuccess(error);
}

/// Unlinks what the directory holds, but for its subfolders, whose names it gives. That is one call for each entry
/// that is no directory, which a link is, whatever it leads to.
std::vector<NarrowString> RemoveAllButFolders(int directory)
{
    std::vector<NarrowString> folders;
    for (NarrowString& name : ListNames(directory, /*includeHidden=*/true)) {
        // A directory refuses, and so does what cannot be unlinked for another reason, which fails again once it
        // turns out to be no directory.
        if (const int error = UnlinkAt(directory, name.c_str(), 0); error != 0 && error != ENOENT)
            folders.push_back(std::move(name));
    }
    return folders;
}

/// Opens a subfolder, or gives nothing if the name holds no directory. What it holds instead is unlinked, as the link
/// that a subfolder may have been swapped for meanwhile.
FileDescriptor OpenFolder(int directory, const char* name)
{
    FileDescriptor opened(RetryOnEintr([&] { return openat(directory, name, kOpenDirectoryOnly); }));
    if (!opened) {
        const int error = errno;
        RequireGone(error == ENOTDIR || error == ELOOP ? UnlinkAt(directory, name, 0) : error);
    }
    return opened;
}

/// Removes an emptied directory. One that has been swapped for a link since it was opened is removed as that link, and
/// what the link leads to stays untouched. `path` gives its path, only for a message.
template <class Path>
void RemoveEmptied(int directory, const char* name, const Path& path)
{
    if (const int error = UnlinkAt(directory, name, AT_REMOVEDIR); error == ENOTDIR)
        RequireGone(UnlinkAt(directory, name, 0));
    else if (error != 0 && error != ENOENT)
        Throw(exception::AccessDenied(PathText(path().view())));
}

/// Removes the tree at a path that does not end in a slash, down to any depth: the trail holds only a few of its
/// directories open at a time.
void RemoveTree(const NarrowString& root)
{
    FileDescriptor opened = OpenFolder(AT_FDCWD, root.c_str());
    if (!opened)
        return;
    DirectoryTrail trail(std::move(opened), root);
    // The subfolders that are left in each directory of the trail.
    std::vector<std::vector<NarrowString>> left{RemoveAllButFolders(trail.top())};
    for (;;) {
        if (std::vector<NarrowString>& folders = left.back(); !folders.empty()) {
            NarrowString name = std::move(folders.back());
            folders.pop_back();
            if (FileDescriptor folder = OpenFolder(trail.top(), name.c_str())) {
                trail.enter(std::move(folder), std::move(name), /*throughLink=*/false);
                left.push_back(RemoveAllButFolders(trail.top()));
            }
            continue;
        }
        left.pop_back();
        if (trail.depth() == 0)
            break;
        const NarrowString name = trail.name();
        trail.leave();
        RemoveEmptied(trail.top(), name.c_str(), [&] { return trail.path(name); });
    }
    RemoveEmptied(AT_FDCWD, root.c_str(), [&] { return root; });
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
    RefuseDotNames(root);
    RemoveTree(root);
}

} // namespace qz::kel::osdep::path
