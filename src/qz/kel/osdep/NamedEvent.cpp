#include "qz/kel/osdep/NamedEvent.h"

#include "common/RetryOnEintr.h"
#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/EventPolling.h"
#include "qz/kel/osdep/ForkMembership.h"
#include "qz/kel/osdep/SemaphoreSet.h"
#include "qz/kel/osdep/Sleep.h"

#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/sem.h>
#include <sys/stat.h>

namespace qz::kel::osdep {
namespace {

/// The whole of an event file, without gaps and in the machine's byte order.
struct [[gnu::packed]] EventFileContent {
    std::uint8_t reserved = 0;
    std::uint32_t setNumber = 0;
    std::uint32_t index = 0;
};

/// The last argument of `semctl`, which callers have to declare themselves.
union SemaphoreArgument {
    int value;
    void* buffer;
};

/// Any local user can put anything at the reserved place, so only a file that is seen there keeps a set out of use.
bool isReserved(std::uint32_t setNumber)
{
    const std::string path = NamedEventGlobalStatics::instance().copyOf(&NamedEventGlobalStatics::reservedSetPrefix) +
                             std::to_string(setNumber);
    struct stat status {};
    return RetryOnEintr([&] { return stat(path.c_str(), &status); }) == 0 && S_ISREG(status.st_mode);
}

/// Runs an attempt under the folder's state file mutex, and again a moment later, up to half a second, while it finds
/// another process in its way; then throws PosixError with the error of the last try. Between the tries no lock is
/// held, so others open and close events and fork meanwhile.
template <class Attempt>
auto underStateFileMutex(const NamedEventFolder& folder, Attempt tryOnce)
{
    constexpr int kAttempts = 501;
    constexpr std::uint32_t kPauseMs = 1;
    auto& statics = NamedEventGlobalStatics::instance();
    for (int attempt = 1;; ++attempt) {
        try {
            const std::lock_guard guard(folder.stateFileMutex());
            return tryOnce();
        } catch (const OtherProcessBusy& busy) {
            if (attempt == kAttempts)
                Throw(PosixError(busy.error));
        }
        statics.copyOf (&NamedEventGlobalStatics::pause)(kPauseMs);
    }
}

} // namespace

/// A process's hold on a named event: the event file, and the semaphore that the file names. The last process to let go
/// frees the semaphore and deletes the file.
///
/// A manual-reset event is set while its semaphore is 0, so that all who wait for zero pass. An auto-reset event is set
/// while it is 1, so that one who subtracts passes.
///
/// A process joins the event when it opens it. A forked child inherits the object without joining: it joins when it
/// first uses it, and until then neither keeps nor removes anything of the parent's. While others still use the files
/// that the object was opened on, it joins those very files, even where a cleaner of temporary files has removed them,
/// since its parent and the parent's other children are there. Otherwise it opens the event as a new opener, at the
/// path that the object was opened on, in the folder of the root that was read then.
///
/// Events of one name under two shared roots are two events.
class EventData : public OnePerKey<std::pair<std::string, WideString>, EventData> {
public:
    static const CriticalSection& tableLock() { return SemaphoreSet::tableLock(); }

    /// Fails as the constructor of NamedEvent says.
    static SmartPtr<EventData> open(const WideString& name, bool manualReset, bool initiallySignaled);

    bool isManualReset() const noexcept { return m_manualReset; }

    // These need no lock once the process has joined the event, and throw PosixError if the semaphore is gone or cannot
    // be joined.
    void setSignaled(bool signaled) const;
    bool isSignaled() const;

    /// Passes the event as a waiter does. False if it is not set and `block` is false.
    bool pass(bool block) const;

private:
    /// What the records say of the semaphore that the event file names.
    enum class Record { kMine, kOtherKind, kNone };

    struct Semaphore {
        int set;
        int index;
    };

    EventData(const NamedEventFolder& folder, const NarrowString& path, bool manualReset, bool initiallySignaled);
    ~EventData() override;

    bool isJoined() const noexcept { return m_membership.isJoined(); }

    /// Under the state file mutex. Throws OtherProcessBusy while a holder of the event file may be ending.
    void join(bool initiallySignaled) const;

    /// Joins the event first, in a forked child.
    Semaphore semaphore() const;

    Record findSemaphore(bool inherited) const;
    void allocateSemaphore() const;
    bool trySetSignaled(const Semaphore& semaphore, bool signaled) const noexcept;
    SemaphoreSet::Owner owner() const noexcept { return {m_key, m_manualReset}; }

    const NamedEventFolder& m_folder;
    const NarrowString m_path;
    const bool m_manualReset;
    const bool m_initiallySignaled; // for a forked child that is the first to join

    // Written by join under the state file mutex; read once the process has joined.
    mutable std::optional<NamedEventFile> m_file;
    mutable key_t m_key = -1;
    mutable SmartPtr<SemaphoreSet> m_set;
    mutable std::uint32_t m_index = 0;
    mutable ForkMembership m_membership{/*joined=*/false};
};

SmartPtr<EventData> EventData::open(const WideString& name, bool manualReset, bool initiallySignaled)
{
    if (SemaphoreSet::isStateFileName(name))
        Throw(exception::InvalidArgument());
    const NamedEventFolder& folder = NamedEventFolder::current();
    const auto key = std::pair(folder.root(), name);
    SmartPtr<EventData> event = find(key);
    if (!event || !event->isJoined()) {
        const NamedEventFolder::Opening opening(folder);
        // Found before the mutex is taken, since others wait for it.
        std::optional<NarrowString> path;
        if (!event)
            path = folder.pathOf(name);
        event = underStateFileMutex(folder, [&] {
            SmartPtr<EventData> found = find(key);
            if (!found) {
                found = new EventData(folder, path ? *path : folder.pathOf(name), manualReset, initiallySignaled);
                found->join(initiallySignaled);
                enter(key, *found);
            } else if (!found->isJoined() && found->isManualReset() == manualReset) {
                found->join(initiallySignaled);
            }
            return found;
        });
    }
    if (event->isManualReset() != manualReset)
        Throw(PosixError(EINVAL));
    return event;
}

EventData::EventData(const NamedEventFolder& folder, const NarrowString& path, bool manualReset, bool initiallySignaled)
    : m_folder(folder), m_path(path), m_manualReset(manualReset), m_initiallySignaled(initiallySignaled)
{
}

EventData::~EventData()
{
    if (!isJoined())
        return;
    m_file->leave([this] {
        m_set->giveBack(m_index, owner());
        m_file->remove();
    });
    m_folder.letGo(std::move(m_set));
}

void EventData::join(bool initiallySignaled) const
{
    const bool inherited = m_file && m_file->rejoinInherited();
    // What a forked child inherited is kept for the next try.
    const SmartPtr<SemaphoreSet> inheritedSet = m_set;
    bool joined = false;
    const ScopeExit holdNothingOnFailure([&] {
        if (!joined) {
            if (inherited)
                m_file->unlock();
            else
                m_file.reset();
            m_set = inheritedSet;
        }
    });
    if (!inherited) {
        // A forked child opens the path again, whose folder may have gone.
        if (m_file) {
            m_file.reset();
            CreateSharedUnixDirOf(m_path.c_str());
        }
        m_file.emplace(m_folder, m_path);
    }
    m_key = m_file->key();
    const Record record = findSemaphore(inherited);
    if (!m_file->isFirstUser()) {
        // A live holder of the other kind explains the hold. Without a record it may be one that is ending: a process
        // that dies keeps its locks a moment longer and lets them go one file at a time, after its state file may have
        // been renewed by another.
        if (record == Record::kOtherKind)
            Throw(PosixError(ENOLCK));
        if (record == Record::kNone)
            throw OtherProcessBusy{ENOLCK};
    } else {
        if (record != Record::kMine)
            allocateSemaphore();
        // Should this fail, so will every use of the event, and that is reported.
        trySetSignaled({m_set->id(), static_cast<int>(m_index)}, initiallySignaled);
        m_file->admitOthers();
    }
    joined = true;
    m_membership.markJoined();
}

EventData::Semaphore EventData::semaphore() const
{
    if (!isJoined()) {
        underStateFileMutex(m_folder, [this] {
            if (!isJoined())
                join(m_initiallySignaled);
        });
    }
    return {m_set->id(), static_cast<int>(m_index)};
}

EventData::Record EventData::findSemaphore(bool inherited) const
{
    EventFileContent content;
    if (!m_file->read(0, content) || content.setNumber == 0 || content.setNumber > SemaphoreSet::kLastNumber)
        return Record::kNone;
    // The very event file that a parent uses names the very set that the parent's object has open.
    if (!inherited || !m_set || m_set->number() != content.setNumber || !m_set->joinInherited())
        m_set = SemaphoreSet::getOrCreateSemaphoreSet(m_folder, content.setNumber);
    m_index = content.index;
    const auto recorded = m_set->ownerOf(m_index);
    if (!recorded || recorded->key != m_key)
        return Record::kNone;
    return recorded->manualReset == m_manualReset ? Record::kMine : Record::kOtherKind;
}

void EventData::allocateSemaphore() const
{
    for (std::uint32_t number = 1; number <= SemaphoreSet::kLastNumber; ++number) {
        if (isReserved(number))
            continue;
        m_set = SemaphoreSet::getOrCreateSemaphoreSet(m_folder, number);
        const auto index = m_set->firstFree();
        if (!index)
            continue;
        m_index = *index;
        if (!m_file->write(0, EventFileContent{0, number, m_index}))
            Throw(PosixError(ENOLCK));
        if (m_set->claim(m_index, owner()))
            return;
    }
    Throw(PosixError(ENOSPC));
}

void EventData::setSignaled(bool signaled) const
{
    if (!trySetSignaled(semaphore(), signaled))
        Throw(PosixError());
}

bool EventData::trySetSignaled(const Semaphore& semaphore, bool signaled) const noexcept
{
    const SemaphoreArgument argument{.value = signaled != isManualReset() ? 1 : 0};
    return semctl(semaphore.set, semaphore.index, SETVAL, argument) != -1;
}

bool EventData::isSignaled() const
{
    const Semaphore semaphore = this->semaphore();
    const int value = semctl(semaphore.set, semaphore.index, GETVAL);
    if (value == -1)
        Throw(PosixError());
    return isManualReset() ? value == 0 : value > 0;
}

bool EventData::pass(bool block) const
{
    const Semaphore semaphore = this->semaphore();
    sembuf operation{};
    operation.sem_num = static_cast<unsigned short>(semaphore.index);
    operation.sem_op = isManualReset() ? 0 : -1;
    operation.sem_flg = block ? 0 : IPC_NOWAIT;
    if (RetryOnEintr([&] { return semop(semaphore.set, &operation, 1); }) == 0)
        return true;
    if (errno != EAGAIN)
        Throw(PosixError());
    return false;
}

NamedEvent::NamedEvent(const WideString& name, bool manualReset, bool initiallySignaled)
    : m_data(EventData::open(name, manualReset, initiallySignaled))
{
}

NamedEvent::~NamedEvent() = default;

void NamedEvent::set() const
{
    m_data->setSignaled(true);
}

void NamedEvent::reset() const
{
    m_data->setSignaled(false);
}

void NamedEvent::resetIfAuto()
{
    if (!m_data->isManualReset())
        reset();
}

bool NamedEvent::check() const
{
    return m_data->pass(/*block=*/false);
}

bool NamedEvent::checkOnly() const
{
    return m_data->isSignaled();
}

void NamedEvent::wait() const
{
    m_data->pass(/*block=*/true);
}

bool NamedEvent::wait(std::uint32_t ms) const
{
    constexpr std::uint32_t kPollMs = 50;
    if (ms == 0 || ms == kWaitForever)
        return m_data->pass(ms == kWaitForever);
    return polling::until([this] { return check(); }, ms, kPollMs, Sleep);
}

std::uint32_t WaitForMultipleEvents(std::uint32_t count, NamedEvent* const* events, bool waitAll,
                                    std::uint32_t timeoutMs, std::uint32_t pollMs)
{
    return polling::forEvents(std::span(events, count), waitAll, timeoutMs, pollMs, Sleep);
}

} // namespace qz::kel::osdep
