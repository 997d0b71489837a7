#include "qz/kel/osdep/SharedFile.h"

#include "common/NoDestructor.h"
#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/CreateSharedUnixFile.h"
#include "qz/kel/osdep/FileIdentity.h"
#include "qz/kel/osdep/OSException.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/stat.h>

namespace qz::kel::osdep {

namespace {

/// Opens the file that a descriptor is open on, whatever has become of its name, as a new open file with its own locks.
FileDescriptor openThroughDescriptor(int descriptor, int flags) noexcept
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    return FileDescriptor(RetryOnEintr([&] { return ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
}

} // namespace

/// Every shared file of the process, so that a forked child can close its copies of their descriptors. A lock on an
/// open file belongs to the open file description, which a plain fork shares between parent and child: they would
/// count as one user, pass each other's exclusive locks, and either could end the other's or keep it after its death.
class SharedFile::ForkGuard {
public:
    /// Counts the forks begun. A descriptor opened after this is adopted only if no fork has begun meanwhile, since the
    /// child would have a copy of it that it does not know of.
    static std::uint64_t forksBegun()
    {
        static const int registered = pthread_atfork(prepare, parent, child);
        static_cast<void>(registered);
        const std::lock_guard guard(lock());
        return forks();
    }

    static bool adopt(SharedFile& file, FileDescriptor& opened, std::uint64_t forksBefore)
    {
        const std::lock_guard guard(lock());
        if (forks() != forksBefore)
            return false;
        files().insert(&file);
        file.m_descriptor = std::move(opened);
        return true;
    }

    static void close(SharedFile& file) noexcept
    {
        const std::lock_guard guard(lock());
        file.m_descriptor = FileDescriptor();
    }

    static void remove(SharedFile& file) noexcept
    {
        const std::lock_guard guard(lock());
        files().erase(&file);
        file.m_descriptor = FileDescriptor();
        file.m_inherited = FileDescriptor();
    }

    /// The hold that a forked child kept on its parent's file, which is the caller's from now on.
    static FileDescriptor takeInherited(SharedFile& file) noexcept
    {
        const std::lock_guard guard(lock());
        return std::exchange(file.m_inherited, FileDescriptor());
    }

    /// Opens the file that a forked child keeps a hold on, and adopts it in place of the hold.
    static bool adoptInherited(SharedFile& file) noexcept
    {
        for (;;) {
            const std::uint64_t forks = forksBegun();
            FileDescriptor opened = openThroughDescriptor(file.m_inherited.get(), O_RDWR);
            if (!opened)
                return false;
            if (adopt(file, opened, forks)) {
                takeInherited(file);
                return true;
            }
        }
    }

    static std::atomic<std::uint64_t>& generation() noexcept
    {
        static std::atomic<std::uint64_t> generation{0};
        return generation;
    }

private:
    // The lock is held from before the fork until after it, in both processes, and never while waiting for anything.
    static void prepare() noexcept
    {
        lock().lock();
        ++forks();
    }

    static void parent() noexcept { lock().unlock(); }

    // Closing a copy leaves the lock of the description alone while the parent keeps its own descriptor. The copy of a
    // file that the child may want to join again is set aside instead, where nothing locks or unlocks through it, until
    // the child opens the file anew through it. That costs the fork nothing, and a child that never joins the file does
    // not pay for it either.
    static void child() noexcept
    {
        for (SharedFile* file : files()) {
            if (file->m_inChild == InChild::kThisFile && file->m_descriptor)
                file->m_inherited = std::move(file->m_descriptor);
            file->m_descriptor = FileDescriptor();
        }
        generation().fetch_add(1, std::memory_order_release);
        lock().unlock();
    }

    static std::mutex& lock()
    {
        static NoDestructor<std::mutex> mutex;
        return *mutex;
    }

    // Guarded by lock().
    static std::uint64_t& forks()
    {
        static std::uint64_t forks = 0;
        return forks;
    }

    // Guarded by lock().
    static std::set<SharedFile*>& files()
    {
        static NoDestructor<std::set<SharedFile*>> files;
        return *files;
    }
};

SharedFile::SharedFile(const NarrowString& path, InChild inChild) : m_path(path.c_str()), m_inChild(inChild)
{
    open();
}

SharedFile::~SharedFile()
{
    ForkGuard::remove(*this);
}

std::uint64_t SharedFile::forkGeneration() noexcept
{
    return ForkGuard::generation().load(std::memory_order_acquire);
}

void SharedFile::open()
{
    m_opened.reset();
    for (;;) {
        const std::uint64_t forks = ForkGuard::forksBegun();
        FileDescriptor opened(CreateSharedUnixFile(m_path.c_str()));
        if (ForkGuard::adopt(*this, opened, forks))
            return;
    }
}

bool SharedFile::isOpen() const noexcept
{
    return static_cast<bool>(m_descriptor);
}

bool SharedFile::reopen() noexcept
{
    try {
        ForkGuard::close(*this);
        ForkGuard::takeInherited(*this);
        CreateSharedUnixDirOf(m_path);
        open();
        return true;
    } catch (const PosixError& error) {
        errno = static_cast<int>(error.whatcode());
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (const std::exception&) {
        errno = EIO;
    }
    return false;
}

bool SharedFile::keepsInheritedFile() const noexcept
{
    return static_cast<bool>(m_inherited);
}

bool SharedFile::reopenInherited() noexcept
{
    if (isOpen())
        return true;
    if (!keepsInheritedFile()) {
        errno = EBADF;
        return false;
    }
    m_opened.reset();
    return ForkGuard::adoptInherited(*this);
}

bool SharedFile::isSameFileAs(const SharedFile& other) const noexcept
{
    struct stat mine {};
    struct stat theirs {};
    return this == &other || (fstat(m_descriptor.get(), &mine) == 0 && fstat(other.m_descriptor.get(), &theirs) == 0 &&
                              IsSameFile(mine, theirs));
}

const struct stat* SharedFile::opened() const noexcept
{
    if (!isOpen())
        return nullptr;
    if (!m_opened) {
        struct stat opened {};
        if (fstat(m_descriptor.get(), &opened) == 0)
            m_opened = opened;
    }
    return m_opened ? &*m_opened : nullptr;
}

bool SharedFile::isStillAtItsPath() const noexcept
{
    // The path is not followed through a last link, since no newcomer would open the file through one.
    const struct stat* const opened = this->opened();
    struct stat named {};
    return opened && RetryOnEintr([&] { return lstat(m_path.c_str(), &named); }) == 0 && IsSameFile(named, *opened);
}

bool SharedFile::isRemoved() const noexcept
{
    struct stat now {};
    return fstat(m_descriptor.get(), &now) == 0 && now.st_nlink == 0;
}

key_t SharedFile::key() const noexcept
{
    // What ftok makes of the file that a path names, made here of the open file, which may have lost its name.
    constexpr unsigned int kProject = 1;
    const struct stat* const opened = this->opened();
    if (!opened)
        return -1;
    return static_cast<key_t>((opened->st_ino & 0xFFFF) | ((opened->st_dev & 0xFF) << 16) | (kProject << 24));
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
        const struct stat* const opened = this->opened();
        const FileDescriptor directory = OpenSharedUnixDir(m_path.parent_path());
        struct stat named {};
        // Whoever changes the folder's files holds the state file mutex, as the caller does, so nobody puts another
        // file at the path between the look and the unlinking but a program that removes it.
        if (opened && fstatat(directory.get(), m_path.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsSameFile(named, *opened))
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
