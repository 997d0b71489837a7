#pragma once

#include "qz/kel/SmartPtr.h"
#include "qz/kel/osdep/CriticalSection.h"
#include "qz/kel/osdep/Mutex.h"
#include "qz/kel/osdep/SharedFile.h"
#include "qz/kel/osdep/Sleep.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qz::kel::osdep {

class NamedEventFolder;
class SemaphoreSet;

/// The lock of the process's tables of named events, and the seams through which tests meet the waits and changes of
/// the files. A folder's state file mutex is taken before the locks of the files; the table lock may be taken inside
/// either, briefly.
struct NamedEventGlobalStatics {
    static NamedEventGlobalStatics& instance();

    /// Guards the process's tables of folders, events and semaphore sets, and their reference counts. It is held for
    /// nothing else, and never while waiting, so a fork waits for it.
    CriticalSection cs;

    /// Each shared root that the process has used, by its bytes. Guarded by cs.
    std::map<std::string, std::unique_ptr<const NamedEventFolder>> folders;

    /// Another program keeps a set number for itself with a plain file at this path and the number. The place is fixed,
    /// whatever the shared root is; tests may move it. Guarded by cs.
    std::string reservedSetPrefix = "/tmp/tavorin/qz_kel_osdep_NamedEvent_sem_";

    /// How an opener that waits for another process passes the time between two tries, holding no lock; tests may
    /// replace it. Guarded by cs.
    std::function<void(std::uint32_t ms)> pause = Sleep;

    /// Runs before each change to an event file or a state file, where tests stop or end a process. Guarded by cs.
    std::function<void()> beforeChange = [] {};

    /// A copy of a member that cs guards, to use outside it.
    template <class T>
    T copyOf(T NamedEventGlobalStatics::*member) const
    {
        const CriticalSectionGuard guard(cs);
        return this->*member;
    }
};

/// The folder of named events under one shared root, with the mutex that guards its event files and state files among
/// all processes and so the opening and closing of its events and sets within this one. The mutex lies under the same
/// root, so whoever meets in the files meets in the mutex, whatever root other events use. A folder that the process
/// has used lasts as long as the process, and any thread may use it.
class NamedEventFolder {
public:
    /// The folder under the root that SharedUnixRoot gives now. Throws what Mutex throws.
    static const NamedEventFolder& current();

    /// Opens the state file mutex under the root; throws what Mutex throws.
    explicit NamedEventFolder(const NarrowString& root);

    /// The root's bytes, which tell folders apart.
    const std::string& root() const noexcept { return m_root; }

    /// Where the file of that name lies; throws what BuildSharedUnixFilePath throws.
    NarrowString pathOf(const WideString& name) const;

    const Mutex& stateFileMutex() const noexcept { return m_stateFileMutex; }

    /// An open of an event that may need a set, from before it waits for the mutex until it is done. While one runs,
    /// the sets that the process stops using stay open for it, since making a set again costs as much as the rest of
    /// an open and a close. They are let go with the last one, so a set still goes with its last user.
    class Opening {
    public:
        explicit Opening(const NamedEventFolder& folder);
        ~Opening();

        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

    private:
        const NamedEventFolder& m_folder;
        const std::uint64_t m_generation;
    };

    /// Takes a set that an event of the process no longer uses: keeps it while an Opening runs, else lets it go.
    void letGo(SmartPtr<SemaphoreSet> set) const noexcept;

private:
    using Sets = std::vector<SmartPtr<SemaphoreSet>>;

    /// What a forked child inherited of the openings of its parent's threads, which it does not have. Under cs.
    Sets renewInForkedChild() const;

    const std::string m_root;
    const Mutex m_stateFileMutex;

    // Guarded by NamedEventGlobalStatics::cs.
    mutable std::uint64_t m_generation = SharedFile::forkGeneration();
    mutable std::size_t m_openings = 0;
    mutable Sets m_kept;
};

/// Thrown inside an attempt to open an event that has to wait for another process, with the error to report should it
/// never stop. The attempt lets go of what it took, and the opener tries again a moment later.
struct OtherProcessBusy {
    int error;
};

/// Takes a lock on the file without waiting. True if it is the exclusive lock, false if it is a shared one because
/// another process has that too. Throws OtherProcessBusy if another holds the exclusive lock, PosixError otherwise.
bool GetLockAccessToFile(const SharedFile& file);

/// An event file or a state file. Every process that uses it holds a shared lock on it, so one that gets the exclusive
/// lock knows that it is alone, and that whatever the file holds was left by processes that have ended.
///
/// The caller holds the folder's state file mutex, here and for all reading and writing.
class NamedEventFile : public SharedFile {
public:
    /// Opens a file of the folder; throws what SharedFile and GetLockAccessToFile throw.
    NamedEventFile(const NamedEventFolder& folder, const NarrowString& path);
    ~NamedEventFile() { unlock(); }

    /// In a forked child: takes up the very file that the parent had open, if another process still uses it, whatever
    /// its path names by now. False if none does, or if the child kept no hold on it; the caller then opens the path as
    /// a new user does. Throws PosixError if the file cannot be opened, and what GetLockAccessToFile throws.
    bool rejoinInherited();

    /// Whether no other process had the file open when this one opened it.
    bool isFirstUser() const noexcept { return m_isFirstUser; }

    /// Ends the first user's exclusive lock.
    void admitOthers() const noexcept;

    template <class T>
    bool write(off_t offset, const T& value) const noexcept
    {
        announceChange();
        return SharedFile::write(offset, value);
    }

    void remove() const noexcept
    {
        announceChange();
        SharedFile::remove();
    }

    /// Gives up the file, and first runs `cleanUp` if no other process is left that uses it.
    template <class CleanUp>
    void leave(CleanUp cleanUp) const noexcept
    {
        try {
            const std::lock_guard guard(m_folder.stateFileMutex());
            if (isLastUser())
                cleanUp();
            unlock();
        } catch (const std::exception&) {
            // Without the mutex nothing may be touched; the next first user finds the file as if after a crash.
        }
    }

private:
    static void announceChange() noexcept;

    bool isLastUser() const noexcept;

    const NamedEventFolder& m_folder;
    bool m_isFirstUser;
};

} // namespace qz::kel::osdep
