#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <filesystem>
#include <type_traits>

#include <sys/types.h>

namespace qz::kel::osdep {

/// The open file of a named object. Its advisory lock ends when the file is closed, by every process that has
/// inherited it. Any user may have written what is read from it.
class SharedFile {
public:
    /// Opens or creates the file; throws what CreateSharedUnixFile throws.
    explicit SharedFile(const NarrowString& path);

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
    bool readBytes(off_t offset, void* bytes, std::size_t count) const noexcept;
    bool writeBytes(off_t offset, const void* bytes, std::size_t count) const noexcept;

    std::filesystem::path m_path;
    FileDescriptor m_descriptor;
};

} // namespace qz::kel::osdep
