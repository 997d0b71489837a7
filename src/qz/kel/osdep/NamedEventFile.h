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

/// The locks under which named events are opened and closed, in the order in which they are taken.
struct NamedEventGlobalStatics {
    static NamedEventGlobalStatics& instance();

    /// Guards the process's tables of events and semaphore sets, and their reference counts.
    CriticalSection cs;

    /// Guards every event file and state file, among all processes.
    Mutex stateFileMutex{L"qz_kel_osdep_NamedEvent_StateFileMutex"};

    /// Another program keeps a set number for itself with a plain file at this path and the number. The place is fixed,
    /// whatever the shared root is; tests may move it. Guarded by cs.
    std::string reservedSetPrefix = "/tmp/tavorin/qz_kel_osdep_NamedEvent_sem_";

    /// How a wait for another process's file lock passes the time between two tries; tests may replace it. Guarded by
    /// cs.
    std::function<void(std::uint32_t ms)> pause = Sleep;
};

/// Takes a lock on the file without waiting long for one. True if it is the exclusive lock, false if it is a shared one
/// because another process has that too. Throws PosixError if another keeps the exclusive lock for half a second.
bool GetLockAccessToFile(const SharedFile& file);

/// An event file or a state file. Every process that uses it holds a shared lock on it, so one that gets the exclusive
/// lock knows that it is alone, and that whatever the file holds was left by processes that have ended.
class NamedEventFile : public SharedFile {
public:
    /// Where the file of that name lies; throws what BuildSharedUnixFilePath throws.
    static NarrowString pathOf(const WideString& name);

    /// The caller holds the state file mutex, here and for all reading and writing.
    explicit NamedEventFile(const NarrowString& path);
    ~NamedEventFile() { unlock(); }

    /// Whether no other process had the file open when this one opened it, or when `awaitSoleUse` last ended.
    bool isFirstUser() const noexcept { return m_isFirstUser; }

    /// Gives the other users half a second to let go of the file, and takes the exclusive lock if they do; whether it
    /// did tells whether this process is now the first user. A process that dies keeps its locks a moment longer, and
    /// lets them go one file at a time: for that moment it seems to use an event whose state file is already free for
    /// anyone to take over and renew. Gives false, with this process perhaps holding no lock on the file any longer, if
    /// it is not alone by then.
    bool awaitSoleUse();

    /// Ends the first user's exclusive lock.
    void admitOthers() const noexcept;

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
    bool isLastUser() const noexcept;

    bool m_isFirstUser;
};

} // namespace qz::kel::osdep
