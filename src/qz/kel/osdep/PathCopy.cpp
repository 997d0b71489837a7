#include "qz/kel/osdep/BinaryFile.h"
#include "qz/kel/osdep/DirectoryNames.h"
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

/// Copies what the directory holds into the target, following links.
void CopyContents(const NarrowString& from, const NarrowString& to, CopyChain& chain)
{
    for (const NarrowString& name : ListNames(from, /*includeHidden=*/false)) {
        const NarrowString source = EntryPath(from, name);
        const NarrowString target = EntryPath(to, name);
        if (!IsDirectoryAt(source)) {
            CopyFile(source, target, /*overwrite=*/true);
            continue;
        }
        const std::size_t depth = chain.depth();
        chain.push(source); // before anything is made for it
        MakeDirectory(target);
        chain.push(target);
        CopyContents(source, target, chain);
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
    const NarrowString source = AbsolutePathBytes(from);
    const NarrowString target = AbsolutePathBytes(to);
    RequireDirectory(source);
    if (LeadsInto(target, source))
        Throw(exception::InvalidArgument());

    if (!IsDirectoryAt(target))
        CreateDir(to.c_str());
    CopyChain chain;
    chain.push(source);
    chain.push(target);
    CopyContents(source, target, chain);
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
