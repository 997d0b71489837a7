#include "qzcom/qzmv/protocols/mvtp/Item.h"

#include "common/ScopeExit.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/mvtp/Connection.h"
#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"

#include <limits>

namespace {

constexpr MVTPCookie kEveryConf = std::numeric_limits<MVTPCookie>::max();

} // namespace

/// Visits the live handlers in the order of their coming, however the visits change the map.
template <class Visit>
void CMVTPConnectionItem::ForEachConf(MVTPCookie before, Visit visit)
{
    for (auto it = m_mapConfs.begin(); it != m_mapConfs.end() && it->first < before;) {
        const MVTPCookie cookie = it->first;
        if (it->second.bLive)
            visit(*CQZComPtr(it->second.pHandler));
        it = m_mapConfs.upper_bound(cookie);
    }
}

void CMVTPConnectionItem::Init(CQZStr path, CQZStr key, CMVTPConnection* pConnection) noexcept
{
    m_strItemPath = std::move(path);
    m_strKey = std::move(key);
    m_pConnection = pConnection;
}

std::int32_t CMVTPConnectionItem::GetServerVersion() const noexcept
{
    return m_pConnection ? m_pConnection->GetServerVersion() : 0;
}

void CMVTPConnectionItem::AttachToConf(CMV_MVTPProtocol& handler)
{
    m_mapConfs.emplace(handler.GetCookie(), Conf{&handler});
}

bool CMVTPConnectionItem::IsSubscribed(const CMV_MVTPProtocol& handler) const noexcept
{
    return m_mapConfs.contains(handler.GetCookie());
}

void CMVTPConnectionItem::Count(Conf& conf, const Conf& standing) noexcept
{
    m_nLiveConfs += standing.bLive - conf.bLive;
    m_lAggregateRequestedAM.Remove(conf.requested);
    m_lAggregateRequestedAM.Add(standing.requested);
    m_lAggregateGrantedAM.Remove(conf.granted);
    m_lAggregateGrantedAM.Add(standing.granted);
    conf = standing;
}

void CMVTPConnectionItem::Recount(const CMV_MVTPProtocol& handler) noexcept
{
    const auto it = m_mapConfs.find(handler.GetCookie());
    if (it == m_mapConfs.end())
        return;
    Conf& conf = it->second;
    Count(conf, handler.IsLive() ? Conf{conf.pHandler, true, handler.GetRequestedMode(), handler.GetGrantedMode()}
                                 : Conf{conf.pHandler});
}

bool CMVTPConnectionItem::CheckAggregateAccessMode(const CMV_MVTPProtocol& handler) const noexcept
{
    // The server goes on granting what the handler had until it hears otherwise.
    CAggregateMode remaining = m_lAggregateRequestedAM;
    if (const auto it = m_mapConfs.find(handler.GetCookie()); it != m_mapConfs.end())
        remaining.Remove(it->second.requested);
    return remaining.Get() != m_lAggregateGrantedAM.Get();
}

void CMVTPConnectionItem::DetachFromConf(const CMV_MVTPProtocol& handler) noexcept
{
    const bool bModeChanges = CheckAggregateAccessMode(handler);
    if (const auto entry = m_mapConfs.extract(handler.GetCookie()))
        Count(entry.mapped(), Conf{nullptr});

    if (m_mapConfs.empty()) {
        m_bLastValueValid = false;
        DropLastValue();
        m_spyRoot.KillAllSpies();
        std::exchange(m_pConnection, nullptr)->DisconnectItem(m_strKey);
    } else if (bModeChanges && m_lAggregateRequestedAM.Get() != 0 && m_pConnection->IsLoggedOn()) {
        // Should this fail, the server only goes on granting more than is used.
        RequestItem(nullptr);
    }
}

HRESULT CMVTPConnectionItem::PrimeNewConnection(CMV_MVTPProtocol& handler)
{
    CMVTPConnection& connection = *m_pConnection;
    if (connection.IsDown()) {
        connection.StartConnection();
        return S_OK;
    }
    // The logon will ask for the item.
    if (!connection.IsLoggedOn())
        return S_OK;

    if (m_lAggregateRequestedAM.Get() != m_lAggregateGrantedAM.Get()) {
        // However many handlers join before the server answers, it hears of the item once if one request will do.
        HRESULT hr = S_OK;
        if (IsRequestPending())
            AwaitGrant(&handler);
        else
            hr = SendConnectionRequest(&handler);
        if (FAILED(hr) || connection.ServerConfirms())
            return hr;
    }
    handler.Grant();
    connection.RepeatStatus(handler);
    return handler.RepeatPendingRead();
}

HRESULT CMVTPConnectionItem::OnLoggedOn()
{
    return m_nLiveConfs > 0 ? SendConnectionRequest(nullptr) : S_OK;
}

/// On behalf of one handler, or with null of all.
HRESULT CMVTPConnectionItem::SendConnectionRequest(CMV_MVTPProtocol* pHandler)
{
    AwaitGrant(pHandler);
    return RequestItem(pHandler);
}

/// Only a server that confirms items has an answer to wait for.
void CMVTPConnectionItem::AwaitGrant(CMV_MVTPProtocol* pHandler) noexcept
{
    if (!m_pConnection->ServerConfirms())
        return;
    m_bGrantAwaited = true;
    if (pHandler)
        pHandler->AwaitItemConnect();
    else
        ForEachConf(kEveryConf, [](CMV_MVTPProtocol& handler) { handler.AwaitItemConnect(); });
}

HRESULT CMVTPConnectionItem::RequestItem(CMV_MVTPProtocol* pHandler) noexcept
{
    const std::int32_t mode = m_lAggregateRequestedAM.Get();
    const HRESULT hr = m_pConnection->Send(MVTPPacket::Make(kCmdConnectToItem, m_strItemPath, mode), pHandler);
    if (SUCCEEDED(hr) && m_pConnection->ServerConfirms())
        m_lPendingRequestAM = mode;
    return hr;
}

bool CMVTPConnectionItem::IsRequestPending() const noexcept
{
    return m_lPendingRequestAM != 0 && (m_lAggregateRequestedAM.Get() & ~m_lPendingRequestAM) == 0;
}

void CMVTPConnectionItem::ReportConnected(const IQZStr* pText, MVTPCookie before) noexcept
{
    ForEachConf(before, [&](CMV_MVTPProtocol& handler) {
        handler.ProtocolSetStatus(krmvActive, S_OK, pText, true);
        handler.MakePendingRead();
    });
}

void CMVTPConnectionItem::ConnectToItemSuccessful(KRMVAccessModes granted)
{
    // A grant that falls short of the request on its way is the answer to an earlier one.
    if (HasDesiredAccessMode(granted, static_cast<KRMVAccessModes>(m_lPendingRequestAM)))
        m_lPendingRequestAM = 0;
    if (!std::exchange(m_bGrantAwaited, false))
        return;
    ForEachConf(MVTPNextCookie(), [&](CMV_MVTPProtocol& handler) {
        handler.ConnectToItemSuccessful(granted);
        m_bGrantAwaited = m_bGrantAwaited || handler.IsAwaitingItemConnect();
        m_bUndoNeeded = m_bUndoNeeded || handler.MustUndoConnect();
    });
}

void CMVTPConnectionItem::UndoConnectionIfNeeded()
{
    if (!std::exchange(m_bUndoNeeded, false))
        return;
    ForEachConf(kEveryConf, [](CMV_MVTPProtocol& handler) {
        if (handler.MustUndoConnect()) {
            handler.Disconnect();
            handler.ProtocolSetStatus(krmvUnconnected, S_OK, nullptr, false);
        }
    });
}

void CMVTPConnectionItem::ServerReportError(std::int32_t command, MVTPCookie before)
{
    // The refusal answers the request; the next handler asks again.
    m_lPendingRequestAM = 0;
    ForEachConf(before, [&](CMV_MVTPProtocol& handler) { handler.ServerReportError(command); });
}

void CMVTPConnectionItem::ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pText,
                                            MVTPCookie before) noexcept
{
    ForEachConf(before, [&](CMV_MVTPProtocol& handler) {
        if (state != krmvActive || !handler.IsAwaitingItemConnect())
            handler.ProtocolSetStatus(state, hr, pText, true);
    });
}

void CMVTPConnectionItem::ForgetSession() noexcept
{
    m_bLastValueValid = false;
    m_lPendingRequestAM = 0;
    ForEachConf(kEveryConf, [](CMV_MVTPProtocol& handler) { handler.ForgetSession(); });
}

HRESULT CMVTPConnectionItem::TriggerRead(CMV_MVTPProtocol& handler)
{
    if (!(m_lAggregateRequestedAM.Get() & krmvAutoUpdate))
        return m_pConnection->Send(MVTPPacket::Make(kCmdGetValue, m_strItemPath), &handler);

    // If the subscription has brought no value yet, it will.
    if (const MVTPValue value = GetLastValue())
        handler.ProtocolSetValue(value.get());
    return S_OK;
}

HRESULT CMVTPConnectionItem::TriggerWrite(const IFlexData* pValue, CMV_MVTPProtocol* pHandler, bool bForce)
{
    const CQZAutoLock lock(m_mutex, std::try_to_lock);
    if (!m_pConnection || !(m_pConnection->IsLoggedOn() || bForce))
        return E_FAIL;
    const CQZComPtr pWriter = pHandler ? CQZComPtr(pHandler) : CMV_MVTPProtocol::Find(m_pPendingWriter);
    if (!pWriter)
        return E_UNEXPECTED;
    m_pPendingWriter = pWriter->GetCookie();

    const CQZPtrSpy spy(m_spyRoot);
    const qz::ScopeExit rest([&] { m_pendingValue.reset(); });
    // A write that a callback makes takes the member for its own value.
    MVTPValue value = m_pendingValue = std::make_shared<CKRFlex>();
    HRESULT hr = value->SetFlexData(pValue);
    if (FAILED(hr))
        return hr;

    // An acknowledged write is echoed when the server has accepted it, and any other at once.
    const bool bAcknowledged = pWriter->WantsWriteAck() && m_pConnection->ServerConfirms();
    {
        const auto hold = m_pConnection->HoldRequests();
        hr = m_pConnection->SendSetValuePacket(*this, value, *pWriter, bAcknowledged);
        if (FAILED(hr) || bAcknowledged)
            return hr;
        SetLastValue(std::move(value), true);
    }
    if (spy.IsAlive())
        Deliver();
    return hr;
}

HRESULT CMVTPConnectionItem::ServerSetValue(const IFlexData& value)
{
    // A stream of values goes through one buffer.
    m_bLastValueValid = false;
    MVTPValue copy =
        m_lastValue.use_count() == 1 && !IsLastValueDelivered() ? std::move(m_lastValue) : std::make_shared<CKRFlex>();
    if (const HRESULT hr = copy->SetFlexData(&value); FAILED(hr))
        return hr;
    SetLastValue(std::move(copy), false);
    Deliver();
    return S_OK;
}

void CMVTPConnectionItem::ServerSetValueReply(MVTPValue value, MVTPCookie writer, std::uint32_t id)
{
    SetLastValue(std::move(value), true);
    Deliver();
    if (const CQZComPtr pWriter = CMV_MVTPProtocol::Find(writer))
        pWriter->ReportProgress(kWriteEnd, id);
}

/// Deliver must follow.
void CMVTPConnectionItem::SetLastValue(MVTPValue value, bool bEcho)
{
    const CKRFlex* const pValue = value.get();
    // So that nothing changes if this fails, and nothing after it can.
    if (m_deliveries.size() == m_deliveries.capacity())
        m_deliveries.reserve(2 * m_deliveries.size() + 1);
    DropLastValue();
    m_deliveries.push_back({pValue, bEcho, MVTPCookieBound()});
    m_lastValue = std::move(value);
    m_bLastValueValid = true;
}

bool CMVTPConnectionItem::IsLastValueDelivered() const noexcept
{
    return m_lastValue && !m_deliveries.empty() && m_deliveries.back().pValue == m_lastValue.get() &&
           !m_deliveries.back().pHeld;
}

void CMVTPConnectionItem::DropLastValue() noexcept
{
    if (IsLastValueDelivered())
        m_deliveries.back().pHeld = std::move(m_lastValue);
    else
        m_lastValue.reset();
}

/// A value that a callback writes waits until all have had the one before it, so that all see them in the same order.
void CMVTPConnectionItem::Deliver() noexcept
{
    if (std::exchange(m_bDelivering, true))
        return;
    for (std::size_t i = 0; i < m_deliveries.size(); ++i) {
        // Callbacks may add deliveries, and so move this one.
        const CKRFlex* const pValue = m_deliveries[i].pValue;
        const bool bEcho = m_deliveries[i].bEcho;
        ForEachConf(m_deliveries[i].before, [&](CMV_MVTPProtocol& handler) {
            if (bEcho ? handler.TakesEchoes() : handler.TakeNextServerValue())
                handler.ProtocolSetValue(pValue);
        });
    }
    m_deliveries.clear();
    m_bDelivering = false;
}

void CMVTPConnectionItem::PrintAll() const
{
    QZTrace("    Relfs = %ld\n", long{m_lRefCount});
    QZTrace("    m_strItemPath = %s\n", m_strItemPath.CStr());
    QZTrace("    m_bLastValueValid = %ld\n", long{m_bLastValueValid});
    QZTrace("    m_lAggregateRequestedAM = %lx\n", static_cast<unsigned long>(m_lAggregateRequestedAM.Get()));
    QZTrace("    m_lAggregateGrantedAM = %lx\n", static_cast<unsigned long>(m_lAggregateGrantedAM.Get()));
    QZTrace("    m_mapConfs count = %ld\n", std::ssize(m_mapConfs));
}
