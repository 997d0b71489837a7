#pragma once

#include "qz/kel/AutoBuffer.h"
#include "qz/kel/BufferWrapper.h"
#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace qz::kel::osdep {

/// Owns the descriptor of one file, which is closed on exec. One thread uses it at a time.
///
/// Transfers give the number of bytes, or -1 with errno telling why; so they do while no file is open. An exact one of
/// 2^31 bytes or more is carried out and then throws OutOfRange.
class BinaryFile {
public:
    /// One of the three kinds of access, and any of the bits after them.
    using Mode = std::uint32_t;
    static constexpr Mode kReadOnly = 0x01;
    static constexpr Mode kWriteOnly = 0x02;
    static constexpr Mode kReadWrite = 0x04;
    static constexpr Mode kTruncate = 0x08;
    static constexpr Mode kCreate = 0x10; ///< A new file is for its owner only.

    /// The order of the length that leads a byte vector.
    enum Endianness : int { kNativeEndian = 0, kBigEndian = 1 };
    enum Origin : int { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    BinaryFile() = default;
    /// Takes over an open descriptor.
    explicit BinaryFile(int descriptor) noexcept : m_descriptor(descriptor) {}
    /// Throws PosixError if the file cannot be opened; a quiet one stays closed instead.
    BinaryFile(const WideString& path, Mode mode, bool quiet = false);
    /// The same for the bytes of a name as the file system holds them, which the locale may not be able to convert.
    BinaryFile(const NarrowString& path, Mode mode);

    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    /// Gives 0 or -1. Fails with EINVAL while a file is open, and with EILSEQ for a path that the locale cannot express
    /// exactly.
    int openNoThrow(const WideString& path, Mode mode);
    /// Throws PosixError.
    void open(const WideString& path, Mode mode);
    void close() noexcept { m_descriptor = FileDescriptor(); }

    // One system call each, which may move fewer bytes. Reads into a buffer append to it.
    int read(void* bytes, std::size_t count) const;
    int read(AutoBuffer& buffer, std::uint32_t count) const;
    int write(const void* bytes, std::size_t count);

    // An exact read that fails leaves the position and the buffer as they were. What a failed write wrote stays.
    int readExactSize(void* bytes, std::size_t count) const;
    int readExactSize(AutoBuffer& buffer, std::uint32_t count) const;
    int writeExactSize(const void* bytes, std::size_t count);
    static int ReadExactSize(int descriptor, void* bytes, std::size_t count);
    static int WriteExactSize(int descriptor, const void* bytes, std::size_t count);

    // A byte vector is a signed 32-bit length and that many bytes. These are exact, and count the length's bytes too.
    int readByteVector(AutoBuffer& buffer, Endianness order) const;
    int writeByteVector(const BufferWrapper& bytes, Endianness order);

    /// Gives the new position, or -1.
    std::int64_t seek(std::int64_t offset, Origin origin) const;

    // These throw PosixError, and do nothing while no file is open.
    void sync();
    void resize(std::int64_t length);

private:
    int openName(const NarrowString& name, Mode mode);

    FileDescriptor m_descriptor;
};

} // namespace qz::kel::osdep
