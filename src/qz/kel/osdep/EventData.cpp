#include "qz/kel/osdep/EventData.h"

#include "common/RetryOnEintr.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/IntegerToString.h"
#include "qz/kel/osdep/path.h"

#include <cerrno>

#include <sys/sem.h>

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

/// A file at this fixed place, whatever the shared root is, keeps a set number out of use.
bool isReserved(std::uint32_t setNumber)
{
    const WideString prefix = L"/tmp/tavorin/qz_kel_osdep_NamedEvent_sem_";
    return path::DoesFileExist((prefix + UInt32ToString(setNumber, 10)).c_str());
}

} // namespace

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
    : m_file(name), m_owner{m_file.key(), manualReset}
{
    const bool found = findSemaphore();
    if (!m_file.isFirstUser()) {
        if (!found)
            Throw(PosixError(ENOLCK));
        return;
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
    m_set = SemaphoreSet::getOrCreate(content.setNumber);
    m_index = content.index;
    return m_set->confirms(m_index, m_owner);
}

void EventData::allocateSemaphore()
{
    for (std::uint32_t number = 1; number <= SemaphoreSet::kLastNumber; ++number) {
        if (isReserved(number))
            continue;
        m_set = SemaphoreSet::getOrCreate(number);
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

} // namespace qz::kel::osdep
