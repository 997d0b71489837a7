#pragma once

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/path.h"

#include <cerrno>
#include <cstdint>

// What the sources behind path.h share. A check throws in the name of its caller.
namespace qz::kel::osdep::path::detail {

inline void RequireAbsolute(const WideString& path, const char* file = __builtin_FILE(),
                            std::uint32_t line = __builtin_LINE())
{
    if (!IsAbs(path))
        Throw(exception::InvalidArgument(), file, line);
}

inline void RequireDirectory(const WideString& path, const char* file = __builtin_FILE(),
                             std::uint32_t line = __builtin_LINE())
{
    if (!IsDirectory(path.c_str()))
        Throw(exception::NonexistentException(), file, line);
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

} // namespace qz::kel::osdep::path::detail
