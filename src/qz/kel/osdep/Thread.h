#pragma once

#include "qz/kel/osdep/CriticalSection.h"
#include "qz/kel/osdep/ThreadPriorityMap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

namespace qz::kel::osdep {

/// The base of every thread that the library starts itself. The object must outlive its thread: destroying it neither
/// stops, joins nor detaches.
class Thread {
public:
    Thread();
    virtual ~Thread() = default;

    /// Runs `proc` in a new thread that has every signal blocked. The name may be null, and a stack size of 0 is the
    /// system's default. Blocks while the body of an earlier start runs. Throws PosixError if the system refuses.
    void start(const char* name, std::uint32_t stackSize);
    void start(std::uint32_t stackSize = 0) { start(nullptr, stackSize); }

    /// Joins the thread. Does nothing if there is none to join, or if the thread itself calls.
    void waitForThreadToTerminate();
    void cleanup() { waitForThreadToTerminate(); }

    bool isCurrentThread() const noexcept;
    static void yield() noexcept;

    /// The priority of the running thread, on three scales: relative (-4 to 4, where 0 is the default), mapped (0 to 8)
    /// and native. A value off its scale throws InvalidArgument, and a refusal by the system PosixError. One thread
    /// calls these at a time.
    void setPriority(std::int32_t relative);
    void setPriorityMapped(std::int32_t index);
    void setPriorityNative(std::int32_t native);
    std::int32_t getPriorityMapped();
    std::int32_t getPriorityNative();

protected:
    /// The body. Its result is the thread's exit value, and no exception may leave it.
    virtual int proc() = 0;

private:
    static void* thread_func(void* startRecord);

    pthread_t liveHandle() const;
    void populatePriorityMap();

    // Held by `start` until the handle is stored. It is not held during `proc`, so that the body may take a lock under
    // which the thread was started.
    std::mutex m_runLock;
    std::condition_variable m_bodyEnded;
    // Guarded by m_runLock. The thread that is in `proc`, or zero.
    pthread_t m_running{};

    // Lets only one caller join.
    CriticalSection m_joinLock;

    // Zero before the first start and after a join.
    std::atomic<pthread_t> m_handle{};

    int m_policy = SCHED_OTHER;
    ThreadPriorityMap m_priorityMap{};
};

} // namespace qz::kel::osdep
