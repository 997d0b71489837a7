#pragma once

#include "qz/kel/osdep/FileDescriptor.h"

#include <cstddef>
#include <memory>
#include <string>

#include <sys/types.h>

/// The file that the "file" handler has open: read or written through its descriptor, with a read buffer of its own.
/// No stdio stream is ever made for it, so a child that is forked meanwhile and ends with exit() has no buffer to write
/// out again, nor a read position to move back in the file description that it shares. For one thread at a time.
class LocalFile {
public:
    enum Access {
        kRead,
        kReplace, ///< Writes, and empties the file as it is opened.
        kAppend,  ///< Writes, and leaves what the file holds.
    };

    LocalFile() = default;
    /// Open when the system allowed it; a file that is missing is made for writing.
    LocalFile(const std::string& path, Access access);

    explicit operator bool() const { return static_cast<bool>(m_descriptor); }

    /// Up to this many bytes, and fewer only at the end of the file or after a failure. Once met, either stays.
    std::size_t Read(void* bytes, std::size_t count);
    /// Whether no byte follows, which looks ahead without taking one. After a failure this answers no.
    bool IsAtEnd();
    bool HasReachedEnd() const { return m_bReachedEnd; }
    bool HasFailed() const { return m_bFailed; }

    /// The bytes written, fewer only after a failure.
    std::size_t Write(const void* bytes, std::size_t count);
    /// Where the next write goes, or -1.
    off_t Position() const;
    /// Cuts the file to this length, and goes on writing there. A device or a pipe has no content to cut, and counts as
    /// cut.
    bool Truncate(off_t length);

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    /// Reads once into the buffer, which is empty.
    void Refill();
    /// Reads once, and notes the end or a failure.
    std::size_t ReadOnce(char* bytes, std::size_t count);

    qz::kel::osdep::FileDescriptor m_descriptor;
    std::unique_ptr<char[]> m_pBuffer; ///< Made by the first read that needs it.
    std::size_t m_start = 0;           ///< Of the bytes read ahead into the buffer and not yet taken.
    std::size_t m_end = 0;
    bool m_bReachedEnd = false;
    bool m_bFailed = false;
};
