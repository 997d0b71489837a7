#pragma once

#include <sys/stat.h>

namespace qz::kel::osdep {

/// Whether two results of `stat` describe one file, under whatever names.
inline bool IsSameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace qz::kel::osdep
