#include "qz/kel/osdep/BinaryFile.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/FindFiles.h"
#include "qz/kel/osdep/PathChecks.h"
#include "qz/kel/osdep/path.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

constexpr std::size_t kCopyBlockSize = 4096;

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

/// Copies to a new name beside the target, so that the target is replaced in one step.
void ReplaceWithCopy(const WideString& from, const WideString& to)
{
    const BinaryFile source(from, BinaryFile::kReadOnly);
    NarrowString copyName = Join(DirName(to), WideString(L".moving.XXXXXX"));
    const int descriptor = mkostemp(copyName.begin(), O_CLOEXEC);
    if (descriptor == -1)
        Throw(PosixError());
    BinaryFile copy(descriptor);
    try {
        CopyBytes(source, copy);
        copy.sync();
        RequireSuccess(ErrorOf(std::rename, copyName, NarrowString(to).c_str()));
    } catch (...) {
        ErrorOf(unlink, copyName);
        throw;
    }
}

} // namespace

void CpFile(const WideString& from, const WideString& to, bool overwrite)
{
    RequireAbsolute(from);
    RequireAbsolute(to);
    if (DoesFileExist(to) && !overwrite)
        Throw(exception::FileAlreadyExists());
    if (from.view() == to.view() || NameOneFile(stat, from, to))
        return;

    const BinaryFile source(from, BinaryFile::kReadOnly);
    BinaryFile target(to, BinaryFile::kReadWrite | BinaryFile::kCreate | (overwrite ? BinaryFile::kTruncate : 0));
    CopyBytes(source, target);
}

void CpDir(const WideString& from, const WideString& to)
{
    RequireAbsolute(from);
    RequireAbsolute(to);
    RequireDirectory(from);
    if (LeadsInto(to, from))
        Throw(exception::InvalidArgument());

    if (!IsDirectory(to.c_str()))
        CreateDir(to.c_str());
    for (const WideString& entry : FindFiles().getFilenames(Join(from, WideString(L"*")), FindFiles::kNoFlags)) {
        const WideString target = Join(to, BaseName(entry));
        if (IsDirectory(entry.c_str()))
            CpDir(entry, target + L'/');
        else
            CpFile(entry, target, /*overwrite=*/true);
    }
}

void RenameFile(const WideString& from, const WideString& to)
{
    RequireAbsolute(from);
    RequireAbsolute(to);
    if (from.view() == to.view())
        return;

    const int error = ErrorOf(std::rename, from, NarrowString(to).c_str());
    if (error != EXDEV) {
        RequireSuccess(error);
    } else if (!NameOneFile(lstat, from, to)) { // Two mounts may show the very same file.
        ReplaceWithCopy(from, to);
        RemoveFile(from, /*quiet=*/false);
    }
}

} // namespace qz::kel::osdep::path
