// The handler's side towards the stack: what it makes of states, rights and data changes.

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/pubsub/StatusTexts.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include <concepts>

namespace {

constexpr CQZCStr kAttrQuality("Quality");
constexpr CQZCStr kAttrStatus("Status");
constexpr CQZCStr kAttrTimeHigh("TimeHigh");
constexpr CQZCStr kAttrTimeLow("TimeLow");
constexpr CQZCStr kAttrOdcFlags("OdcFlags");

std::uint32_t RightsNeededFor(KRMVAccessModes mode)
{
    return (mode & krmvRead ? ITEMDETAILS::kRightRead : 0) | (mode & krmvWrite ? ITEMDETAILS::kRightWrite : 0);
}

} // namespace

void CMV_VRProtocol::OnStatusUpdate(ZESTATUS itemStatus, HRESULT hr)
{
    if (m_bStackStopped)
        return;
    m_lastItemStatus = itemStatus;
    switch (itemStatus) {
    case kItemConnecting:
    case kItemReconnecting:
    case kItemSubscribing:
        m_verdict = Verdict::kNone;
        return Report(krmvConnecting, S_OK, kKRMVStat_HVConnecting);
    case kItemUnreachable:
    case kItemLost:
        m_verdict = Verdict::kNone;
        m_bSubscribed = false;
        if (hr == kHalvexErrConnectionClosed || hr == kHalvexErrConnectionRefused)
            hr = kRefusedByStack;
        // The stack goes on trying to reach an item that it cannot reach yet, and subscribes it once it can. It does
        // the same for an item that it had subscribed and has lost, such as one that its publisher removes and
        // defines again.
        if (itemStatus == kItemUnreachable || m_bItemWasSubscribed)
            return ReportPassingError(m_pClient.Get(), hr, kKRMVStat_HVCantConnect);
        return Report(krmvConnectionError, hr, kKRMVStat_HVCantConnect);
    case kItemSubscribed:
        m_bItemWasSubscribed = true;
        return ReportConnectionActiveOrAccessErrorIfNeeded();
    default:
        return;
    }
}

void CMV_VRProtocol::OnAttributeUpdate(const ITEMDETAILS*)
{
    if (!m_bStackStopped)
        ReportConnectionActiveOrAccessErrorIfNeeded();
}

void CMV_VRProtocol::OnInSyncUpdate(HRESULT hr)
{
    // A confirmation names the oldest write that awaits one. Without sync there is none, and it names none.
    std::uint32_t ended = kUnnumberedWrite;
    if (!m_writesInFlight.empty()) {
        ended = m_writesInFlight.front();
        m_writesInFlight.pop_front();
    }
    const HRESULT hrReport = QZGuarded([&] {
        const CQZStr text = WriteProgressText(kWriteEnd, ended);
        return m_pClient->ProtocolSetStatus(krmvActive, hr, &text, false);
    });
    if (hrReport == E_OUTOFMEMORY)
        OnNewsLost();
}

void CMV_VRProtocol::OnNewsLost()
{
    Unsubscribe();
    ReportStatus(m_pClient.Get(), krmvConnectionError, E_OUTOFMEMORY, kMsgOutOfMemory);
}

void CMV_VRProtocol::UpdateZepSubscriptionAttributes()
{
    if (!m_pItem)
        return;
    const std::uint32_t oldRights = m_details.accessRights;
    m_details.detailsMask = ITEMDETAILS::kDetailNativeKind | ITEMDETAILS::kDetailAccessRights;
    m_pItem->GetDetails(&m_details);
    if (!(m_details.detailsMask & ITEMDETAILS::kDetailAccessRights))
        m_details.accessRights = 0;
    m_bRightsChanged = m_details.accessRights != oldRights;
}

void CMV_VRProtocol::ReportConnectionActiveOrAccessErrorIfNeeded()
{
    m_bRightsChanged = false;
    UpdateZepSubscriptionAttributes();

    // Before the item is subscribed, rights of 0 may only mean that they are not known yet.
    const bool bItemSubscribed = m_lastItemStatus == kItemSubscribed;
    if (RightsNeededFor(m_accessMode) & ~m_details.accessRights) {
        if (m_bRightsChanged || (bItemSubscribed && m_verdict != Verdict::kRefused))
            RefuseAccess();
    } else if (bItemSubscribed && m_verdict != Verdict::kGranted) {
        GrantAccess();
    }
}

void CMV_VRProtocol::GrantAccess()
{
    m_verdict = Verdict::kGranted;
    m_bSubscribed = true;
    Report(krmvActive, S_OK, kKRMVStat_HVSubscriptionSuccessful);
    if (!m_bWritePending)
        return ProtocolSetValue();
    // The call that left this write has long returned with success, so only a state can tell of its loss.
    if (const HRESULT hr = TriggerWrite(m_pValue.Get()); FAILED(hr))
        ReportFailure(m_pClient.Get(), hr, kMsgCantWrite);
}

void CMV_VRProtocol::RefuseAccess()
{
    m_verdict = Verdict::kRefused;
    m_bSubscribed = false;
    if (!(m_details.accessRights & (ITEMDETAILS::kRightRead | ITEMDETAILS::kRightWrite)))
        Report(krmvConnectionError, kErrNoAccess, kKRMVStat_HVNoAccessPermission);
    else if ((m_accessMode & krmvWrite) && !(m_details.accessRights & ITEMDETAILS::kRightWrite))
        Report(krmvConnectionError, kErrNoWriteAccess, kKRMVStat_HVNoWritePermission);
    else
        Report(krmvConnectionError, kErrNoReadAccess, kKRMVStat_HVNoReadPermission);
}

void CMV_VRProtocol::OnDataUpdate(std::uint32_t mask, const VarData* pValue, std::uint64_t quality,
                                  std::uint32_t status, FILETIME time)
{
    if (!(m_accessMode & krmvRead))
        return;

    // Quality and status are the item's, and the stack will not repeat them: they count even if the value is dropped.
    m_changeMask |= mask & (kChangeQuality | kChangeStatus);
    if (mask & kChangeQuality)
        m_lastQuality = quality;
    if (mask & kChangeStatus)
        m_lastStatus = status;

    if (mask & kChangeValue) {
        const HRESULT hr = QZGuarded([&] { return VarDataToFlex(*pValue); });
        if (hr == E_OUTOFMEMORY)
            return OnNewsLost();
        if (FAILED(hr))
            return QZTrace("CMV_VRProtocol: dropped a value of kind 0x%X, hr = %d\n", pValue->kindWord(), hr);
        m_bHaveValue = true;
    }
    if (mask & kChangeTime) {
        m_lastTime = time;
        m_bHaveTime = true;
    }
    m_changeMask |= mask;
    if (FAILED(SetItemAttributes()))
        return OnNewsLost();
    ProtocolSetValue();
}

template <class Number>
HRESULT CMV_VRProtocol::SetValueAttribute(const CQZCStr& name, Number number)
{
    HRESULT hr = S_OK;
    if constexpr (std::same_as<Number, std::uint64_t>)
        hr = m_pAttrValue->SetUI64(number);
    else
        hr = m_pAttrValue->SetUI32(number);
    return FAILED(hr) ? hr : m_pValue->SetAttribute(&name, *m_pAttrValue);
}

HRESULT CMV_VRProtocol::SetItemAttributes()
{
    HRESULT hr = SetValueAttribute(kAttrQuality, m_lastQuality);
    if (SUCCEEDED(hr))
        hr = SetValueAttribute(kAttrStatus, m_lastStatus);
    if (SUCCEEDED(hr) && m_bHaveTime)
        hr = SetValueAttribute(kAttrTimeHigh, m_lastTime.dwHighDateTime);
    if (SUCCEEDED(hr) && m_bHaveTime)
        hr = SetValueAttribute(kAttrTimeLow, m_lastTime.dwLowDateTime);
    return hr;
}

void CMV_VRProtocol::ProtocolSetValue()
{
    if (!m_bSubscribed || !(m_changeMask & m_reportChangesIn))
        return;
    // An item without a value is still worth a delivery if its quality says what is wrong with it.
    if (!m_bHaveValue && !((m_changeMask & kChangeQuality) && m_lastQuality != 0))
        return;
    if (FAILED(SetValueAttribute(kAttrOdcFlags, m_changeMask)))
        return OnNewsLost();
    m_changeMask = 0;
    m_pClient->ProtocolSetValue(m_pValue.Get());
}
