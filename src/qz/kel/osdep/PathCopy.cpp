#include "qz/kel/osdep/BinaryFile.h"
#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

constexpr std::size_t kCopyBlockSize = 4096;
constexpr mode_t kNewDirectoryMode = 0700;
constexpr mode_t kNewFileMode = 0600;
/// What a tree copy refuses a FIFO, a device or a socket with.
constexpr int kUncopiedKind = ENOTSUP;
constexpr char kMovingName[] = ".moving.XXXXXX";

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

void CopyBytes(const BinaryFile& source, BinaryFile& target)
{
    char block[kCopyBlockSize];
    while (const int count = RetryOnEintr([&] { return source.read(block, sizeof block); })) {
        if (count == -1)
            Throw(exception::FileReadFailed());
        if (target.writeExactSize(block, count) == -1)
            Throw(exception::FileWriteFailed());
    }
}

void CopyFile(const NarrowString& from, const NarrowString& to, bool overwrite)
{
    if (from.view() == to.view() || NameOneFile(stat, from, to))
        return;
    const BinaryFile source(from, BinaryFile::kReadOnly);
    BinaryFile target(to, BinaryFile::kReadWrite | BinaryFile::kCreate | (overwrite ? BinaryFile::kTruncate : 0));
    CopyBytes(source, target);
}

/// A tree copy takes only directories and plain files: reading a FIFO would wait for a writer, and a device may never
/// end. So it refuses the rest before anything is made of it.
void RefuseUncopiedKind(const struct stat& status)
{
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        Throw(PosixError(kUncopiedKind));
}

/// Opens a plain file of a tree copy. It does not wait, should the name have become a FIFO since it was looked at.
BinaryFile OpenPlainFile(const NarrowString& path, int flags)
{
    FileDescriptor opened(
        RetryOnEintr([&] { return open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode); }));
    struct stat status;
    if (!opened || fstat(opened.get(), &status) != 0)
        Throw(PosixError());
    if (!S_ISREG(status.st_mode))
        Throw(PosixError(S_ISDIR(status.st_mode) ? EISDIR : kUncopiedKind));
    return BinaryFile(opened.release());
}

/// `found` is what stat gave for `from`.
void CopyPlainFile(const NarrowString& from, const struct stat& found, const NarrowString& to)
{
    if (struct stat old; ErrorOf(stat, to, &old) == 0) {
        if (IsSameFile(found, old))
            return;
        RefuseUncopiedKind(old);
    }
    const BinaryFile source = OpenPlainFile(from, O_RDONLY);
    BinaryFile target = OpenPlainFile(to, O_RDWR | O_CREAT | O_TRUNC);
    CopyBytes(source, target);
}

/// Makes one directory of a tree copy, whose parent is there.
void MakeDirectory(const NarrowString& path)
{
    if (IsDirectoryAt(path))
        return;
    if (const int error = ErrorOf(mkdir, path, kNewDirectoryMode); error == EEXIST)
        Throw(exception::ObjectAlreadyExists());
    else if (error != 0)
        Throw(exception::AccessDenied(WideString(path)));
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

/// The directories that a tree copy is inside of, on both sides. A link back to one of them would lead the copy around
/// and around.
class CopyChain {
public:
    /// Throws PosixError with ELOOP if the directory is in the chain already.
    void push(const NarrowString& directory)
    {
        struct stat status;
        if (ErrorOf(stat, directory, &status) != 0)
            return;
        const auto isThisOne = [&](const struct stat& entered) { return IsSameFile(entered, status); };
        if (std::any_of(m_directories.begin(), m_directories.end(), isThisOne))
            Throw(PosixError(ELOOP));
        m_directories.push_back(status);
    }

    std::size_t depth() const { return m_directories.size(); }
    void cut(std::size_t depth) { m_directories.resize(depth); }

private:
    std::vector<struct stat> m_directories;
};

/// Copies what the directory holds into the target, following links. What is refused, is refused before anything is
/// made for it.
void CopyContents(const NarrowString& from, const NarrowString& to, const CopyRoots& roots, CopyChain& chain)
{
    for (const NarrowString& name : ListNames(from, /*includeHidden=*/false)) {
        const NarrowString source = EntryPath(from, name);
        const NarrowString target = EntryPath(to, name);
        struct stat status;
        RequireSuccess(ErrorOf(stat, source, &status));
        RefuseUncopiedKind(status);
        if (S_ISREG(status.st_mode)) {
            CopyPlainFile(source, status, target);
            continue;
        }
        const std::size_t depth = chain.depth();
        chain.push(source);
        roots.refuseLoopingLink(source, from, roots.to);
        roots.refuseLoopingLink(target, to, roots.from);
        MakeDirectory(target);
        chain.push(target);
        CopyContents(source, target, roots, chain);
        chain.cut(depth);
    }
}

/// Copies to a new name beside the target, so that the target is replaced in one step.
void ReplaceWithCopy(const NarrowString& from, const NarrowString& to)
{
    const BinaryFile source(from, BinaryFile::kReadOnly);
    NarrowString copyName = to.substr(0, to.rfind('/') + 1) + kMovingName;
    const int descriptor = mkostemp(copyName.begin(), O_CLOEXEC);
    if (descriptor == -1)
        Throw(PosixError());
    BinaryFile copy(descriptor);
    try {
        CopyBytes(source, copy);
        copy.sync();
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
    CopyChain chain;
    chain.push(roots.from);
    chain.push(roots.to);
    CopyContents(roots.from, roots.to, roots, chain);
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
