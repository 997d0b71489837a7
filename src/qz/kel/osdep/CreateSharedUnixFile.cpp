#include "qz/kel/osdep/CreateSharedUnixFile.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/Sleep.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace qz::kel::osdep {
namespace {

constexpr mode_t kSharedFileMode = 0666;

FileDescriptor openOrCreate(int directory, const char* name)
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (FileDescriptor file{RetryOnEintr([&] { return openat(directory, name, kFlags, kSharedFileMode); })})
            return file;
        // Another user may have just created the file, and not yet have widened its mode.
        if (errno != EACCES || attempt == kAttempts)
            Throw(PosixError());
        Sleep(1);
    }
}

// The names are counted through the directory, or a second one could be removed between the opening and the count.
bool isPlainFileOfOneName(int file, int directory, const char* name)
{
    struct stat opened {};
    struct stat named {};
    return fstat(file, &opened) == 0 && fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           IsSameFile(opened, named) && S_ISREG(named.st_mode) && named.st_nlink == 1;
}

} // namespace

int CreateSharedUnixFile(const NarrowString& path)
{
    const std::filesystem::path location = path.c_str();
    const std::string name = location.filename();
    const FileDescriptor directory = OpenSharedUnixDir(location.parent_path());

    FileDescriptor file = openOrCreate(directory.get(), name.c_str());
    if (!isPlainFileOfOneName(file.get(), directory.get(), name.c_str()))
        Throw(PosixError(EPERM));
    if (RetryOnEintr([&] { return fchmod(file.get(), kSharedFileMode); }) != 0 && errno != EPERM)
        Throw(PosixError());
    return file.release();
}

} // namespace qz::kel::osdep
