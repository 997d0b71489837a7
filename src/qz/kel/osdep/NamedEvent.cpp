#include "qz/kel/osdep/NamedEvent.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/EventPolling.h"
#include "qz/kel/osdep/SemaphoreSet.h"
#include "qz/kel/osdep/Sleep.h"

#include <cerrno>
#include <string>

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
    const std::string path = NamedEventGlobalStatics::instance().reservedSetPrefix + std::to_string(setNumber);
    struct stat status {};
    return RetryOnEintr([&] { return stat(path.c_str(), &status); }) == 0 && S_ISREG(status.st_mode);
}

} // namespace

/// A process's hold on a named event: the event file, and the semaphore that the file names. The last process to let go
/// frees the semaphore and deletes the file.
///
/// A manual-reset event is set while its semaphore is 0, so that all who wait for zero pass. An auto-reset event is set
/// while it is 1, so that one who subtracts passes.
class EventData : public OnePerKey<WideString, EventData> {
public:
    static const CriticalSection& tableLock() { return SemaphoreSet::tableLock(); }

    /// Fails as the constructor of NamedEvent says.
    static SmartPtr<EventData> open(const WideString& name, bool manualReset, bool initiallySignaled);

    bool isManualReset() const noexcept { return m_owner.manualReset; }

    // These need no lock, and throw PosixError if the semaphore is gone.
    void setSignaled(bool signaled) const;
    bool isSignaled() const;

    /// Passes the event as a waiter does. False if it is not set and `block` is false.
    bool pass(bool block) const;

private:
    EventData(const WideString& name, bool manualReset, bool initiallySignaled);
    ~EventData() override;

    bool findSemaphore();
    void allocateSemaphore();
    bool trySetSignaled(bool signaled) const noexcept;

    SmartPtr<SemaphoreSet> m_set;
    std::uint32_t m_index = 0;
    NamedEventFile m_file;
    const SemaphoreSet::Owner m_owner;
};

SmartPtr<EventData> EventData::open(const WideString& name, bool manualReset, bool initiallySignaled)
{
    if (SemaphoreSet::isStateFileName(name))
        Throw(exception::InvalidArgument());
    SmartPtr<EventData> event = findOrMake(name, [&] {
        const std::lock_guard guard(NamedEventGlobalStatics::instance().stateFileMutex);
        return new EventData(name, manualReset, initiallySignaled);
    });
    if (event->isManualReset() != manualReset)
        Throw(PosixError(EINVAL));
    return event;
}

EventData::EventData(const WideString& name, bool manualReset, bool initiallySignaled)
    : m_file(NamedEventFile::pathOf(name)), m_owner{m_file.key(), manualReset}
{
    const bool found = findSemaphore();
    if (!m_file.isFirstUser()) {
        if (found)
            return;
        // A hold without a record is one that is ending, or one that this event cannot share.
        if (!m_file.awaitSoleUse())
            Throw(PosixError(ENOLCK));
    }
    if (!found)
        allocateSemaphore();
    // Should this fail, so will every use of the event, and that is reported.
    trySetSignaled(initiallySignaled);
    m_file.admitOthers();
}

EventData::~EventData()
{
    m_file.leave([this] {
        m_set->giveBack(m_index);
        m_file.remove();
    });
}

bool EventData::findSemaphore()
{
    EventFileContent content;
    if (!m_file.read(0, content) || content.setNumber == 0 || content.setNumber > SemaphoreSet::kLastNumber)
        return false;
    m_set = SemaphoreSet::getOrCreateSemaphoreSet(content.setNumber);
    m_index = content.index;
    return m_set->confirms(m_index, m_owner);
}

void EventData::allocateSemaphore()
{
    for (std::uint32_t number = 1; number <= SemaphoreSet::kLastNumber; ++number) {
        if (isReserved(number))
            continue;
        m_set = SemaphoreSet::getOrCreateSemaphoreSet(number);
        const auto index = m_set->firstFree();
        if (!index)
            continue;
        m_index = *index;
        if (!m_file.write(0, EventFileContent{0, number, m_index}))
            Throw(PosixError(ENOLCK));
        if (m_set->claim(m_index, m_owner))
            return;
    }
    Throw(PosixError(ENOSPC));
}

void EventData::setSignaled(bool signaled) const
{
    if (!trySetSignaled(signaled))
        Throw(PosixError());
}

bool EventData::trySetSignaled(bool signaled) const noexcept
{
    const SemaphoreArgument argument{.value = signaled != isManualReset() ? 1 : 0};
    return semctl(m_set->id(), static_cast<int>(m_index), SETVAL, argument) != -1;
}

bool EventData::isSignaled() const
{
    const int value = semctl(m_set->id(), static_cast<int>(m_index), GETVAL);
    if (value == -1)
        Throw(PosixError());
    return isManualReset() ? value == 0 : value > 0;
}

bool EventData::pass(bool block) const
{
    sembuf operation{};
    operation.sem_num = static_cast<unsigned short>(m_index);
    operation.sem_op = isManualReset() ? 0 : -1;
    operation.sem_flg = block ? 0 : IPC_NOWAIT;
    if (RetryOnEintr([&] { return semop(m_set->id(), &operation, 1); }) == 0)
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
