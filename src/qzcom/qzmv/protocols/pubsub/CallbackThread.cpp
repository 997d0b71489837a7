#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"

#include "common/NoDestructor.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"
#include "qzcom/qzmv/threads/Thread.h"

#include <atomic>

namespace {

constexpr std::uint32_t kLongestWaitMs = 1000;

enum class ThreadState : std::int32_t {
    kNotStarted = 0,
    kRunning = 1,
    kCreationFailed = 2,
    kStopRequested = 3,
};

/// Changed under the engine mutex, except that the thread itself ends kStopRequested, under the queue's mutex, when it
/// leaves.
constinit std::atomic<ThreadState> g_vrpThreadState = ThreadState::kNotStarted;

bool ChangeState(ThreadState from, ThreadState to)
{
    return g_vrpThreadState.compare_exchange_strong(from, to);
}

QZMVRequestQueue& Queue()
{
    static qz::NoDestructor<QZMVRequestQueue> g_qzmvhvRequestQueue;
    return *g_qzmvhvRequestQueue;
}

void EndCutOffSubscriptions()
{
    // The first look only spares the engine mutex: without it, the handler may go at any time.
    while (HvConfMgr().FindCutOff()) {
        const CQZAutoLock lock(g_qzmvMutex);
        if (CMV_VRProtocol* pHandler = HvConfMgr().FindCutOff()) {
            const CQZComPtr<IMarvaneProtocol> pKeepAlive(pHandler);
            pHandler->OnNewsLost();
        }
    }
}

/// Whether the thread may leave: it has been asked to, and nothing that came before is left to deliver. Under the
/// queue's mutex, news that was queued before the request cannot slip in between the two looks.
bool LeaveIfAllDelivered()
{
    QZMVRequestQueue& queue = Queue();
    const CQZAutoLock lock(queue.m_mutex);
    return queue.m_requests.GetCount() == 0 && ChangeState(ThreadState::kStopRequested, ThreadState::kNotStarted);
}

} // namespace

void QZMVHVThreadAddQueueRequest(std::unique_ptr<HalvexMessage> pMessage) noexcept
{
    QZMVRequestQueue& queue = Queue();
    // Declared first, so that its value is released outside the lock.
    QZMVRequestPtr pDropped;
    const CQZAutoLock lock(queue.m_mutex);
    QZ_CHECK(queue.m_requests.GetCount() <= kHalvexQueueLimit);
    if (queue.m_requests.GetCount() == kHalvexQueueLimit)
        pDropped = queue.m_requests.PopFront();
    QZMVThreadQueueAddRequest(queue, std::move(pMessage), true);
}

void PostHalvexMessage(CMV_VRProtocol*, std::unique_ptr<HalvexMessage> pMessage) noexcept
{
    QZMVHVThreadAddQueueRequest(std::move(pMessage));
}

void QZMVHVThreadReportLostMessage(HalvexCookie cookie) noexcept
{
    HvConfMgr().CutOff(cookie);
    Queue().m_event.set();
}

void* QZMVHVCallbackThread(void* pEvent) noexcept
{
    const auto& wakeUp = *static_cast<const qz::kel::osdep::Event*>(pEvent);
    for (;;) {
        wakeUp.wait(kLongestWaitMs);
        QZMVRequestList messages = Queue().TakeAll();
        while (QZMVRequestPtr pMessage = messages.PopFront())
            QZMVThreadProcessRequest(std::move(pMessage));
        EndCutOffSubscriptions();
        if (LeaveIfAllDelivered())
            return nullptr;
    }
}

HRESULT QZMVHVStartCallbackThread() noexcept
{
    // A thread that has not yet acted on the request to stop simply stays. A second one beside it would let messages
    // overtake one another.
    if (ChangeState(ThreadState::kStopRequested, ThreadState::kRunning) || g_vrpThreadState == ThreadState::kRunning)
        return S_OK;
    const HRESULT hr = QZMVThread::create(QZMVHVCallbackThread, &Queue().m_event, kHostOrOwnThread, nullptr, nullptr);
    g_vrpThreadState = FAILED(hr) ? ThreadState::kCreationFailed : ThreadState::kRunning;
    return hr;
}

void QZMVHVStopCallbackThread() noexcept
{
    if (ChangeState(ThreadState::kRunning, ThreadState::kStopRequested))
        Queue().m_event.set();
}
