// A connection's items, and the life of its link.

#include "qzcom/qzmv/protocols/mvtp/Connection.h"

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/LinkErrors.h"
#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"
#include "qzcom/qzmv/protocols/mvtp/Requests.h"

#include <algorithm>
#include <cstring>
#include <string>

void CMVTPConnection::Init(const CQZStr& host, bool bThreadLocal, QZThreadId creator)
{
    m_strHost = host;
    m_bThreadLocal = bThreadLocal;
    m_lCreatorThreadId = creator;

    // The thread in the path gives each thread-local connection an inner socket of its own.
    const std::string thread = bThreadLocal ? std::to_string(static_cast<long>(creator)) + '/' : std::string();
    m_strSocketURL = "tcpip://" + host + CQZStr(':' + std::to_string(kMVTPPort) + '/' + thread + "[flexpacket]");
}

void CMVTPConnection::BackSlashToForwardSlash(char* pszText) noexcept
{
    std::replace(pszText, pszText + std::strlen(pszText), '\\', '/');
}

CQZComPtr<CMVTPConnectionItem> CMVTPConnection::LookupCreateItem(const CQZStr& path)
{
    CQZStr wirePath = path;
    BackSlashToForwardSlash(wirePath.GetWritePtr());
    CQZStr key = wirePath;
    CQZComPtr pItem(FindItem(key));
    if (!pItem) {
        if (const std::size_t room = m_mapItems.size() + m_leftItems.size() + 1; room > m_leftItems.capacity())
            m_leftItems.reserve(std::max(room, 2 * m_leftItems.capacity()));
        pItem = QZMakeObject<CMVTPConnectionItem>();
        pItem->Init(std::move(wirePath), key, this);
        m_mapItems.emplace(std::move(key), pItem);
    }
    return pItem;
}

CMVTPConnectionItem* CMVTPConnection::FindItem(CQZStr& path) const
{
    if (m_pFoundItem && path.View() == m_strFoundPath.View())
        return m_pFoundItem;
    m_pFoundItem = nullptr;
    m_strFoundPath = path;
    path.MakeLower();
    const auto it = m_mapItems.find(path);
    if (it == m_mapItems.end())
        return nullptr;
    m_pFoundItem = it->second.Get();
    return m_pFoundItem;
}

void CMVTPConnection::DisconnectItem(const CQZStr& key) noexcept
{
    QZTrace("REmoving item %s\n", key.CStr());
    m_pFoundItem = nullptr;
    if (const auto it = m_mapItems.find(key); it != m_mapItems.end()) {
        if (m_bProcessingCmd)
            m_leftItems.push_back(std::move(it->second));
        m_mapItems.erase(it);
    }
    // Should this fail, the server goes on sending values that nobody takes.
    if (m_bLoggedOn)
        Send(MVTPPacket::Make(kCmdDisconnectItem, key));
    DisconnectIfNotNeeded();
}

void CMVTPConnection::StartConnection()
{
    auto pRequest = std::make_unique<CreateSocketRequest>(*this, reinterpret_cast<void*>(m_nLink + 1));
    ++m_nLink;
    ForgetSession();
    m_lLastStatus = krmvConnecting;
    Queue(std::move(pRequest));
}

void CMVTPConnection::DisconnectIfNotNeeded() noexcept
{
    if (m_mapItems.empty() && !m_bProcessingCmd && m_lLastStatus != krmvUnconnected) {
        QZTrace("(CNX-%lx:%lx) Dropping Connection\n", QZTraceId(this), QZGetThreadId());
        DisconnectConnection();
    }
}

void CMVTPConnection::DisconnectConnection() noexcept
{
    QZTrace("CMVTPConnection::DisconnectConnection %lx:%lx %s\n", QZTraceId(this), QZGetThreadId(), m_strHost.CStr());
    const auto hold = HoldRequests();
    if (m_bLoggedOn)
        Send(MVTPPacket::Make(kCmdDisconnect));

    // The next handler may come before the inner socket has closed, and must not take that for news of its own link.
    ++m_nLink;
    ForgetSession();
    m_lLastStatus = krmvUnconnected;
    m_lLastHR = S_OK;

    // Should this fail, the inner socket stays open until the next link takes its place.
    QZGuarded([&] { return Queue(std::make_unique<DestroySocketRequest>(*this)), S_OK; });
}

/// Drops all that held only for as long as the link did. It makes no callback.
void CMVTPConnection::ForgetSession() noexcept
{
    m_bSocketConnected = false;
    m_bLoggedOn = false;
    m_spyRoot.KillAllSpies();
    m_pendingSetValues.Clear();
    for (const auto& [key, pItem] : m_mapItems)
        pItem->ForgetSession();
}

void CMVTPConnection::Queue(MVTPRequestPtr pRequest) noexcept
{
    if (m_bThreadLocal || !MVTPThreadAvailable())
        m_inlineQueue.Add(std::move(pRequest));
    else
        MVTPThreadAddQueueRequest(std::move(pRequest), true);
}

HRESULT CMVTPConnection::OnStatusUpdated(void* pCookie, KRMVStatus state, HRESULT hr, const IQZStr* pText)
{
    QZTrace("CMVTPConnection::OnStatusUpdated: lMVState = %d, hr = %d\n", state, hr);
    const CQZAutoLock lock(g_qzmvMutex);
    return pCookie == LinkCookie() ? OnStatusUpdated2(pCookie, state, hr, pText) : S_OK;
}

HRESULT CMVTPConnection::OnStatusUpdated2(void*, KRMVStatus state, HRESULT hr, const IQZStr* pText)
{
    const CQZAutoLock lock(g_qzmvMutex);
    QZ_CHECK(!g_Manipulating);
    const auto hold = HoldRequests();

    // Whatever its code, an inner socket in the error state sends nothing more.
    if (state == krmvConnectionError)
        ForgetSession();
    else if (state == krmvUnconnected || state == krmvConnecting)
        m_bSocketConnected = false;
    else if (state == krmvActive && !std::exchange(m_bSocketConnected, true)) {
        if (const HRESULT hrGreeting = OnConnect(); FAILED(hrGreeting))
            return OnStatusUpdated2(nullptr, krmvConnectionError, hrGreeting, nullptr);
    }
    Announce(state, hr, pText);
    return S_OK;
}

HRESULT CMVTPConnection::OnConnect()
{
    if (m_mapItems.empty())
        return S_OK;
    const HRESULT hr = Send(MVTPPacket::Make(kCmdHello, kMVTPClientVersion));
    return FAILED(hr) ? hr : Send(MVTPPacket::Make(kCmdLogOn, kMVTPClientVersion));
}

/// Makes a state the link's last, and passes it on to the handlers that are there now.
void CMVTPConnection::Announce(KRMVStatus state, HRESULT hr, const IQZStr* pText) noexcept
{
    m_lLastHeardTime = MVTPClock::Now();
    m_lLastStatus = state;
    m_lLastHR = hr;
    if (FAILED(m_strLastMessage.Assign(pText)))
        m_strLastMessage.Empty();

    // A socket is not active before the server has taken its item.
    if (state == krmvActive && !m_bLoggedOn)
        return;
    const MVTPCookie before = MVTPNextCookie();
    ForEachItem([&](CMVTPConnectionItem& item) { item.ProtocolSetStatus(state, hr, pText, before); });
}

void CMVTPConnection::RepeatStatus(CMV_MVTPProtocol& handler)
{
    const CQZStr text = m_strLastMessage;
    handler.ProtocolSetStatus(m_lLastStatus, m_lLastHR, &text, true);
}

void CMVTPConnection::CheckForSilence()
{
    constexpr std::int32_t kTimeout = g_MVTPRegistryMgr.m_lSilenceTimeout;
    if (kTimeout < 1 || !m_bSocketConnected || m_bThreadLocal || !ServerConfirms() || IsDown() ||
        MVTPClock::Now() - m_lLastHeardTime < kTimeout)
        return;

    // The link stays as it is, until a new handler finds it down and starts another.
    const CQZStr text = "No Traffic From Server";
    Announce(krmvConnectionError, kSocketTimedOut, &text);
}

HRESULT CMVTPConnection::GetUserSession(const IQZStr*, const IQZStr*, IUnknown**)
{
    return E_NOTIMPL;
}

void CMVTPConnection::PrintAll() const
{
    QZTrace("  CMVTPConnection <%lx> Relfs = %ld\n", QZTraceId(this), long{m_lRefCount});
    QZTrace("  m_lLastStatus = %ld\n", long{m_lLastStatus});
    QZTrace("  m_lLastHR = %lx\n", static_cast<unsigned long>(m_lLastHR));
    QZTrace("  m_strLastMessage = %s\n", m_strLastMessage.CStr());
    QZTrace("  m_bProcessingCmd = %ld\n", long{m_bProcessingCmd});
    QZTrace("  m_bLoggedOn = %ld\n", long{m_bLoggedOn});
    QZTrace("  m_bSocketConnected = %ld\n", long{m_bSocketConnected});
    QZTrace("  m_bThreadLocal = %ld\n", long{m_bThreadLocal});
    QZTrace("  m_strHost = %s\n", m_strHost.CStr());
    QZTrace("  Items : (%ld)\n", std::ssize(m_mapItems));
    for (const auto& [key, pItem] : m_mapItems) {
        QZTrace("  ---[%ld] %s\n", 0L, key.CStr());
        pItem->PrintAll();
        QZTrace("  ---------------\n");
    }
}
