#include "qz/kel/osdep/Mutex.h"

#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"
#include "qz/kel/osdep/ForkMembership.h"
#include "qz/kel/osdep/OnePerKey.h"
#include "qz/kel/osdep/SharedFile.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/file.h>

namespace qz::kel::osdep {

/// What the objects of one name share within the process. Threads exclude each other on the local lock, so only one of
/// them at a time competes with other processes for the file lock.
///
/// A forked child finds the entry as the parent left it, perhaps held by a thread that it does not have. Its first use
/// there renews it, empty and free, before anything else touches it.
class Mutex::Entry : public OnePerKey<WideString, Entry> {
public:
    using File = std::shared_ptr<const SharedFile>;

    static const CriticalSection& tableLock()
    {
        static NoDestructor<CriticalSection> lock;
        static const int heldAcrossForks = (HoldAcrossForks<Entry::tableLock>(), 0);
        static_cast<void>(heldAcrossForks);
        return *lock;
    }

    /// Gives 0, or the error that kept it from taking the lock.
    int acquire(const std::shared_ptr<SharedFile>& file, bool wait)
    {
        renewInForkedChild();
        if (wait)
            m_localLock.enter();
        else if (!m_localLock.tryEnter())
            return EWOULDBLOCK;

        bool acquired = false;
        const ScopeExit leaveOnFailure([&] {
            if (!acquired)
                m_localLock.leave();
        });

        if (const int error = lockFile(file, wait))
            return error;
        ++m_lockCount;
        acquired = true;
        return 0;
    }

    void relinquish() noexcept
    {
        renewInForkedChild();
        if (!m_localLock.inOwningThread())
            return;
        if (--m_lockCount == 0) {
            for (const File& file : m_lockedFiles)
                file->unlock();
            m_lockedFiles.clear();
        }
        m_localLock.leave();
    }

private:
    /// Gives 0 once this thread holds the lock of a file that has not been removed or replaced, or the error that kept
    /// it from that.
    int lockFile(const std::shared_ptr<SharedFile>& file, bool wait)
    {
        // Each try is made on a file that the path named a moment before, so only a path that keeps changing exhausts
        // them. The link count of the locked file tells whether it still has its name: a lookup of the whole path would
        // cost as much as the rest of the lock.
        constexpr int kTries = 100;
        m_lockedFiles.reserve(m_lockedFiles.size() + 1);
        for (int tries = 0; tries < kTries; ++tries) {
            // A lock through a second descriptor of a file would wait for the one that this very thread holds.
            const auto isThisFile = [&](const File& locked) { return locked->isSameFileAs(*file); };
            if (std::any_of(m_lockedFiles.begin(), m_lockedFiles.end(), isThisFile))
                return 0;
            // A child joins the file only now, as a new user, and holds nothing of its parent's until then.
            if ((!file->isOpen() && !file->reopen()) || !file->lock(wait ? LOCK_EX : LOCK_EX | LOCK_NB))
                return errno;
            if (!file->isRemoved()) {
                m_lockedFiles.push_back(file);
                return 0;
            }
            file->unlock();
            if (!file->reopen())
                return errno;
        }
        return ESTALE;
    }

    void renewInForkedChild() noexcept
    {
        if (m_membership.isJoined())
            return;
        std::vector<File> inherited;
        {
            const CriticalSectionGuard guard(tableLock());
            if (m_membership.isJoined())
                return;
            // No thread of this process has used the entry yet, so none holds or waits for the local lock.
            m_localLock.releaseInForkedChild();
            m_lockCount = 0;
            inherited.swap(m_lockedFiles);
            m_membership.markJoined();
        }
    }

    CriticalSection m_localLock;

    // Renewed under tableLock().
    ForkMembership m_membership{/*joined=*/true};

    // Guarded by m_localLock. Names that differ in case may have a file each.
    std::uint64_t m_lockCount = 0;
    std::vector<File> m_lockedFiles;
};

Mutex::Mutex(const WideString& name) : Mutex(SharedUnixRoot(), name) {}

Mutex::Mutex(const NarrowString& root, const WideString& name)
    : m_file(std::make_shared<SharedFile>(BuildSharedUnixFilePath(root, L"mutex", name))),
      m_entry(Entry::findOrMake(name, [] { return new Entry; }))
{
}

Mutex::~Mutex() = default;

void Mutex::lock() const
{
    if (const int error = m_entry->acquire(m_file, /*wait=*/true))
        Throw(PosixError(error));
}

bool Mutex::tryLock() const
{
    return m_entry->acquire(m_file, /*wait=*/false) == 0;
}

void Mutex::unlock() const noexcept
{
    m_entry->relinquish();
}

} // namespace qz::kel::osdep
