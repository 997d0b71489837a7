#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"

#include "common/ScopeExit.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/mvtp/LinkErrors.h"
#include "qzcom/qzmv/protocols/mvtp/Registries.h"
#include "qzcom/qzmv/protocols/mvtp/Requests.h"
#include "qzcom/qzmv/protocols/mvtp/Wire.h"
#include "qzcom/qzmv/socket/Url.h"
#include "qzcom/qzmv/socket/UrlOptions.h"
#include "qzcom/qznetcon/ClassCreator.h"

CQZComClassFactory g_CMV_MVTPProtocolClassFactory(CQZComCreator<CQZComObject<CMV_MVTPProtocol>>::_CreateInstance,
                                                  kClassMVTPProtocol);

CQZComPtr<CMV_MVTPProtocol> CMV_MVTPProtocol::Find(MVTPCookie cookie) noexcept
{
    CMV_MVTPProtocol* pHandler = nullptr;
    MVTPProtocolCookieJar().Lookup(cookie, pHandler);
    return pHandler;
}

CMV_MVTPProtocol::~CMV_MVTPProtocol()
{
    if (m_pItem)
        Leave();
}

HRESULT CMV_MVTPProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                                  std::int32_t options)
{
    const CQZAutoLock lock(g_qzmvMutex);
    Leave();
    m_pClient = pClient;
    m_pClient2 = m_pClient ? m_pClient.As<IMarvaneProtocolClient2>() : nullptr;
    m_cookie = MVTPNextCookie();
    m_lAccessMode = mode;
    m_lOptions = options;
    m_bThreadLocal = m_lOptions & krmvConnectSync;
    m_bDisabled = false;
    m_bValueRequested = true;
    m_bSkipNextValue = mode & krmvNoInitialRead;
    MVTPThreadInitialize();

    const HRESULT hr = QZGuarded([&] {
        if (QZTraceEnabled())
            QZTrace("(KEL-%lx:%lx) Connecting To %s\n", QZTraceId(this), QZGetThreadId(), pUrl->ForTrace().CStr());
        CQZUrl url = *pUrl;
        UniquifyNonAutoupdateBufferedReadConnection(url);
        ParseUrlOptions(url);
        Attach(url);
        MVTPThreadAddQueueRequest(std::make_unique<PrimeNewConnectionRequest>(m_cookie), !m_bThreadLocal);
        return S_OK;
    });
    if (FAILED(hr))
        Leave();
    return hr;
}

/// A server keeps one queue of values for each link, so a reader that takes them one at a time needs its own link.
void CMV_MVTPProtocol::UniquifyNonAutoupdateBufferedReadConnection(CQZUrl& url) const
{
    if ((m_lAccessMode & (krmvAutoUpdate | krmvRead | krmvBuffered)) == (krmvRead | krmvBuffered))
        url.m_strHost.Format("%s?%p", url.m_strHost.CStr(), static_cast<const void*>(this));
}

/// Options that are not the handler's stay in the path, and so are part of the item's name.
void CMV_MVTPProtocol::ParseUrlOptions(CQZUrl& url)
{
    url.m_strPath = TakeUrlOptions(url.m_strPath.View(), [&](const CQZStr& name, const CQZStr& value) {
        const auto is = [](const CQZStr& text, const char* pszWord) { return text.CompareNoCase(pszWord) == 0; };
        if (is(name, "buffered") && is(value, "true"))
            m_lAccessMode = m_lAccessMode | krmvBuffered;
        else if (is(name, "writeack") && is(value, "false"))
            m_bWriteAck = false;
        else if (is(name, "tcp") && is(value, "qzmv"))
            DisableGXSocketProvider();
        return is(name, "buffered") || is(name, "writeack") || is(name, "tcp");
    });
}

void CMV_MVTPProtocol::Attach(const CQZUrl& url)
{
    g_Manipulating = true;
    const qz::ScopeExit done([] { g_Manipulating = false; });
    const bool bRooted = url.m_strPath.FindOneOf("/\\") == 0;
    m_pItem = MVTPConnectionCookieJar().SetUpConnection(url.m_strHost, url.m_strPath.Mid(bRooted), m_bThreadLocal);
    m_pItem->AttachToConf(*this);
    MVTPProtocolCookieJar().Add(m_cookie, this);
}

HRESULT CMV_MVTPProtocol::Disconnect()
{
    QZTrace("(KEL-%lx:%lx) Disconnecting\n", QZTraceId(this), QZGetThreadId());
    Leave();
    return S_OK;
}

void CMV_MVTPProtocol::Leave() noexcept
{
    const CQZAutoLock lock(g_qzmvMutex);
    MVTPProtocolCookieJar().Remove(m_cookie);
    m_lGrantedAccessMode = {};
    m_bPrimed = m_bAwaitingItemConnect = m_bUndoConnect = m_bReadPending = false;
    m_pReplaceableWrite = nullptr;
    m_spyRoot.KillAllSpies();
    if (const CQZComPtr pItem = std::move(m_pItem))
        pItem->DetachFromConf(*this);
}

void CMV_MVTPProtocol::Prime() noexcept
{
    const CQZComPtr pItem = m_pItem;
    m_bPrimed = true;
    Recount();
    if (const HRESULT hr = QZGuarded([&] { return pItem->PrimeNewConnection(*this); }); FAILED(hr))
        ProtocolSetStatus(krmvConnectionError, hr, nullptr, false);
}

void CMV_MVTPProtocol::AwaitItemConnect() noexcept
{
    if (GetStatus() == krmvConnecting)
        m_bAwaitingItemConnect = true;
}

void CMV_MVTPProtocol::ConnectToItemSuccessful(KRMVAccessModes granted) noexcept
{
    // A grant that falls short may be the answer to an earlier request. If not, a refusal follows.
    if (!m_bAwaitingItemConnect || GetStatus() != krmvConnecting || !HasDesiredAccessMode(granted, m_lAccessMode))
        return;

    const CQZPtrSpy spy(m_spyRoot);
    Grant();
    ReportStatus(m_pClient.Get(), krmvActive, S_OK, "Connected");
    if (!spy.IsAlive())
        return;
    m_bAwaitingItemConnect = false;
    m_bUndoConnect = GetStatus() != krmvActive;
    // The item's value answers a read that was asked for meanwhile; without one, the server is asked.
    if (const MVTPValue value = m_pItem->GetLastValue(); value && (m_lGrantedAccessMode & krmvRead)) {
        m_bReadPending = false;
        ProtocolSetValue(value.get());
    } else {
        MakePendingRead();
    }
}

void CMV_MVTPProtocol::Grant() noexcept
{
    if (std::exchange(m_lGrantedAccessMode, m_lAccessMode) != m_lAccessMode)
        Recount();
}

void CMV_MVTPProtocol::ForgetSession() noexcept
{
    m_lGrantedAccessMode = {};
    m_bAwaitingItemConnect = false;
    Recount();
}

/// It then neither hears of its item nor stands in the way of the handlers that come after it.
void CMV_MVTPProtocol::Disable() noexcept
{
    m_bDisabled = true;
    ForgetSession();
}

void CMV_MVTPProtocol::Recount() noexcept
{
    if (m_pItem)
        m_pItem->Recount(*this);
}

void CMV_MVTPProtocol::ServerReportError(std::int32_t command) noexcept
{
    const MVTPRefusal refusal = MVTPRefusal::Of(command);
    if (m_bDisabled || !refusal.Concerns(m_lAccessMode))
        return;
    Disable();
    ReportStatus(m_pClient.Get(), krmvConnectionError, refusal.hr, refusal.message);
}

/// Acts on a state that is about to be reported, and tells whether it is to be.
bool CMV_MVTPProtocol::Admit(KRMVStatus state, HRESULT& hr) noexcept
{
    QZ_CHECK(!g_Manipulating);
    if (m_bDisabled || !m_pClient)
        return false;
    if (state == krmvActive && m_pItem && m_pItem->GetServerVersion() < kMVTPConfirmingVersion)
        Grant();
    if (IsLinkLost(state, hr))
        Disable();
    return true;
}

HRESULT CMV_MVTPProtocol::ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pText, bool bVerbatim) noexcept
{
    return Admit(state, hr) ? m_pClient->ProtocolSetStatus(state, hr, pText, bVerbatim) : S_OK;
}

void CMV_MVTPProtocol::ReportFailure(HRESULT hr, std::string_view message) noexcept
{
    if (Admit(krmvConnectionError, hr))
        ReportStatus(m_pClient.Get(), krmvConnectionError, hr, message);
}

void CMV_MVTPProtocol::ReportProgress(std::string_view stage, std::uint32_t id) noexcept
{
    if (HRESULT hr = S_OK; Admit(krmvActive, hr))
        ReportWriteProgress(m_pClient.Get(), stage, id);
}

void CMV_MVTPProtocol::WriteLeft(std::uint32_t serial) noexcept
{
    const bool bConfirmed = m_bWriteAck && m_pItem && m_pItem->GetServerVersion() >= kMVTPConfirmingVersion;
    if (serial == m_lWritesCounted && !bConfirmed && !m_bDisabled)
        ReportWriteSent(m_pClient.Get());
}

void CMV_MVTPProtocol::AbandonWrite(MVTPCookie writer, std::uint32_t id) noexcept
{
    if (const CQZComPtr pWriter = Find(writer))
        ReportWriteAbandoned(pWriter->m_pClient.Get(), static_cast<std::int32_t>(id));
}

HRESULT CMV_MVTPProtocol::TriggerRead()
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(!g_Manipulating);
    m_bReadPending = GetStatus() == krmvConnecting;
    if (m_bReadPending)
        return S_FALSE;
    const CQZComPtr pItem = m_pItem;
    if (!pItem || m_bDisabled)
        return S_OK;
    m_bValueRequested = true;
    return pItem->TriggerRead(*this);
}

HRESULT CMV_MVTPProtocol::RepeatPendingRead()
{
    return m_bReadPending ? TriggerRead() : S_OK;
}

void CMV_MVTPProtocol::MakePendingRead() noexcept
{
    if (const HRESULT hr = QZGuarded([&] { return RepeatPendingRead(); }); FAILED(hr))
        ProtocolSetStatus(krmvConnectionError, hr, nullptr, false);
}

HRESULT CMV_MVTPProtocol::TriggerWrite(const IFlexData* pValue)
{
    const CQZAutoLock lock(g_qzmvMutex);
    const CQZComPtr pItem = m_pItem;
    if (pItem && !m_bDisabled)
        return QZGuarded([&] { return pItem->TriggerWrite(pValue, this, false); });
    ReportWriteAbandoned(m_pClient.Get());
    return S_OK;
}

void CMV_MVTPProtocol::SetReplaceableWrite(WriteQueueRequest* pRequest) noexcept
{
    m_pReplaceableWrite = m_pItem && (m_lAccessMode & krmvLossyWrites) ? pRequest : nullptr;
}

bool CMV_MVTPProtocol::TakesEchoes() const noexcept
{
    return (m_lGrantedAccessMode & krmvRead) && (m_lGrantedAccessMode & krmvAutoUpdate);
}

bool CMV_MVTPProtocol::TakeNextServerValue() noexcept
{
    const bool bWanted = TakesEchoes() || ((m_lGrantedAccessMode & krmvRead) && m_bValueRequested);
    return bWanted && !std::exchange(m_bSkipNextValue, false);
}

HRESULT CMV_MVTPProtocol::ProtocolSetValue(const IFlexData* pValue) noexcept
{
    QZ_CHECK(!g_Manipulating);
    m_bValueRequested = false;
    if (m_pClient2)
        return m_pClient2->ProtocolSetActiveValue(pValue);
    return GetStatus() == krmvActive ? m_pClient->ProtocolSetValue(pValue) : E_FAIL;
}
