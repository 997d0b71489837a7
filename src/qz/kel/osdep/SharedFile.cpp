#include "qz/kel/osdep/SharedFile.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/CreateSharedUnixFile.h"
#include "qz/kel/osdep/FileIdentity.h"

#include <exception>
#include <utility>

#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/stat.h>

namespace qz::kel::osdep {

SharedFile::SharedFile(const NarrowString& path) : m_path(path.c_str()), m_descriptor(CreateSharedUnixFile(path)) {}

bool SharedFile::isSameFileAs(const SharedFile& other) const noexcept
{
    struct stat mine {};
    struct stat theirs {};
    return this == &other || (fstat(m_descriptor.get(), &mine) == 0 && fstat(other.m_descriptor.get(), &theirs) == 0 &&
                              IsSameFile(mine, theirs));
}

key_t SharedFile::key() const noexcept
{
    constexpr int kProject = 1;
    return RetryOnEintr([&] { return ftok(m_path.c_str(), kProject); });
}

bool SharedFile::lock(int operation) const noexcept
{
    return RetryOnEintr([&] { return flock(m_descriptor.get(), operation); }) == 0;
}

void SharedFile::unlock() const noexcept
{
    lock(LOCK_UN);
}

void SharedFile::remove() const noexcept
{
    try {
        const FileDescriptor directory = OpenSharedUnixDir(m_path.parent_path());
        RetryOnEintr([&] { return unlinkat(directory.get(), m_path.filename().c_str(), 0); });
    } catch (const std::exception&) {
        // A file that stays behind is taken over by the next process that uses the name.
    }
}

bool SharedFile::readBytes(off_t offset, void* bytes, std::size_t count) const noexcept
{
    return std::cmp_equal(RetryOnEintr([&] { return pread(m_descriptor.get(), bytes, count, offset); }), count);
}

bool SharedFile::writeBytes(off_t offset, const void* bytes, std::size_t count) const noexcept
{
    return std::cmp_equal(RetryOnEintr([&] { return pwrite(m_descriptor.get(), bytes, count, offset); }), count);
}

} // namespace qz::kel::osdep
