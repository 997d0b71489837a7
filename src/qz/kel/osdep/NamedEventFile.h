#pragma once

#include "qz/kel/osdep/CriticalSection.h"
#include "qz/kel/osdep/Mutex.h"
#include "qz/kel/osdep/SharedFile.h"
#include "qz/kel/osdep/Sleep.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace qz::kel::osdep {

/// The locks under which named events are opened and closed, and the seams through which tests meet the waits and
/// changes of the files. The state file mutex is taken before the locks of the files; the table lock may be taken
/// inside either, briefly.
struct NamedEventGlobalStatics {
    static NamedEventGlobalStatics& instance();

    /// Guards the process's tables of events and semaphore sets, and their reference counts. It is held for nothing
    /// else, and never while waiting, so a fork waits for it.
    CriticalSection cs;

    /// Guards every event file and state file among all processes, and so the opening and closing of events and sets
    /// within this one.
    Mutex stateFileMutex{L"qz_kel_osdep_NamedEvent_StateFileMutex"};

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
/// The caller holds the state file mutex, here and for all reading and writing.
class NamedEventFile : public SharedFile {
public:
    /// Where the file of that name lies; throws what BuildSharedUnixFilePath throws.
    static NarrowString pathOf(const WideString& name);

    /// Throws what SharedFile and GetLockAccessToFile throw.
    explicit NamedEventFile(const NarrowString& path);
    ~NamedEventFile() { unlock(); }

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
            const std::lock_guard guard(NamedEventGlobalStatics::instance().stateFileMutex);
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

    const bool m_isFirstUser;
};

} // namespace qz::kel::osdep
