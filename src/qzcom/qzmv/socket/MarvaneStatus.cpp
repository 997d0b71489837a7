#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "qzcom/qzmv/socket/StatusText.h"

// From a report to the socket's state, its waiters and its host.

namespace {

/// Without memory a report goes on without its text, since the state matters more.
template <class Make>
CQZStr TextOrNothing(Make make) noexcept
{
    try {
        return make();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void CMarvane::Report(const SocketCall& call, KRMVStatus state, HRESULT hr, std::string_view message, bool bVerbatim,
                      Failure failure) noexcept
{
    QZTrace("CMarvane::ProtocolSetStatus: lNewState = %d, hr = %d\n", state, hr);
    const WriteProgress progress = state == krmvActive ? ParseWriteProgress(message) : WriteProgress();
    const bool bAsItStands = bVerbatim || progress.stage != WriteProgress::None;
    const CQZStr text = TextOrNothing([&] { return bAsItStands ? CQZStr(message) : StatusText(state, hr, message); });

    Lock lock(m_mutex);
    if (!IsCurrent(call))
        return;
    ForgetRefusal();
    const bool bAnnounced = ApplyStatus(state, hr, progress, failure);
    StoreText(text);

    const auto announce = [&] {
        if (bAnnounced)
            Announce(lock, state, hr, text);
        return S_OK;
    };
    // The host hears that the connection is active before it hears of the writes that this sets off. What it stores
    // from that callback, or from another thread meanwhile, goes out behind what it stored before.
    if (state == krmvActive && HasDeferredUpdate())
        InTurn(call, lock, announce);
    else
        announce();
}

void CMarvane::Refuse(const SocketCall& call, KRMVStatus state, std::string_view message) noexcept
{
    const CQZStr text = TextOrNothing([&] { return StatusText(state, S_OK, message); });
    Lock lock(m_mutex);
    if (!IsCurrent(call))
        return;
    Refusal& refusal = m_refusal.emplace(Refusal{state, {}});
    if (FAILED(refusal.text.Assign(&text)))
        refusal.text.Empty();
    m_bStatusUpdated = true;
    Announce(lock, state, S_OK, text);
}

void CMarvane::Refuse(const SocketCall& call, QZMVMessage message) noexcept
{
    Refuse(call, krmvConnectionError, TextOrNothing([&] { return QZMsgByResID(message); }).View());
}

void CMarvane::StoreText(const CQZStr& text) noexcept
{
    if (FAILED(m_strStatus.Assign(&text)))
        m_strStatus.Empty();
    m_bStatusUpdated = true;
}

void CMarvane::Announce(Lock& lock, KRMVStatus state, HRESULT hr, const CQZStr& text) noexcept
{
    CallHost(lock,
             [&](IMarvaneCallback& host, void* pCookie) { return host.OnStatusUpdated(pCookie, state, hr, &text); });
}

bool CMarvane::ApplyStatus(KRMVStatus state, HRESULT hr, const WriteProgress& progress, Failure failure) noexcept
{
    m_lLastError = hr;
    bool bAnnounced = true;
    switch (state) {
    case krmvUnconnected:
        m_bLastSyncTimedOut = false;
        m_spParser.Reset();
        // Nothing more comes to a waiter, and whoever it wakes finds the socket unconnected.
        m_events.Signal(SyncEvent::Ended);
        break;
    case krmvActive:
        m_events.Signal(SyncEvent::Settled);
        if (progress.stage == WriteProgress::Ack)
            m_lLastWriteAckId = progress.number;
        if (progress.stage == WriteProgress::End && progress.number == m_lLastWriteAckId)
            m_events.Signal(SyncEvent::WriteDone);
        // The late answer to a connect that timed out: the host gave up on hearing of it, but the state is so. A
        // write's progress is no answer to a connect.
        if (progress.stage == WriteProgress::None)
            bAnnounced = !std::exchange(m_bLastSyncTimedOut, false);
        break;
    case krmvIdle:
        m_events.Signal(SyncEvent::Settled);
        break;
    case krmvConnectionError:
        // The host hears of the error, which answers a connect that timed out: what comes after it is news.
        m_bLastSyncTimedOut = false;
        // A connection that has ended for good answers no wait: each ends as one that nothing can answer, timed out.
        if (failure == Failure::Ended) {
            m_events.Signal(SyncEvent::Ended);
            break;
        }
        m_events.Signal(SyncEvent::Error);
        if (failure == Failure::Final)
            m_events.Signal(SyncEvent::Failed);
        break;
    case krmvConnecting:
        break;
    }
    if (progress.stage == WriteProgress::None) {
        m_lStatus = state;
        m_bErrorPasses = state == krmvConnectionError && failure == Failure::Passing;
    }
    return bAnnounced;
}

void CMarvane::Report(const SocketCall& call, KRMVStatus state, HRESULT hr, QZMVMessage message) noexcept
{
    Report(call, state, hr, TextOrNothing([&] { return QZMsgByResID(message); }).View());
}

HRESULT CMarvane::ProtocolSetStatus(KRMVStatus state, HRESULT hr, QZMVMessage message)
{
    Report(Enter(), state, hr, message);
    return S_OK;
}

void CMarvane::ReportFailure(const SocketCall& call, HRESULT hr, QZMVMessage message) noexcept
{
    if (const Lock lock(m_mutex); IsFailed())
        return;
    Report(call, krmvConnectionError, hr, hr == E_OUTOFMEMORY ? kMsgOutOfMemory : message);
}

void CMarvane::SettleWrite(const SocketCall& call, std::int32_t number, SyncEvent event)
{
    const Lock lock(m_mutex);
    if (IsCurrent(call) && (number == IMarvaneProtocolClient2::kThisWrite || number == m_lLastWriteAckId))
        m_events.Signal(event);
}

void CMarvane::EndSource(const SocketCall& call)
{
    const Lock lock(m_mutex);
    if (!IsCurrent(call))
        return;
    m_bSourceEnded = true;
    m_events.Signal(SyncEvent::SourceEnded);
}

KRMVStatus CMarvane::TakeStatus() noexcept
{
    m_bStatusUpdated = false;
    return m_lStatus;
}

bool CMarvane::TakeStatusIsLive() noexcept
{
    const KRMVStatus state = TakeStatus();
    return state == krmvActive || state == krmvIdle || state == krmvConnecting;
}
