/*
 * Makes and opens shared directories by walking a path step by step, each step opened relative to
 * the descriptor of the one before. walkTo serves both uses: when creating, it makes the missing
 * steps and widens their modes, and when opening, it throws on a missing one.
 */
#include "qz/kel/osdep/CreateSharedUnixDir.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/PathBytes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace qz::kel::osdep {
namespace {

constexpr mode_t kSharedDirectoryMode = 0777;

enum class IfMissing { kFail, kCreate };

FileDescriptor openDirectory(int parent, const char* name, int flags)
{
    return FileDescriptor(RetryOnEintr([&] { return openat(parent, name, flags | O_DIRECTORY | O_CLOEXEC); }));
}

bool isOursOrRoots(const struct stat& status)
{
    return status.st_uid == 0 || status.st_uid == geteuid();
}

bool isSafeFromOtherUsers(int parent, const char* name)
{
    struct stat status {};
    // A directory's owner can replace its entries, so a foreign owner rules it out whatever the
    // mode says.
    if (fstatat(parent, ".", &status, 0) != 0 || !isOursOrRoots(status))
        return false;
    if (!(status.st_mode & S_IWOTH))
        return true;
    // In a sticky directory, such as /tmp, nobody can replace what is someone else's.
    return (status.st_mode & S_ISVTX) && fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           isOursOrRoots(status);
}

void openToEveryone(const FileDescriptor& directory)
{
    // walkTo opens with O_PATH, and fchmod refuses such a descriptor, so the directory is opened
    // again for reading.
    const FileDescriptor readable = openDirectory(directory.get(), ".", O_RDONLY);
    const bool done = readable && RetryOnEintr([&] { return fchmod(readable.get(), kSharedDirectoryMode); }) == 0;
    // EPERM comes from a directory of another user, and EACCES from one we may not read. Both keep
    // the mode they have.
    if (!done && errno != EPERM && errno != EACCES)
        Throw(PosixError());
}

/// False if it was there already, which another process may have seen to a moment ago.
bool makeDirectory(int parent, const char* name, const std::filesystem::path& fullPath)
{
    struct stat status {};
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link passes as existing here; walkTo decides whether it may be followed.
        if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
            Throw(exception::ObjectAlreadyExists());
        return false;
    }
    // The umask can take bits from this mode, which is why walkTo widens a new directory
    // afterwards.
    if (RetryOnEintr([&] { return mkdirat(parent, name, kSharedDirectoryMode); }) == 0)
        return true;
    if (errno != EEXIST)
        Throw(exception::AccessDenied(fullPath.c_str()));
    return false;
}

FileDescriptor walkTo(const std::filesystem::path& target, IfMissing ifMissing)
{
    // "/a/b/" ends in an empty step, so "/a/b" is walked instead, and walked equals whole exactly
    // at the last real directory.
    const std::filesystem::path whole = target.has_filename() ? target : target.parent_path();
    std::filesystem::path walked;
    FileDescriptor directory;
    for (const std::filesystem::path& step : whole) {
        walked /= step;
        const int parent = directory ? directory.get() : AT_FDCWD;
        const bool made = ifMissing == IfMissing::kCreate && makeDirectory(parent, step.c_str(), walked);
        const bool follow = walked != whole && isSafeFromOtherUsers(parent, step.c_str());
        // O_PATH asks for no read permission on the directory itself, so steps that we may only
        // search can still be passed.
        FileDescriptor next = openDirectory(parent, step.c_str(), follow ? O_PATH : O_PATH | O_NOFOLLOW);
        if (!next)
            Throw(PosixError());
        if (made)
            openToEveryone(next);
        directory = std::move(next);
    }
    return directory;
}

void createDirectory(const std::filesystem::path& target)
{
    if (!target.is_absolute())
        Throw(exception::InvalidArgument());
    // walkTo widens just what it made, so this call covers a target that was there before.
    openToEveryone(walkTo(target, IfMissing::kCreate));
}

} // namespace

void CreateSharedUnixDir(const WideString& directory)
{
    createDirectory(PathBytes(directory).c_str());
}

void CreateSharedUnixDirOf(const std::filesystem::path& file)
{
    createDirectory(file.parent_path());
}

FileDescriptor OpenSharedUnixDir(const std::filesystem::path& directory)
{
    // A bare file name has an empty parent path, which stands for the current directory.
    return walkTo(directory.empty() ? "." : directory, IfMissing::kFail);
}

} // namespace qz::kel::osdep
