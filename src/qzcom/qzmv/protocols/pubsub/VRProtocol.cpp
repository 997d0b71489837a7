// The handler's side towards the socket: connecting, writing and disconnecting.

#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/pubsub/HalvexClient.h"
#include "qzcom/qzmv/protocols/pubsub/HalvexUrl.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/StatusTexts.h"
#include "qzcom/qzmv/socket/Url.h"

#include <atomic>
#include <new>

namespace {

constexpr CQZCStr kSessionName("halvex");

/// A cookie is never used twice, as an address might be: late news of one subscription must not pass for another's.
HalvexCookie NewCookie()
{
    // The counter is raised before it is read, so the first cookie is 1. It is ready before any
    // code runs, and two threads cannot draw the same number.
    static constinit std::atomic<HalvexCookie> last = 0;
    return ++last;
}

// Turns a failed creation into an exception, so the three const members that the constructor fills
// are never null and are used without a check.
CQZComPtr<CKRFlex> NewValue()
{
    CQZComPtr<CKRFlex> pValue = CKRFlex::Create();
    if (!pValue)
        throw std::bad_alloc();
    return pValue;
}

} // namespace

CQZComClassFactory g_CMV_VRProtocolClassFactory(CQZComCreator<CQZComObject<CMV_VRProtocol>>::_CreateInstance,
                                                kClassVRProtocol);

CMV_VRProtocol::CMV_VRProtocol()
    : m_pValue(NewValue()), m_pAttrValue(NewValue()), m_pWriteValue(NewValue()), m_cookie(NewCookie())
{
}

CMV_VRProtocol::~CMV_VRProtocol()
{
    // Not Disconnect, which would also send a status to the client.
    Unsubscribe();
}

// Only a stack that does not start makes the call itself fail. A failed subscription is reported
// as a status and still gives S_OK, so the caller must watch the status.
HRESULT CMV_VRProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode, std::int32_t)
{
    m_pClient = pClient;
    m_accessMode = mode;
    if (const HRESULT hr = StartHalvex(); FAILED(hr)) {
        Report(krmvConnectionError, hr, kKRMVStat_HVSubscriptionFailed);
        return hr;
    }

    // Whether one can do without a session is for the stack to say.
    CQZComPtr<IUnknown> pSession;
    pClient->GetUserSession(&kSessionName, nullptr, pSession.Out());
    // The host's own code ran in GetUserSession and may have called Disconnect. Subscribing now
    // would leave a subscription that nobody ends.
    if (m_bDisconnected)
        return S_OK;
    m_pSession = static_cast<IHalvexSession*>(pSession.Get());

    const HRESULT hr = QZGuarded(
        [&] { return Subscribe(pUrl->m_strHost, pUrl->m_strPath, m_pSession.Get(), pUrl->m_strScheme != "vrp"); });
    // A report made inside Subscribe may have led to Disconnect, which has already cleaned up and
    // told the host.
    if (FAILED(hr) && !m_bDisconnected) {
        // Before the report, so that a host that calls back finds the handler without a
        // subscription.
        Unsubscribe();
        // These two codes reach the host as kRefusedByStack; all others go out as they are.
        const bool bRefused = hr == kHalvexErrBadItemPath || hr == kHalvexErrSubscriptionRefused;
        Report(krmvConnectionError, bRefused ? kRefusedByStack : hr, kKRMVStat_HVSubscriptionFailed);
    }
    return S_OK;
}

HRESULT CMV_VRProtocol::Subscribe(const IQZStr* pHost, const IQZStr* pPath, IHalvexSession* pSession, bool bSchemeFlag)
{
    const HalvexUrl url = ParseHalvexUrl(pHost, pPath);
    m_reportChangesIn = url.reportChangesIn;
    m_bBlockAndFlushOnWrite = url.bBlockAndFlushOnWrite;
    m_bSync = url.bSync;
    m_canonicalKind = InferCanonicalTypeFromUrl(url.itemPath.c_str());
    // The default is shared between handlers: a URL with the option changes it for later ones too,
    // and a URL without it leaves it alone.
    g_defaultCallbackThread = url.callBackOnSubscribingThread.value_or(g_defaultCallbackThread);

    // The stack may send news before SubscribeItem has returned.
    HvConfMgr().Add(m_cookie, this);
    const HRESULT hr = InitSessionAndRealTime(pSession, HalvexReceiver(), m_pRealTime.Out());
    return FAILED(hr) ? hr : Subscribe_(url.itemPath.c_str(), url.updateRate, url.deadband, bSchemeFlag);
}

HRESULT CMV_VRProtocol::InitSessionAndRealTime(IHalvexSession* pSession, IHalvexRealTimeReceiverSync* pReceiver,
                                               IHalvexRealTime** ppRealTime)
{
    // Success takes one use of the session's entry, which ReleaseItem gives back with m_pSession
    // as the key. The member must therefore hold this same session until then.
    return HvSessionRTMgr().InitRealTime(pSession, pReceiver, ppRealTime);
}

HRESULT CMV_VRProtocol::Subscribe_(const wchar_t* pszItemPath, float updateRate, float deadband, bool bSchemeFlag)
{
    using Attributes = SubscriptionAttributes;
    Attributes attributes{
        .fieldMask = Attributes::kFieldFlags | Attributes::kFieldUpdateRate | Attributes::kFieldDeadband |
                     Attributes::kFieldSchemeFlag,
        .flags = Attributes::kFlagsAlways,
        .updateRate = updateRate,
        .deadband = deadband,
        .schemeFlag = bSchemeFlag,
    };
    if (m_accessMode & krmvWrite)
        attributes.flags |= Attributes::kFlagWrite;
    if (m_bSync)
        attributes.flags |= Attributes::kFlagSync;

    const HRESULT hr = m_pRealTime->SubscribeItem(pszItemPath, m_cookie, &attributes, m_pItem.Out());
    // A grant waits for the subscribed state, but a refusal need not: if the rights have just
    // changed from 0 to read alone, a writing connection is refused here at once.
    ReportConnectionActiveOrAccessErrorIfNeeded();
    return hr;
}

// Leaves m_pClient and m_pSession in place, so that callers can still report afterwards.
void CMV_VRProtocol::Unsubscribe() noexcept
{
    // From here on, news that is still on its way finds no handler and is dropped.
    HvConfMgr().Remove(m_cookie);
    m_bSubscribed = false;
    m_bWritePending = false;
    m_writesInFlight.clear();
    ReleaseItem();
}

void CMV_VRProtocol::ReleaseItem() noexcept
{
    m_pItem.Reset();
    // Moving the pointer out empties the member, so the use of the entry is given back once,
    // however often this runs. The local keeps the object alive until the entry has been dealt
    // with.
    if (const CQZComPtr<IHalvexRealTime> pRealTime = std::move(m_pRealTime))
        HvSessionRTMgr().RemoveRealTimeEntry(m_pSession.Get());
}

// Unlike Unsubscribe, this keeps the cookie, m_bSubscribed and m_writesInFlight. Values on their
// way still find the handler and pass, and confirmations still find their numbers.
void CMV_VRProtocol::LetGoOfStack() noexcept
{
    m_bStackStopped = true;
    // A write that waits for the subscription never will be written.
    m_bWritePending = false;
    ReleaseItem();
}

void CMV_VRProtocol::OnStackStopped()
{
    Unsubscribe();
    // Nothing can come from a stack that has stopped, so no wait on the socket goes on.
    ReportEndingError(m_pClient.Get(), kRefusedByStack, kKRMVStat_HVDisconnected);
}

HRESULT CMV_VRProtocol::Disconnect()
{
    // The flag is set before the report below, so a Disconnect called from within that report
    // returns at once.
    if (std::exchange(m_bDisconnected, true))
        return S_OK;
    Unsubscribe();
    // Only after Unsubscribe, which needs the session to give its entry back.
    m_pSession.Reset();
    Report(krmvUnconnected, S_OK, kKRMVStat_HVDisconnected);
    return S_OK;
}

HRESULT CMV_VRProtocol::TriggerWrite(const IFlexData* pValue)
{
    if (m_bStackStopped)
        return E_FAIL;
    if (!m_bSubscribed) {
        // m_pValue is free to hold the waiting write, because OnDataUpdate ignores all data in a
        // connection that does not read.
        if (!m_pItem || !IsWriteOnlyAM(m_accessMode))
            return E_FAIL;
        const HRESULT hr = m_pValue->SetFlexData(pValue);
        // A second write before the grant replaces the first, and GrantAccess sends just the last
        // one.
        m_bWritePending |= SUCCEEDED(hr);
        return hr;
    }

    // A write that still waits is older than this one, and must not follow it.
    m_bWritePending = false;
    return QZGuarded([&] {
        VarData value;
        HRESULT hr = m_pWriteValue->SetFlexData(pValue);
        if (SUCCEEDED(hr))
            hr = FlexToVarData(m_pWriteValue.Get(), value);
        // An empty value counts as success, but nothing is written and no progress is reported.
        return FAILED(hr) || value.kind() == kVarDataEmpty ? hr : Write(value);
    });
}

HRESULT CMV_VRProtocol::Write(const VarData& value)
{
    std::uint32_t number = kUnnumberedWrite;
    if (m_bSync) {
        // A write outside the active state goes into the queue as 0, because the stack confirms it
        // like the others. If the second of three writes is such a one, the queue holds 1, 0, 2
        // and the confirmations take them in that order.
        if (m_pClient->GetStatus() == krmvActive)
            number = ++m_writeCount;
        // Before the reports, whose callbacks may write again.
        m_writesInFlight.push_back(number);
    }
    if (number != kUnnumberedWrite) {
        ReportWriteProgress(m_pClient.Get(), kWriteAck, number);
        ReportWriteProgress(m_pClient.Get(), kWriteBegin, number);
        // The two reports may have ended in Disconnect, which releases the item and empties the
        // queue.
        if (!m_pItem)
            return E_FAIL;
    }

    if (m_bBlockAndFlushOnWrite)
        m_pRealTime->BeginFlushedWrite();
    const HRESULT hr = m_pItem->WriteValue(&value);
    if (m_bBlockAndFlushOnWrite)
        m_pRealTime->EndFlushedWrite();
    // The stack tells of a write's fate through the receiver, unless it lacks the memory to.
    if (hr == E_OUTOFMEMORY) {
        // No confirmation will come for this write. If its number stayed, each later confirmation
        // would name an older write than its own. Without sync the queue is empty.
        if (!m_writesInFlight.empty())
            m_writesInFlight.pop_back();
        return hr;
    }
    // Without sync nothing will confirm the write: it is done once the stack has it.
    if (!m_bSync)
        ReportWriteSent(m_pClient.Get());
    return S_OK;
}

HRESULT CMV_VRProtocol::SetProtocolClient(IMarvaneProtocolClient* pClient)
{
    m_pClient = pClient;
    return S_OK;
}

HRESULT CMV_VRProtocol::SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets)
{
    // The order is turned round here: the first limit takes the packets and the second the bytes.
    SubscriptionAttributes attributes{
        .fieldMask = SubscriptionAttributes::kFieldBufferLimit1 | SubscriptionAttributes::kFieldBufferLimit2,
        .bufferLimit1 = maxPackets,
        .bufferLimit2 = maxBytes,
    };
    // Without an item the limits are not kept for later, and the call still succeeds.
    if (m_pItem)
        m_pItem->SetAttributes(&attributes);
    return S_OK;
}

void CMV_VRProtocol::Report(KRMVStatus state, HRESULT hr, const CQZCStr& text) const
{
    // SetProtocolClient may have taken the client away; then the state goes unreported.
    if (m_pClient)
        m_pClient->ProtocolSetStatus(state, hr, &text, false);
}
