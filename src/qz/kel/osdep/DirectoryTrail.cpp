/*
 * Keeps the chain of directories from a root down to the current one while limiting how many stay
 * open. enter adds a level and may close the uppermost open one below the root; leave drops the
 * last level and first reopens its parent if that was closed. A reopened directory must be the
 * same file that was recorded on entry.
 */
#include "qz/kel/osdep/DirectoryTrail.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/DirectoryNames.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/PathChecks.h"

#include <utility>

#include <fcntl.h>

namespace qz::kel::osdep::path::detail {
namespace {

FileDescriptor OpenAt(int directory, const char* name, int flags)
{
    return FileDescriptor(RetryOnEintr([&] { return openat(directory, name, flags); }));
}

} // namespace

DirectoryTrail::DirectoryTrail(FileDescriptor root, NarrowString path)
{
    const struct stat status = StatusOf(root.get());
    m_levels.push_back({std::move(path), status, false, std::move(root)});
}

void DirectoryTrail::enter(FileDescriptor opened, NarrowString name, bool throughLink)
{
    // The status is read first, because the next statement moves the descriptor away.
    const struct stat status = StatusOf(opened.get());
    m_levels.push_back({std::move(name), status, throughLink, std::move(opened)});
    // Were the limit 3 and m_firstOpen 1, a fifth level would make 5 - 1 exceed it, so level 1
    // closes and m_firstOpen becomes 2.
    if (m_levels.size() - m_firstOpen > kOpenLevels)
        m_levels[m_firstOpen++].descriptor = FileDescriptor();
}

void DirectoryTrail::leave()
{
    // Needs an entered level: with the root alone the subtraction would wrap around.
    const std::size_t parent = m_levels.size() - 2;
    if (parent != 0 && parent < m_firstOpen) {
        // Must come before pop_back, since reopen starts from the level below the parent.
        m_levels[parent].descriptor = reopen(parent);
        m_firstOpen = parent;
    }
    m_levels.pop_back();
}

NarrowString DirectoryTrail::path() const
{
    return pathTo(depth());
}

NarrowString DirectoryTrail::path(const NarrowString& entry) const
{
    return EntryPath(path(), entry);
}

NarrowString DirectoryTrail::pathTo(std::size_t level) const
{
    NarrowString joined = m_levels.front().name;
    for (std::size_t n = 1; n <= level; ++n)
        joined = EntryPath(joined, m_levels[n].name);
    return joined;
}

FileDescriptor DirectoryTrail::verified(FileDescriptor opened, std::size_t level) const
{
    struct stat status;
    if (!opened || fstat(opened.get(), &status) != 0 || !IsSameFile(status, m_levels[level].status))
        Throw(exception::AccessDenied(PathText(pathTo(level).view())));
    return opened;
}

FileDescriptor DirectoryTrail::reopen(std::size_t level) const
{
    const Level& below = m_levels[level + 1];
    // One step up is enough here, and verified catches a directory that has been moved under
    // another parent meanwhile.
    if (!below.throughLink)
        return verified(OpenAt(below.descriptor.get(), "..", kOpenDirectory), level);

    // What a link leads to has its own parent. So the way is the one taken before, down from the root, where every
    // level above this one is closed.
    FileDescriptor opened;
    // For level 2 this opens level 1 from the root, then level 2 from level 1, checking each. A
    // level not entered through a link may not be one now.
    for (std::size_t n = 1; n <= level; ++n) {
        const Level& next = m_levels[n];
        const int directory = n == 1 ? m_levels.front().descriptor.get() : opened.get();
        opened =
            verified(OpenAt(directory, next.name.c_str(), kOpenDirectory | (next.throughLink ? 0 : O_NOFOLLOW)), n);
    }
    return opened;
}

} // namespace qz::kel::osdep::path::detail
