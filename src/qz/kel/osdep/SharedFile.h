#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <atomic>
#include <filesystem>
#include <type_traits>

#include <sys/types.h>

namespace qz::kel::osdep {

/// The open file of a named object. Any user may have written what is read from it.
///
/// Its advisory lock belongs to this process alone: a child that `fork` makes gets a descriptor of its own, holding the
/// shared lock if this process held one, and no exclusive lock. So each process counts as a user of its own, and the
/// lock ends when the file is closed or its process ends.
class SharedFile {
public:
    /// Opens or creates the file; throws what CreateSharedUnixFile throws.
    explicit SharedFile(const NarrowString& path);
    ~SharedFile();

    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    bool isSameFileAs(const SharedFile& other) const noexcept;

    /// The file's System V key.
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

    /// Deletes the file's name, if it can.
    void remove() const noexcept;

private:
    class ForkGuard;

    // Run around a fork, while no file is made or destroyed.
    void prepareChildsDescriptor() noexcept;
    void takeChildsDescriptor() noexcept;

    bool readBytes(off_t offset, void* bytes, std::size_t count) const noexcept;
    bool writeBytes(off_t offset, const void* bytes, std::size_t count) const noexcept;

    const std::filesystem::path m_path;
    FileDescriptor m_descriptor;

    // The lock that this process holds through m_descriptor: 0, LOCK_SH or LOCK_EX.
    mutable std::atomic<int> m_heldLock{0};

    // The descriptor that a child is to take, between the parts of a fork.
    FileDescriptor m_childsDescriptor;
};

} // namespace qz::kel::osdep
