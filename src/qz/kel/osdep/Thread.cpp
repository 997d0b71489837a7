#include "qz/kel/osdep/Thread.h"

#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/IsOSDeterministic.h"
#include "qz/kel/osdep/ThreadSetDebugName.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include <sched.h>

namespace qz::kel::osdep {
namespace {

constexpr std::size_t kDeterministicStackSize = 256 * 1024;
constexpr std::int32_t kLargestRelativePriority = 4;

struct StartRecord {
    Thread* thread;
    std::optional<std::string> name;
};

/// The system's default attributes of a thread.
struct Attributes {
    Attributes() { pthread_attr_init(&native); }
    ~Attributes() { pthread_attr_destroy(&native); }

    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    pthread_attr_t native;
};

void setStackSize(Attributes& attributes, std::size_t usable)
{
    if (usable == 0) {
        if (IsOSDeterministic())
            pthread_attr_setstacksize(&attributes.native, kDeterministicStackSize);
        return;
    }
    std::size_t guard = 0;
    pthread_attr_getguardsize(&attributes.native, &guard);
    if (const int error = pthread_attr_setstacksize(&attributes.native, usable + guard))
        Throw(PosixError(error));
}

std::uint16_t priorityOf(std::int32_t native)
{
    return static_cast<std::uint16_t>(native);
}

} // namespace

Thread::Thread()
{
    const Attributes defaults;
    pthread_attr_getschedpolicy(&defaults.native, &m_policy);
    populatePriorityMap();
}

void Thread::start(const char* name, std::uint32_t stackSize)
{
    std::unique_lock starting(m_runLock);
    m_bodyEnded.wait(starting, [this] { return m_running == pthread_t{} || m_running == pthread_self(); });
    Attributes attributes;
    setStackSize(attributes, stackSize);

    auto record = std::make_unique<StartRecord>();
    record->thread = this;
    if (name)
        record->name = name;

    pthread_t handle{};
    if (const int error = pthread_create(&handle, &attributes.native, thread_func, record.get()))
        Throw(PosixError(error));
    static_cast<void>(record.release());
    m_handle = handle;
}

void* Thread::thread_func(void* startRecord)
{
    sigset_t everySignal;
    sigfillset(&everySignal);
    pthread_sigmask(SIG_SETMASK, &everySignal, nullptr);

    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(startRecord));
    Thread& thread = *record->thread;
    if (record->name)
        ThreadSetDebugName(0, 0, record->name->c_str());
    record.reset();

    std::unique_lock lock(thread.m_runLock);
    thread.m_bodyEnded.wait(lock, [&] { return thread.m_running == pthread_t{}; });
    thread.m_running = pthread_self();
    lock.unlock();

    const int result = thread.proc();

    lock.lock();
    thread.m_running = pthread_t{};
    thread.m_bodyEnded.notify_all();
    return reinterpret_cast<void*>(std::uintptr_t{static_cast<std::uint32_t>(result)});
}

void Thread::waitForThreadToTerminate()
{
    // Asked before the lock is taken, as another thread may hold that while it waits for this one.
    if (isCurrentThread())
        return;
    const CriticalSectionGuard joining(m_joinLock);
    pthread_t handle = m_handle;
    if (handle == pthread_t{})
        return;
    pthread_join(handle, nullptr);
    // The system reuses the handle of a joined thread, so it is forgotten, unless a new start has replaced it.
    m_handle.compare_exchange_strong(handle, pthread_t{});
}

bool Thread::isCurrentThread() const noexcept
{
    return pthread_equal(pthread_self(), m_handle) != 0;
}

void Thread::yield() noexcept
{
    sched_yield();
}

void Thread::setPriority(std::int32_t relative)
{
    if (relative < -kLargestRelativePriority || relative > kLargestRelativePriority)
        Throw(exception::InvalidArgument());
    setPriorityMapped(relative + kLargestRelativePriority);
}

void Thread::setPriorityMapped(std::int32_t index)
{
    if (static_cast<std::uint32_t>(index) >= m_priorityMap.size())
        Throw(exception::InvalidArgument());
    setPriorityNative(m_priorityMap[index]);
}

void Thread::setPriorityNative(std::int32_t native)
{
    const int policy = native >> 16 == 0 ? SCHED_OTHER : native >> 16;
    if (policy != m_policy) {
        m_policy = policy;
        populatePriorityMap();
    }
    sched_param parameters{};
    parameters.sched_priority = priorityOf(native);
    if (const int error = pthread_setschedparam(liveHandle(), policy, &parameters))
        Throw(PosixError(error));
}

std::int32_t Thread::getPriorityMapped()
{
    const std::uint16_t current = priorityOf(getPriorityNative());
    const auto entry = std::find_if(m_priorityMap.begin(), m_priorityMap.end() - 1,
                                    [current](std::int32_t native) { return priorityOf(native) >= current; });
    return static_cast<std::int32_t>(entry - m_priorityMap.begin());
}

std::int32_t Thread::getPriorityNative()
{
    sched_param parameters{};
    if (const int error = pthread_getschedparam(liveHandle(), &m_policy, &parameters))
        Throw(PosixError(error));
    return MakeNativePriority(m_policy, parameters.sched_priority);
}

pthread_t Thread::liveHandle() const
{
    const pthread_t handle = m_handle;
    if (handle == pthread_t{})
        Throw(PosixError(ESRCH));
    return handle;
}

void Thread::populatePriorityMap()
{
    const Attributes defaults;
    sched_param normal{};
    pthread_attr_getschedparam(&defaults.native, &normal);
    m_priorityMap = MakeThreadPriorityMap(m_policy, sched_get_priority_min(m_policy), normal.sched_priority,
                                          sched_get_priority_max(m_policy));
}

} // namespace qz::kel::osdep
