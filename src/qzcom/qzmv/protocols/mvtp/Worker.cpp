#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include "common/NoDestructor.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Registries.h"
#include "qzcom/qzmv/protocols/mvtp/Settings.h"
#include "qzcom/qzmv/threads/Thread.h"
#include "qzcom/qznetcon/ClassCreator.h"

#include <atomic>
#include <mutex>

namespace {

constexpr std::int32_t kIdleWaitMs = 1000;

constinit std::atomic<MVTPCookie> g_lastCookie = kNoCookie;

/// Held for each change of the state.
constinit std::mutex g_mvtpThreadStateMutex;
constinit std::atomic<MVTPThreadState> g_mvtpThreadState = MVTPThreadState::NotStarted;

QZMVRequestQueue& RequestQueue()
{
    static qz::NoDestructor<QZMVRequestQueue> g_mvtpRequestQueue;
    return *g_mvtpRequestQueue;
}

/// Whether the worker ends here. Asked to stop, it first finishes the queue, so that no write is left unsent.
bool TakeLeave()
{
    if (g_mvtpThreadState != MVTPThreadState::StopRequested)
        return false;
    const std::lock_guard stateLock(g_mvtpThreadStateMutex);
    const CQZAutoLock queueLock(RequestQueue().m_mutex);
    if (g_mvtpThreadState != MVTPThreadState::StopRequested || RequestQueue().m_requests.GetCount() > 0)
        return false;
    g_mvtpThreadState = MVTPThreadState::NotStarted;
    return true;
}

MVTPThreadState StartWorker()
{
    const bool bStarted = SUCCEEDED(QZMVThread::create(MVTPThreadRequestProc, &RequestQueue().m_event, kHostThreadOnly,
                                                       MVTPWakeupAndChkOccProc, nullptr));
    QZTrace("MVTPThreadInitialize: %s Gravix thread for MVTP\n",
            bStarted ? "Successfully created" : "Failed to create");
    if (!bStarted || !g_MVTPRegistryMgr.m_bUseHostSocketProvider)
        DisableGXSocketProvider();
    return bStarted ? MVTPThreadState::Running : MVTPThreadState::Failed;
}

} // namespace

const char* MVTPThreadQueueRequest::GetTypeStr() const noexcept
{
    static constexpr const char* kNames[] = {
        "WriteQueueRequest",    "OnDataUpdatedRequest",    "OnStatusUpdatedRequest",
        "DestroySocketRequest", "CreateSocketRequest",     "TCPReadFromSocketRequest",
        "TCPProtocolSetStatus", "CheckOccurrencesRequest", "PrimeNewConnection",
    };
    return kNames[GetType() - kWriteQueueRequest];
}

MVTPCookie MVTPNextCookie() noexcept
{
    return ++g_lastCookie;
}

MVTPCookie MVTPCookieBound() noexcept
{
    return g_lastCookie.load() + 1;
}

MVTPThreadState MVTPGetThreadState() noexcept
{
    return g_mvtpThreadState;
}

void MVTPThreadInitialize() noexcept
{
    if (g_mvtpThreadState == MVTPThreadState::Running)
        return;
    const std::lock_guard lock(g_mvtpThreadStateMutex);
    if (g_mvtpThreadState == MVTPThreadState::NotStarted)
        g_mvtpThreadState = StartWorker();
    else if (g_mvtpThreadState == MVTPThreadState::StopRequested)
        g_mvtpThreadState = MVTPThreadState::Running;
}

bool MVTPThreadAvailable() noexcept
{
    if (g_mvtpThreadState == MVTPThreadState::NotStarted)
        MVTPThreadInitialize();
    return g_mvtpThreadState != MVTPThreadState::Failed;
}

void QZMVMVTPTerminateApp() noexcept
{
    const std::lock_guard lock(g_mvtpThreadStateMutex);
    if (g_mvtpThreadState != MVTPThreadState::Running)
        return;
    g_mvtpThreadState = MVTPThreadState::StopRequested;
    RequestQueue().m_event.set();
}

void MVTPThreadAddQueueRequest(MVTPRequestPtr pRequest, bool bQueueIt) noexcept
{
    bQueueIt = bQueueIt && MVTPThreadAvailable();
    QZTrace("MVTPThreadAddQueueRequest: request = %s, bAddToRequestQueue = %d\n", pRequest->GetTypeStr(), bQueueIt);
    QZMVThreadQueueAddRequest(RequestQueue(), std::move(pRequest), bQueueIt);

    // The worker may have left in between.
    if (bQueueIt && g_mvtpThreadState == MVTPThreadState::NotStarted)
        MVTPThreadInitialize();
}

void* MVTPThreadRequestProc(void* pEvent)
{
    std::int64_t lastCheck = 0;
    do {
        MVTPEventWait(*static_cast<qz::kel::osdep::Event*>(pEvent), kIdleWaitMs);
        QZMVThreadCheckOccurrences();

        QZMVRequestList requests = RequestQueue().TakeAll();
        while (QZMVRequestPtr pRequest = requests.PopFront())
            QZMVThreadProcessRequest(std::move(pRequest));

        // Time-outs are whole seconds, so a busy worker need not walk the connections on every pass.
        if (const std::int64_t now = MVTPClock::Now(); now != std::exchange(lastCheck, now))
            QZGuarded([] { return MVTPConnectionCookieJar().CheckHeardFromServer(), S_OK; });
    } while (!TakeLeave());
    return nullptr;
}

void MVTPWakeupAndChkOccProc(long)
{
    RequestQueue().m_event.set();
}

bool MVTPEventWait(qz::kel::osdep::Event& event, std::int32_t ms)
{
    return event.wait(static_cast<std::uint32_t>(ms));
}

CQZMutex& MVTPGetSocketCookieJarMutex(bool bThreadLocal) noexcept
{
    return bThreadLocal || g_mvtpThreadState == MVTPThreadState::Failed ? g_qzmvMutex : *MVTPSocketCookieJar().GetMtx();
}

CMVTPInlineQueue::Hold::Hold(CMVTPInlineQueue& queue) noexcept
    : m_queue(queue), m_bOutermost(!std::exchange(queue.m_bHeld, true))
{
}

CMVTPInlineQueue::Hold::~Hold()
{
    if (!m_bOutermost)
        return;
    while (QZMVRequestPtr pRequest = m_queue.m_requests.PopFront())
        QZMVThreadProcessRequest(std::move(pRequest));
    m_queue.m_bHeld = false;
}

void CMVTPInlineQueue::Add(MVTPRequestPtr pRequest) noexcept
{
    const Hold hold(*this);
    m_requests.PushBack(std::move(pRequest));
}
