#include "common/RetryOnEintr.h"
#include "common/TransferAll.h"
#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/DirectoryTrail.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

/// What a copy moves through its own memory where the system cannot copy between the two files by itself.
constexpr std::size_t kCopyBlockSize = 128 * 1024;
/// What the system is asked to copy by itself at a time: as much as it will.
constexpr std::size_t kSystemCopySize = std::size_t{1} << 30;
constexpr mode_t kNewDirectoryMode = 0700;
constexpr mode_t kNewFileMode = 0600;
/// What a tree copy refuses a FIFO, a device or a socket with.
constexpr int kUncopiedKind = ENOTSUP;
constexpr char kMovingName[] = ".moving.XXXXXX";
/// The files of a tree copy are opened so that the open never waits, should a name have become a FIFO meanwhile.
constexpr int kPlainFileFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

/// `examine` is stat, or lstat to take links for files of their own.
bool NameOneFile(int (*examine)(const char*, struct stat*), const NarrowString& a, const NarrowString& b)
{
    struct stat first;
    struct stat second;
    return ErrorOf(examine, a, &first) == 0 && ErrorOf(examine, b, &second) == 0 && IsSameFile(first, second);
}

/// Whether a path, which need not exist yet, leads to the directory or below it.
bool LeadsInto(const NarrowString& path, const NarrowString& directory)
{
    std::error_code ignored;
    for (auto place = std::filesystem::weakly_canonical(path.c_str(), ignored);; place = place.parent_path()) {
        if (NameOneFile(stat, place.c_str(), directory))
            return true;
        if (!place.has_relative_path())
            return false;
    }
}

FileDescriptor OpenFile(const NarrowString& path, int flags)
{
    FileDescriptor opened(RetryOnEintr([&] { return open(path.c_str(), flags | O_CLOEXEC, kNewFileMode); }));
    if (!opened)
        Throw(PosixError());
    return opened;
}

/// Copies from where each file stands through memory, to the end of the source.
void CopyThroughMemory(int from, int to)
{
    const std::unique_ptr<char[]> block(new char[kCopyBlockSize]);
    while (const ssize_t count = RetryOnEintr([&] { return read(from, block.get(), kCopyBlockSize); })) {
        if (count == -1)
            Throw(exception::FileReadFailed());
        if (TransferAll(::write, to, block.get(), static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
            Throw(exception::FileWriteFailed());
    }
}

/// Copies from where each file stands to the end of the source. The system copies between the two files by itself
/// where it can, without the bytes passing through this process. What it cannot copy goes through memory, which also
/// tells a failed read from a failed write. So does all of a file of which it copies nothing at first, since the files
/// that the system makes up as they are read may tell it that they are empty.
void CopyToEnd(int from, int to)
{
    const auto copy = [&] { return copy_file_range(from, nullptr, to, nullptr, kSystemCopySize, 0); };
    ssize_t count = RetryOnEintr(copy);
    const bool copied = count > 0;
    while (count > 0)
        count = RetryOnEintr(copy);
    if (count != 0 || !copied)
        CopyThroughMemory(from, to);
}

void CopyFile(const NarrowString& from, const NarrowString& to, bool overwrite)
{
    if (from.view() == to.view() || NameOneFile(stat, from, to))
        return;
    const FileDescriptor source = OpenFile(from, O_RDONLY);
    const FileDescriptor target = OpenFile(to, O_RDWR | O_CREAT | (overwrite ? O_TRUNC : 0));
    CopyToEnd(source.get(), target.get());
}

/// A tree copy takes only directories and plain files: reading a FIFO would wait for a writer, and a device may never
/// end. So it refuses the rest before anything is made of it.
void RefuseUncopiedKind(const struct stat& status)
{
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        Throw(PosixError(kUncopiedKind));
}

/// Refuses what is no plain file now that it is open.
void RequirePlainFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        Throw(PosixError(S_ISDIR(status.st_mode) ? EISDIR : kUncopiedKind));
}

/// Opens a file of the target that was there before the copy. A link is judged by what it leads to and followed, as
/// one that was there; anything else is opened only as what it is, so that a link swapped in meanwhile fails with
/// ELOOP. Gives nothing if it is the source itself, which must not be cut short.
FileDescriptor OpenOldTarget(int directory, const char* name, const struct stat& source)
{
    struct stat found;
    const bool isLink = fstatat(directory, name, &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode);
    if (fstatat(directory, name, &found, isLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
        RefuseUncopiedKind(found);
    // A link that leads nowhere has its file made, as by any other program that writes through it.
    const int flags = O_WRONLY | O_CREAT | kPlainFileFlags | (isLink ? 0 : O_NOFOLLOW);
    FileDescriptor opened(RetryOnEintr([&] { return openat(directory, name, flags, kNewFileMode); }));
    if (!opened)
        Throw(PosixError());
    const struct stat status = StatusOf(opened.get());
    if (IsSameFile(status, source))
        return FileDescriptor();
    RequirePlainFile(status);
    if (RetryOnEintr([&] { return ftruncate(opened.get(), 0); }) != 0)
        Throw(PosixError());
    return opened;
}

/// `from` is a plain file by what stat told of it. The target is made in the directory being worked in, as a file of
/// its own, or else overwritten.
void CopyPlainFile(const NarrowString& from, const DirectoryTrail& target, const char* name)
{
    const FileDescriptor source = OpenFile(from, O_RDONLY | kPlainFileFlags);
    const struct stat status = StatusOf(source.get());
    RequirePlainFile(status);
    const int directory = target.top();
    FileDescriptor copy(RetryOnEintr(
        [&] { return openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | kPlainFileFlags, kNewFileMode); }));
    if (!copy && errno != EEXIST)
        Throw(PosixError());
    if (copy || (copy = OpenOldTarget(directory, name, status)))
        CopyToEnd(source.get(), copy.get());
}

/// The two trees of a copy. Following a link to a directory would loop if the directory held the link, lay in the other
/// tree, or held either root: the copy would take in what it writes, or copy itself again and again. Any other link is
/// followed, a link to a sibling directory included.
struct CopyRoots {
    NarrowString from;
    NarrowString to;

    /// Throws PosixError with ELOOP if the path, which leads to a directory, is such a link. `holder` is the directory
    /// that the path lies in, and `otherRoot` the root of the tree that it does not lie in.
    void refuseLoopingLink(const NarrowString& path, const NarrowString& holder, const NarrowString& otherRoot) const
    {
        if (!IsSymLinkAt(path))
            return;
        if (LeadsInto(holder, path) || LeadsInto(path, otherRoot) || LeadsInto(from, path) || LeadsInto(to, path))
            Throw(PosixError(ELOOP));
    }
};

/// Enters the target's directory of that name, made if it is missing. Each is made and opened in the directory being
/// worked in, and never through a link that has been swapped in meanwhile, which fails with ELOOP. A link that was
/// there already is judged as one of the source is, and followed.
void EnterTargetDirectory(DirectoryTrail& target, const NarrowString& name, const CopyRoots& roots)
{
    const int directory = target.top();
    const auto openHere = [&](int flags) {
        return FileDescriptor(RetryOnEintr([&] { return openat(directory, name.c_str(), flags); }));
    };
    const bool made = RetryOnEintr([&] { return mkdirat(directory, name.c_str(), kNewDirectoryMode); }) == 0;
    if (!made && errno != EEXIST)
        Throw(exception::AccessDenied(PathText(target.path(name).view())));

    if (struct stat found;
        !made && fstatat(directory, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode)) {
        const NarrowString path = target.path(name);
        roots.refuseLoopingLink(path, target.path(), roots.from);
        FileDescriptor opened = openHere(kOpenDirectory);
        struct stat judged;
        if (!opened || ErrorOf(stat, path, &judged) != 0)
            Throw(exception::ObjectAlreadyExists());
        // The link was judged by its path, which must still lead where the descriptor does.
        if (!IsSameFile(judged, StatusOf(opened.get())))
            Throw(PosixError(ELOOP));
        target.enter(std::move(opened), name, /*throughLink=*/true);
        return;
    }
    FileDescriptor opened = openHere(kOpenDirectory | O_NOFOLLOW);
    if (!opened && errno == ENOTDIR) {
        // A directory that was made here or found here a moment ago, and is something else now, has been swapped for
        // it: the system tells a link that it will not follow as not a directory.
        struct stat found;
        const bool link = fstatat(directory, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode);
        if (made || link)
            Throw(PosixError(ELOOP));
        Throw(exception::ObjectAlreadyExists());
    }
    if (!opened)
        Throw(PosixError());
    target.enter(std::move(opened), name, /*throughLink=*/false);
}

/// The directories that a tree copy is inside of, on both sides. A link back to one of them would lead the copy around
/// and around.
class CopyChain {
public:
    /// Throws PosixError with ELOOP if the directory is in the chain already.
    void push(const struct stat& directory)
    {
        const auto isThisOne = [&](const struct stat& entered) { return IsSameFile(entered, directory); };
        if (std::any_of(m_directories.begin(), m_directories.end(), isThisOne))
            Throw(PosixError(ELOOP));
        m_directories.push_back(directory);
    }

    std::size_t depth() const { return m_directories.size(); }
    void cut(std::size_t depth) { m_directories.resize(depth); }

private:
    std::vector<struct stat> m_directories;
};

/// Copies the entries of a source directory, by these names, into the target directory being worked in, following
/// links, and so on down. What is refused, is refused before anything is made for it. A tree may be as deep as its
/// paths allow, so the walk keeps a stack of its own rather than use the thread's, which may be small.
void CopyContents(const NarrowString& from, std::vector<NarrowString> names, DirectoryTrail& target,
                  const CopyRoots& roots, CopyChain& chain)
{
    struct Level {
        NarrowString from;
        std::vector<NarrowString> names;
        std::size_t next;
        std::size_t chainDepth; ///< What the chain held before this level was entered.
    };
    std::vector<Level> levels;
    levels.push_back({from, std::move(names), 0, chain.depth()});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            const std::size_t depth = level.chainDepth;
            levels.pop_back();
            if (!levels.empty()) {
                target.leave();
                chain.cut(depth);
            }
            continue;
        }
        const NarrowString& name = level.names[level.next++];
        const NarrowString source = EntryPath(level.from, name);
        struct stat status;
        RequireSuccess(ErrorOf(stat, source, &status));
        RefuseUncopiedKind(status);
        if (S_ISREG(status.st_mode)) {
            CopyPlainFile(source, target, name.c_str());
            continue;
        }
        const std::size_t depth = chain.depth();
        chain.push(status);
        roots.refuseLoopingLink(source, level.from, roots.to);
        std::vector<NarrowString> inner = ListNames(source, /*includeHidden=*/false);
        EnterTargetDirectory(target, name, roots);
        chain.push(target.status());
        // The last use of `level` and `name`, which the new level may move.
        levels.push_back({source, std::move(inner), 0, depth});
    }
}

/// Copies to a new name beside the target, so that the target is replaced in one step.
void ReplaceWithCopy(const NarrowString& from, const NarrowString& to)
{
    const FileDescriptor source = OpenFile(from, O_RDONLY);
    NarrowString copyName = to.substr(0, to.rfind('/') + 1) + kMovingName;
    const FileDescriptor copy(mkostemp(copyName.begin(), O_CLOEXEC));
    if (!copy)
        Throw(PosixError());
    try {
        CopyToEnd(source.get(), copy.get());
        if (RetryOnEintr([&] { return fsync(copy.get()); }) != 0)
            Throw(PosixError());
        RequireSuccess(ErrorOf(std::rename, copyName, to.c_str()));
    } catch (...) {
        ErrorOf(unlink, copyName);
        throw;
    }
}

} // namespace

void CpFile(const WideString& from, const WideString& to, bool overwrite)
{
    const NarrowString source = AbsolutePathBytes(from);
    const NarrowString target = AbsolutePathBytes(to);
    if (DoesFileExist(to) && !overwrite)
        Throw(exception::FileAlreadyExists());
    CopyFile(source, target, overwrite);
}

void CpDir(const WideString& from, const WideString& to)
{
    const CopyRoots roots{AbsolutePathBytes(from), AbsolutePathBytes(to)};
    RequireDirectory(roots.from);
    if (LeadsInto(roots.to, roots.from))
        Throw(exception::InvalidArgument());

    if (!IsDirectoryAt(roots.to))
        CreateDir(to.c_str());
    std::vector<NarrowString> names = ListNames(roots.from, /*includeHidden=*/false);
    if (names.empty())
        return;
    // The root of the target is the caller's, reached by its path as it stands.
    FileDescriptor root(RetryOnEintr([&] { return open(roots.to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!root)
        Throw(PosixError());
    DirectoryTrail target(std::move(root), roots.to);
    struct stat source;
    RequireSuccess(ErrorOf(stat, roots.from, &source));
    CopyChain chain;
    chain.push(source);
    chain.push(target.status());
    CopyContents(roots.from, std::move(names), target, roots, chain);
}

void RenameFile(const WideString& from, const WideString& to)
{
    const NarrowString source = AbsolutePathBytes(from);
    const NarrowString target = AbsolutePathBytes(to);
    if (from.view() == to.view())
        return;

    const int error = ErrorOf(std::rename, source, target.c_str());
    if (error != EXDEV) {
        RequireSuccess(error);
    } else if (!NameOneFile(lstat, source, target)) { // Two mounts may show the very same file.
        ReplaceWithCopy(source, target);
        RequireSuccess(ErrorOf(unlink, source));
    }
}

} // namespace qz::kel::osdep::path
