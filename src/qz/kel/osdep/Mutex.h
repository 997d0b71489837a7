#pragma once

#include "qz/kel/SmartPtr.h"
#include "qz/kel/StringBase.h"

#include <memory>

namespace qz::kel::osdep {

class SharedFile;

/// A recursive lock that excludes every thread of every process that uses its name, and that a process gives up when it
/// ends, however it ends. Within a process, names that differ only in case are one lock, and its holder may nest
/// through any object of the name.
///
/// A child that `fork` makes is another process to it. It holds nothing that its parent held, even where the thread
/// that forked was the holder, and takes no part in the lock until it first uses an object it inherited; it then opens
/// the file again, as a new user does, and waits for the parent's holder to let go like any other process. Whatever the
/// child does with what it inherited, unlocking and destroying included, leaves the parent's lock alone. A child made
/// without the fork handlers (vfork, posix_spawn) may only exec or end.
///
/// The lock is that of a file which has its name. Should the file have been removed or replaced since the object opened
/// it, as a cleaner of temporary files does when it removes the shared folder, the object opens the path again when it
/// next takes the lock, making what is missing, and takes the lock there, where newcomers meet it. A file that is
/// removed while the lock is held is not seen to go: until the holder lets go, a newcomer takes the lock on the new
/// file beside it. A folder or link on the path that is moved or pointed elsewhere is not seen either. A host keeps a
/// cleaner away by giving QZKELTMPSHAREDFILEDIR a folder that no cleaner visits. An object keeps the path that it was
/// made with, whatever QZKELTMPSHAREDFILEDIR says later, in a forked child too.
///
/// Any thread may call any member, and std::lock_guard can hold it. An object is destroyed unlocked and unused.
class Mutex {
public:
    /// Opens the file of the name under the shared root that SharedUnixRoot gives now. Throws what
    /// BuildSharedUnixFilePath and CreateSharedUnixFile throw.
    explicit Mutex(const WideString& name);

    /// The same under a given shared root, named in the system's bytes.
    Mutex(const NarrowString& root, const WideString& name);

    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// Waits until this thread holds the mutex. Throws PosixError, having taken nothing, if the file cannot be locked,
    /// or opened again where it has been removed or replaced, or in a forked child; with ESTALE if the file kept being
    /// replaced under it.
    void lock() const;

    /// The same without waiting: false if it would have to wait, or where lock would throw.
    bool tryLock() const;

    /// Undoes one lock. Does nothing in a thread that does not hold the mutex.
    void unlock() const noexcept;

private:
    class Entry;

    std::shared_ptr<SharedFile> m_file;
    SmartPtr<Entry> m_entry;
};

} // namespace qz::kel::osdep
