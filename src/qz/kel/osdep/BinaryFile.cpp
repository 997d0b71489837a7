/*
 * Wraps a POSIX descriptor for reading, writing and positioning a file, and for byte vectors that
 * carry their length in four bytes in front. Plain reads and writes make a single call and may
 * move fewer bytes than asked, while the exact forms go through TransferAll and treat a short
 * transfer as a failure. A failed exact read moves the file position back, and the buffer forms
 * also shorten the buffer to what was read; a failed write takes nothing back. Opening by wide
 * path can either throw or return -1 with the reason in errno.
 */
#include "qz/kel/osdep/BinaryFile.h"

#include "common/Bytes.h"
#include "common/RetryOnEintr.h"
#include "common/TransferAll.h"
#include "qz/kel/NumericCast.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/PathBytes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep {
namespace {

// Only the owner may read and write a file created here; the umask can narrow this further.
constexpr mode_t kNewFilePermissions = 0600;
constexpr int kLengthSize = sizeof(std::int32_t);

int Fail(int error)
{
    errno = error;
    return -1;
}

/// Takes back the bytes of a read that failed, and keeps the reason.
int FailAndMoveBack(int descriptor, std::size_t count)
{
    // Saved first, because lseek may set errno itself, as it does on a pipe, where moving back is
    // impossible.
    const int error = errno;
    if (count > 0)
        lseek(descriptor, -static_cast<off_t>(count), SEEK_CUR);
    return Fail(error);
}

template <class Read>
int AppendTo(AutoBuffer& buffer, std::uint32_t count, Read read)
{
    // An offset rather than an address, so that it still holds if Skip moves the storage.
    const std::uint32_t start = buffer.Len();
    try {
        buffer.Skip(count);
    } catch (const std::exception&) {
        return Fail(ENOMEM);
    }
    const int result = read(buffer.Data() + start);
    // Gives back the room that was not filled: of 100 bytes asked for and 30 read, 70 go; after a
    // result of -1, all 100 go.
    buffer.UnAppend(count - std::max(result, 0));
    return result;
}

/// Only a plain file can tell.
bool EndsWithin(int descriptor, std::int32_t count)
{
    // In a file of 100 bytes with the position at 4, a count of 200 gives true, since only 96 are
    // left. A pipe or device gives false, so there the read itself has to find out.
    struct stat status;
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size - lseek(descriptor, 0, SEEK_CUR) < count;
}

/// Turns a length into the given order, or back from it.
std::int32_t InOrder(std::int32_t length, BinaryFile::Endianness order)
{
    return order == BinaryFile::kNativeEndian ? length : ByteSwapped(length);
}

} // namespace

BinaryFile::BinaryFile(const WideString& path, Mode mode, bool quiet)
{
    // A quiet failure leaves the object without a descriptor and the reason in errno.
    if (quiet)
        openNoThrow(path, mode);
    else
        open(path, mode);
}

BinaryFile::BinaryFile(const NarrowString& path, Mode mode)
{
    if (openName(path, mode) == -1)
        Throw(PosixError());
}

int BinaryFile::openNoThrow(const WideString& path, Mode mode)
{
    const auto name = ExactPathBytes(path);
    return name ? openName(*name, mode) : Fail(EILSEQ);
}

int BinaryFile::openName(const NarrowString& name, Mode mode)
{
    // An object that already holds a descriptor refuses another file and keeps the one it has.
    // Asking for write-only and read-write together is refused too.
    if (m_descriptor || ((mode & kWriteOnly) && (mode & kReadWrite)))
        return Fail(EINVAL);
    const int access = mode & kReadWrite ? O_RDWR : mode & kWriteOnly ? O_WRONLY : O_RDONLY;
    const int flags = access | (mode & kTruncate ? O_TRUNC : 0) | (mode & kCreate ? O_CREAT : 0) | O_CLOEXEC;
    m_descriptor = FileDescriptor(RetryOnEintr([&] { return ::open(name.c_str(), flags, kNewFilePermissions); }));
    return m_descriptor ? 0 : -1;
}

void BinaryFile::open(const WideString& path, Mode mode)
{
    if (openNoThrow(path, mode) == -1)
        Throw(PosixError());
}

int BinaryFile::read(void* bytes, std::size_t count) const
{
    // The cap keeps the result within an int; a larger request is served in part.
    return static_cast<int>(::read(m_descriptor.get(), bytes, std::min<std::size_t>(count, INT_MAX)));
}

int BinaryFile::read(AutoBuffer& buffer, std::uint32_t count) const
{
    return AppendTo(buffer, count, [&](void* room) { return read(room, count); });
}

int BinaryFile::write(const void* bytes, std::size_t count)
{
    return static_cast<int>(::write(m_descriptor.get(), bytes, std::min<std::size_t>(count, INT_MAX)));
}

int BinaryFile::readExactSize(void* bytes, std::size_t count) const
{
    return m_descriptor ? ReadExactSize(m_descriptor.get(), bytes, count) : Fail(EBADF);
}

int BinaryFile::readExactSize(AutoBuffer& buffer, std::uint32_t count) const
{
    return AppendTo(buffer, count, [&](void* room) { return readExactSize(room, count); });
}

int BinaryFile::writeExactSize(const void* bytes, std::size_t count)
{
    return m_descriptor ? WriteExactSize(m_descriptor.get(), bytes, count) : Fail(EBADF);
}

int BinaryFile::ReadExactSize(int descriptor, void* bytes, std::size_t count)
{
    const std::size_t done = TransferAll(::read, descriptor, static_cast<char*>(bytes), count);
    // Reaching the end of the file early counts as a failure too, and the bytes read so far are
    // returned to the file.
    return done == count ? NumericCast<int>(count) : FailAndMoveBack(descriptor, done);
}

int BinaryFile::WriteExactSize(int descriptor, const void* bytes, std::size_t count)
{
    const std::size_t done = TransferAll(::write, descriptor, static_cast<const char*>(bytes), count);
    return done == count ? NumericCast<int>(count) : -1;
}

int BinaryFile::readByteVector(AutoBuffer& buffer, Endianness order) const
{
    std::int32_t field = 0;
    if (readExactSize(&field, kLengthSize) == -1)
        return -1;
    const std::int32_t length = InOrder(field, order);
    // The sign is tested first, because the length becomes unsigned for the buffer. EndsWithin
    // then stops a length beyond the end of a plain file before room for it is reserved. A failed
    // read of the content has already moved back over its own bytes, so only the length field is
    // left to undo.
    if (length < 0 || EndsWithin(m_descriptor.get(), length) || readExactSize(buffer, length) == -1)
        return FailAndMoveBack(m_descriptor.get(), kLengthSize);
    // The result includes the length field: a vector of 10 bytes gives 14, and an empty one 4.
    return NumericCast<int>(std::int64_t{length} + kLengthSize);
}

int BinaryFile::writeByteVector(const BufferWrapper& bytes, Endianness order)
{
    // The length field is a signed 32-bit number, so a longer buffer is refused before anything is
    // written.
    if (!std::in_range<std::int32_t>(bytes.length))
        return Fail(EINVAL);
    const std::int32_t field = InOrder(static_cast<std::int32_t>(bytes.length), order);
    if (writeExactSize(&field, kLengthSize) == -1 || writeExactSize(bytes.data, bytes.length) == -1)
        return -1;
    return NumericCast<int>(bytes.length + kLengthSize);
}

std::int64_t BinaryFile::seek(std::int64_t offset, Origin origin) const
{
    // The origin goes to lseek as it is, so its values must equal the SEEK_ constants.
    return lseek(m_descriptor.get(), offset, origin);
}

void BinaryFile::sync()
{
    // Without an open file this does nothing and does not throw.
    if (m_descriptor && RetryOnEintr([&] { return fsync(m_descriptor.get()); }) == -1)
        Throw(PosixError());
}

void BinaryFile::resize(std::int64_t length)
{
    // ftruncate leaves the file position alone, so after shrinking it may lie beyond the new end.
    if (m_descriptor && RetryOnEintr([&] { return ftruncate(m_descriptor.get(), length); }) == -1)
        Throw(PosixError());
}

} // namespace qz::kel::osdep
