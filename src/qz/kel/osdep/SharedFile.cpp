#include "qz/kel/osdep/SharedFile.h"

#include "common/NoDestructor.h"
#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/CreateSharedUnixFile.h"
#include "qz/kel/osdep/FileIdentity.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/stat.h>

namespace qz::kel::osdep {

/// Every shared file of the process, so that a fork can give the child descriptors of its own. A lock on an open file
/// belongs to the open file description, which a plain fork shares between parent and child: they would count as one
/// user, pass each other's exclusive locks, and either could end the other's.
class SharedFile::ForkGuard {
public:
    static void add(SharedFile* file)
    {
        static const int registered = pthread_atfork(prepare, parent, child);
        static_cast<void>(registered);
        const std::lock_guard guard(lock());
        files().insert(file);
    }

    static void remove(SharedFile* file) noexcept
    {
        const std::lock_guard guard(lock());
        files().erase(file);
    }

private:
    // The lock is held from before the fork until after it, in both processes.
    static void prepare() noexcept
    {
        lock().lock();
        for (SharedFile* file : files())
            file->prepareChildsDescriptor();
    }

    static void parent() noexcept
    {
        for (SharedFile* file : files())
            file->m_childsDescriptor = FileDescriptor();
        lock().unlock();
    }

    static void child() noexcept
    {
        for (SharedFile* file : files())
            file->takeChildsDescriptor();
        lock().unlock();
    }

    static std::mutex& lock()
    {
        static NoDestructor<std::mutex> mutex;
        return *mutex;
    }

    // Guarded by lock().
    static std::set<SharedFile*>& files()
    {
        static NoDestructor<std::set<SharedFile*>> files;
        return *files;
    }
};

SharedFile::SharedFile(const NarrowString& path) : m_path(path.c_str()), m_descriptor(CreateSharedUnixFile(path))
{
    ForkGuard::add(this);
}

SharedFile::~SharedFile()
{
    ForkGuard::remove(this);
}

void SharedFile::prepareChildsDescriptor() noexcept
{
    // The first name is a link by nature; that what is opened is this very file is checked below.
    constexpr int kFlags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat mine {};
    if (fstat(m_descriptor.get(), &mine) != 0)
        return;
    // The system's own name of the open file reaches it even when its path has gone; where there is no such name, or it
    // would only repeat the descriptor, the path serves. Should neither lead to this very file, nothing is made.
    const std::string names[] = {"/proc/self/fd/" + std::to_string(m_descriptor.get()), m_path};
    for (const std::string& name : names) {
        FileDescriptor reopened(RetryOnEintr([&] { return open(name.c_str(), kFlags); }));
        struct stat found {};
        if (!reopened || fstat(reopened.get(), &found) != 0 || !IsSameFile(mine, found))
            continue;
        // While this process holds its shared lock nobody holds the exclusive one, nor deletes the file.
        if (m_heldLock == LOCK_SH && RetryOnEintr([&] { return flock(reopened.get(), LOCK_SH | LOCK_NB); }) != 0)
            return;
        m_childsDescriptor = std::move(reopened);
        return;
    }
}

void SharedFile::takeChildsDescriptor() noexcept
{
    // Without a descriptor of its own the child goes on sharing the parent's, as it would have without this.
    if (!m_childsDescriptor)
        return;
    // Closing the inherited descriptor leaves the parent's lock alone.
    m_descriptor = std::move(m_childsDescriptor);
    if (m_heldLock == LOCK_EX)
        m_heldLock = 0;
}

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
    if (RetryOnEintr([&] { return flock(m_descriptor.get(), operation); }) != 0)
        return false;
    const int held = operation & ~LOCK_NB;
    m_heldLock = held == LOCK_UN ? 0 : held;
    return true;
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
