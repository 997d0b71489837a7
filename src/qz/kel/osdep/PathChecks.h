#pragma once

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/path.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

// What the sources behind path.h share. A check throws in the name of its caller.
namespace qz::kel::osdep::path::detail {

inline void RequireAbsolute(const WideString& path, const char* file = __builtin_FILE(),
                            std::uint32_t line = __builtin_LINE())
{
    if (!IsAbs(path))
        Throw(exception::InvalidArgument(), file, line);
}

/// The bytes of an absolute path, which are what the system takes.
inline NarrowString AbsolutePathBytes(const WideString& path, const char* file = __builtin_FILE(),
                                      std::uint32_t line = __builtin_LINE())
{
    RequireAbsolute(path, file, line);
    return PathBytes(path);
}

inline void RequireSuccess(int error, const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE())
{
    if (error != 0)
        Throw(PosixError(error), file, line);
}

/// Makes a system call whose first argument is a path, and gives 0 or its errno.
template <class Call, class... Args>
int ErrorOf(Call call, const NarrowString& path, Args... args)
{
    return RetryOnEintr([&] { return call(path.c_str(), args...); }) == -1 ? errno : 0;
}

// A wide path reaches the system only through PathBytes, which refuses one that the locale would change.
template <class Call, class... Args>
int ErrorOf(Call call, const WideString& path, Args... args) = delete;
template <class Call, class... Args>
int ErrorOf(Call call, const wchar_t* path, Args... args) = delete;

/// Follows links.
inline bool IsDirectoryAt(const NarrowString& path)
{
    struct stat status;
    return ErrorOf(stat, path, &status) == 0 && S_ISDIR(status.st_mode);
}

/// Does not follow a last link, which it looks for.
inline bool IsSymLinkAt(const NarrowString& path)
{
    struct stat status;
    return ErrorOf(lstat, path, &status) == 0 && S_ISLNK(status.st_mode);
}

/// Opens a directory, following a last link unless O_NOFOLLOW is added.
inline constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

/// What fstat tells of an open file. Throws PosixError if it cannot tell.
inline struct stat StatusOf(int descriptor, const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE())
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        Throw(PosixError(), file, line);
    return status;
}

inline void RequireDirectory(const NarrowString& path, const char* file = __builtin_FILE(),
                             std::uint32_t line = __builtin_LINE())
{
    if (!IsDirectoryAt(path))
        Throw(exception::NonexistentException(), file, line);
}

} // namespace qz::kel::osdep::path::detail
