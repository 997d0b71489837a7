#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <cstddef>
#include <vector>

#include <sys/stat.h>

namespace qz::kel::osdep::path::detail {

/// The directories of a tree walk, from its root down to the one being worked in, each entered from the one above it
/// by name. Only the root and the deepest few stay open, so that a tree of any depth costs a bounded number of
/// descriptors. Going back up to a directory that was closed meanwhile opens it again: through ".." of the one below
/// it, or down from the root by name for one below a link that was followed. Either way it must be the very directory
/// that was entered, by device and inode, or else another program has moved part of the tree, and leaving throws
/// AccessDenied rather than go on somewhere else. One thread uses a trail at a time.
class DirectoryTrail {
public:
    /// How many directories below the root stay open.
    static constexpr std::size_t kOpenLevels = 16;

    /// Starts at the root, which `path` names. Throws PosixError if the descriptor cannot be examined.
    DirectoryTrail(FileDescriptor root, NarrowString path);

    /// The descriptor of the directory being worked in.
    int top() const { return m_levels.back().descriptor.get(); }
    /// Its device and inode, among the rest of what fstat told when it was entered.
    const struct stat& status() const { return m_levels.back().status; }
    /// Its name in the directory above, or the root's path.
    const NarrowString& name() const { return m_levels.back().name; }
    /// How far below the root it lies.
    std::size_t depth() const { return m_levels.size() - 1; }

    /// Enters a directory of the one being worked in, which `opened` holds. `throughLink` tells that its name is a link
    /// that was followed, so that the way back cannot be "..".
    void enter(FileDescriptor opened, NarrowString name, bool throughLink);
    /// Goes back up to the directory above, which must not be the root's parent.
    void leave();

    /// The path of the directory being worked in, or of an entry in it. Only for messages: in a deep tree it may be
    /// longer than the system takes.
    NarrowString path() const;
    NarrowString path(const NarrowString& entry) const;

private:
    struct Level {
        NarrowString name;
        struct stat status;
        bool throughLink;
        FileDescriptor descriptor; ///< Closed while the level lies above the open ones, the root's never.
    };

    NarrowString pathTo(std::size_t level) const;
    /// Throws AccessDenied naming the level unless the descriptor is that level's directory.
    FileDescriptor verified(FileDescriptor opened, std::size_t level) const;
    /// The descriptor of a level above the open ones, made again.
    FileDescriptor reopen(std::size_t level) const;

    std::vector<Level> m_levels;
    /// The shallowest level below the root that is open; all below it are too.
    std::size_t m_firstOpen = 1;
};

} // namespace qz::kel::osdep::path::detail
