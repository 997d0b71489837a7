/*
 * Reads a file through a buffer and writes it directly, on one descriptor. Small reads are served
 * from the buffer, which Refill fills, and large ones go straight to the caller's memory; both use
 * ReadOnce, which records the end or a failure. These two flags stay set and stop further reads.
 */
#include "qzcom/qzmv/protocols/file/LocalFile.h"

#include "common/RetryOnEintr.h"
#include "common/TransferAll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// With a umask of 022, a new file gets 0644.
constexpr mode_t kModeLeftToUmask = 0666;

/// By access.
constexpr int kOpenFlags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND};

} // namespace

LocalFile::LocalFile(const std::string& path, Access access)
    : m_descriptor(
          qz::RetryOnEintr([&] { return open(path.c_str(), kOpenFlags[access] | O_CLOEXEC, kModeLeftToUmask); }))
{
}

std::size_t LocalFile::Read(void* bytes, std::size_t count)
{
    auto* const pTo = static_cast<char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        if (m_start == m_end) {
            if (m_bReachedEnd || m_bFailed)
                break;
            // What fills the buffer by itself goes where it is wanted, without a copy.
            if (count - done >= kBufferSize) {
                done += ReadOnce(pTo + done, count - done);
                continue;
            }
            // If this brings nothing, the copy below takes 0 bytes, and the next round stops at
            // the flags.
            Refill();
        }
        const std::size_t taken = std::min(count - done, m_end - m_start);
        std::memcpy(pTo + done, &m_pBuffer[m_start], taken);
        m_start += taken;
        done += taken;
    }
    return done;
}

bool LocalFile::IsAtEnd()
{
    // Only an empty buffer is refilled, so bytes read ahead are not lost and the next Read returns
    // them.
    if (m_start == m_end && !m_bReachedEnd && !m_bFailed)
        Refill();
    return m_start == m_end && m_bReachedEnd;
}

void LocalFile::Refill()
{
    if (!m_pBuffer)
        m_pBuffer = std::make_unique<char[]>(kBufferSize);
    m_start = 0;
    m_end = ReadOnce(m_pBuffer.get(), kBufferSize);
}

std::size_t LocalFile::ReadOnce(char* bytes, std::size_t count)
{
    const ssize_t got = qz::RetryOnEintr([&] { return read(m_descriptor.get(), bytes, count); });
    if (got > 0)
        return static_cast<std::size_t>(got);
    (got == 0 ? m_bReachedEnd : m_bFailed) = true;
    return 0;
}

std::size_t LocalFile::Write(const void* bytes, std::size_t count)
{
    return qz::TransferAll(::write, m_descriptor.get(), static_cast<const char*>(bytes), count);
}

off_t LocalFile::Position() const
{
    return lseek(m_descriptor.get(), 0, SEEK_CUR);
}

bool LocalFile::Truncate(off_t length)
{
    // The system answers EINVAL for something that has no length to cut, such as a pipe.
    if (qz::RetryOnEintr([&] { return ftruncate(m_descriptor.get(), length); }) != 0)
        return errno == EINVAL;
    // Cutting does not move the file position. Without this step, the next write after a cut from
    // 100 to 0 would start at 100 and leave zeros before it.
    return lseek(m_descriptor.get(), length, SEEK_SET) == length;
}
