#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <type_traits>

#include <sys/stat.h>
#include <sys/types.h>

namespace qz::kel::osdep {

/// The open file of a named object. Any user may have written what is read from it.
///
/// Its advisory lock belongs to this process alone. A child that `fork` makes closes its copy of the descriptor at
/// once, which leaves the parent's lock alone and keeps none of it: until the child opens the file again with `reopen`
/// or `reopenInherited`, it is no user of the file, and every operation but those fails with EBADF there. A fork does
/// not wait for any file to be opened or closed elsewhere; a child made without the fork handlers (vfork, posix_spawn)
/// may only exec or end.
///
/// A file is used by one thread at a time, but may be made and destroyed beside others.
class SharedFile {
public:
    /// What a forked child keeps of the file until it opens it again.
    enum class InChild {
        kPath, ///< only the path, which it opens as a newcomer does
        /// also the parent's descriptor, set aside for `reopenInherited` whatever befalls the path. Nothing locks or
        /// unlocks through it, but it keeps the parent's open file, and so a lock that a parent which died held on it,
        /// until the child reopens the file, execs or ends.
        kThisFile,
    };

    /// Opens or creates the file; throws what CreateSharedUnixFile throws.
    explicit SharedFile(const NarrowString& path, InChild inChild = InChild::kPath);
    ~SharedFile();

    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    /// How many forks lie between this process and the one that loaded the library. An object that joined its files in
    /// another generation was inherited, and has yet to join them here.
    static std::uint64_t forkGeneration() noexcept;

    /// False in a forked child until it reopens the file.
    bool isOpen() const noexcept;

    /// Opens the file afresh, by its path, as a new user does: its directory is made again if it has gone. On failure
    /// errno tells why, and it stays closed.
    bool reopen() noexcept;

    /// Whether a forked child keeps a hold on the file that its parent had open, to open it with `reopenInherited`.
    bool keepsInheritedFile() const noexcept;

    /// Opens the file that the child keeps a hold on as the child's own, even where its name has gone since, and lets
    /// go of the hold; true at once if it is open. On failure errno tells why, and the hold is kept.
    bool reopenInherited() noexcept;

    bool isSameFileAs(const SharedFile& other) const noexcept;

    /// Whether the path still names the file that is open, which a lock means to others only then: once the file or a
    /// folder above it has been removed or replaced, newcomers open another file at that path.
    bool isStillAtItsPath() const noexcept;

    /// Whether the file has lost its last name, as it does when it or its folder is removed, or another file is put in
    /// its place. Cheaper than `isStillAtItsPath`, but blind to a folder or link on the way that now leads elsewhere.
    bool isRemoved() const noexcept;

    /// The file's System V key, as `ftok` makes it of the file's identity, so that it stays the same after the file has
    /// lost its name. -1 if the file is closed.
    key_t key() const noexcept;

    /// `operation` is one of `flock`'s. On failure errno tells why.
    bool lock(int operation) const noexcept;
    void unlock() const noexcept;

    /// Transfer a whole value, as it lies in memory.
    template <class T>
    bool read(off_t offset, T& value) const noexcept
    {
        static_assert(std::has_unique_object_representations_v<T>);
        return readBytes(offset, &value, sizeof value);
    }

    template <class T>
    bool write(off_t offset, const T& value) const noexcept
    {
        static_assert(std::has_unique_object_representations_v<T>);
        return writeBytes(offset, &value, sizeof value);
    }

    /// Deletes the file's name, if it can, and only while that still names this very file: what others have put at
    /// the path since is theirs.
    void remove() const noexcept;

private:
    class ForkGuard;

    void open();
    const struct stat* opened() const noexcept;

    bool readBytes(off_t offset, void* bytes, std::size_t count) const noexcept;
    bool writeBytes(off_t offset, const void* bytes, std::size_t count) const noexcept;

    const std::filesystem::path m_path;

    const InChild m_inChild;

    // Set under ForkGuard's lock, so that no fork copies a descriptor that the child does not know to close.
    FileDescriptor m_descriptor;

    // In a forked child that keeps this very file: the parent's descriptor, set aside. Set under ForkGuard's lock.
    FileDescriptor m_inherited;

    // Which file the descriptor is open on, once asked.
    mutable std::optional<struct stat> m_opened;
};

} // namespace qz::kel::osdep
