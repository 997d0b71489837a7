#include "marvane/AsyncSocket.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "qzcom/qzmv/socket/UrlOptions.h"

// Connecting, following links, and disconnecting.

namespace {

/// A link that leads back to itself must not hang the host.
constexpr std::int32_t kMaxForwards = 16;

bool IsValidMode(KRMVAccessModes mode)
{
    constexpr std::int32_t kPurposes = krmvRead | krmvWrite | krmvBuffered;
    constexpr std::int32_t kKnown = kPurposes | (krmvAutoUpdate | krmvNoForward | krmvNoInitialRead | krmvLossyWrites);
    return (mode & kPurposes) && !(mode & ~kKnown);
}

bool IsLocalScheme(const CQZStr& scheme)
{
    return scheme == "file" || scheme == "test";
}

} // namespace

HRESULT CMarvane::ConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t options)
{
    CSyncEvents::Mark unused{};
    return Connect(pUrl, mode, options, unused);
}

HRESULT CMarvane::Connect(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t options, CSyncEvents::Mark& since)
{
    if (!pUrl)
        return E_INVALIDARG;
    if (!IsValidMode(mode))
        return E_FAIL;

    return QZGuarded([&] {
        CQZStr url(pUrl);
        ClientOptions client;
        CQZStr target = ParseUrlOptions(url.View(), client);
        if (client.lossyWrites)
            mode = *client.lossyWrites ? mode | krmvLossyWrites : static_cast<KRMVAccessModes>(mode & ~krmvLossyWrites);

        const CQZAutoLock engineLock(g_qzmvMutex);
        SocketCall call = Enter();
        {
            const Lock lock(m_mutex);
            ForgetRefusal();
            m_strURL = std::move(url);
            m_lAccessMode = mode;
            m_lConnectOptions = options;
            m_nForwards = 0;
            ApplyClientBufferLimits(client.maxBytes, client.maxPackets);
            // Neither a write kept for the last connection nor a late answer that it owes is this one's.
            DropDeferredUpdate();
            m_bLastSyncTimedOut = false;
            m_events.Signal(SyncEvent::Reconnected);
            BeginConnect(call);
            since = m_events.Now();
        }
        InternalConnectTo(call, std::move(target), false, &since);
        return S_OK;
    });
}

// Needs both mutexes. From here until the connect is over, nothing goes on in the socket without the engine mutex but
// the reports of a new "tcpip" handler.
void CMarvane::BeginConnect(SocketCall& call) noexcept
{
    if (m_bTcpip)
        ++m_connection;
    call.connection = m_connection;
    m_bInConnect = true;
    m_bReconnectPending = false;
    m_bDataUpdated = false;
}

void CMarvane::InternalConnectTo(SocketCall& call, CQZStr url, bool bForwarded, CSyncEvents::Mark* pSince) noexcept
{
    if (InternalDisconnect(call)) {
        if (pSince) {
            const Lock lock(m_mutex);
            *pSince = m_events.Now();
        }
        const HRESULT hr = QZGuarded([&] {
            Locked([&] { m_clientBuffer.Reset(true); });
            HRESULT hrOpen = OpenConnection(call, url, bForwarded);
            while (TakePendingForward(call, url) && InternalDisconnect(call))
                hrOpen = OpenConnection(call, url, true);
            return hrOpen;
        });
        // Not ReportFailure: the error that it would keep may be the last connection's.
        if (FAILED(hr))
            Report(call, krmvConnectionError, hr, hr == E_OUTOFMEMORY ? kMsgOutOfMemory : kMsgUnknownProtocol);
    }
    const Lock lock(m_mutex);
    m_bInConnect = false;
}

// A failure is one that has not been reported.
HRESULT CMarvane::OpenConnection(SocketCall& call, const CQZStr& target, bool bForwarded)
{
    CQZUrl url;
    url.SplitURL(target);
    if (!AcceptUrl(call, url, bForwarded))
        return S_OK;

    Report(call, krmvConnecting, S_OK, kMsgParsingUrl);
    CQZComPtr<IMarvaneProtocol> pHandler;
    const HRESULT hr = PickProtocolHandler(url.m_strScheme, pHandler);
    if (!pHandler)
        return hr;
    if (FAILED(hr))
        Report(call, krmvConnectionError, hr, kMsgUnknownProtocol);
    return StartHandler(call, url, pHandler);
}

// Makes the URL the socket's, and reports why if it is not to be connected.
bool CMarvane::AcceptUrl(const SocketCall& call, const CQZUrl& url, bool bForwarded)
{
    CQZUrl record = url;
    CQZStr actual = url.m_bValid ? url.m_strURL : CQZStr();

    Lock lock(m_mutex);
    if (!IsCurrent(call) || !m_pSelf)
        return false;
    const bool bTooManyForwards = bForwarded && ++m_nForwards > kMaxForwards;
    const bool bSentByPeer = bForwarded && !IsLocalScheme(m_url.m_strScheme);
    const bool bWriter = HasAccess(krmvWrite);
    m_url = std::move(record);
    m_strActualURL = std::move(actual);
    m_bTcpip = url.m_strScheme == "tcpip";
    lock.unlock();

    if (bTooManyForwards)
        Report(call, krmvConnectionError, E_FAIL, kMsgCantRead);
    else if (!url.m_bValid)
        Report(call, krmvConnectionError, kErrBadUrl, kMsgBadUrl);
    else if (!url.m_strAnchor.IsEmpty())
        Report(call, krmvConnectionError, E_FAIL, kMsgAnchorUnsupported);
    else if (bSentByPeer && url.m_strScheme == "file") // A peer must not choose which of the host's files is opened.
        Report(call, krmvConnectionError, E_ACCESSDENIED, bWriter ? kMsgNoWritePermission : kMsgNoReadPermission);
    else
        return true;
    return false;
}

HRESULT CMarvane::StartHandler(SocketCall& call, const CQZUrl& url, const CQZComPtr<IMarvaneProtocol>& pHandler)
{
    Lock lock(m_mutex);
    if (!IsCurrent(call))
        return S_OK;
    const CQZComPtr<IMarvaneProtocolClient> pClient(new CQZComObject<CConnectionClient>(call, !m_bTcpip));
    m_spClient = pClient;
    m_spProtocol = pHandler;

    HRESULT hr = Unlocked(lock, [&, mode = m_lAccessMode, options = m_lConnectOptions] {
        return pHandler->Connect(pClient.Get(), &url, mode, options);
    });
    if (!IsCurrent(call)) {
        // A callback ended the connection in the middle of Connect, which may have gone on to set more up.
        Unlocked(lock, [&] { return pHandler->Disconnect(); });
        return S_OK;
    }

    const bool bFailed = FAILED(hr) && hr != E_GXINPROGRESS;
    if (TakeStatusIsLive() && hr != E_OUTOFMEMORY)
        hr = InitialUpdate(call, lock, m_lAccessMode);
    if (bFailed && IsCurrent(call))
        m_events.Signal(SyncEvent::Ended);
    return hr == E_OUTOFMEMORY && m_lStatus != krmvConnectionError ? hr : S_OK;
}

bool CMarvane::TakePendingForward(const SocketCall& call, CQZStr& url)
{
    const Lock lock(m_mutex);
    if (!IsCurrent(call) || !std::exchange(m_bReconnectPending, false))
        return false;
    url = std::move(m_strActualURL);
    return true;
}

HRESULT CMarvane::Forward(SocketCall& call, const IFlexData& link)
{
    // A link that holds no text leads to the empty URL, which is reported as not valid.
    CQZStr url;
    if (const HRESULT hr = link.GetQZStr(&url); hr == E_OUTOFMEMORY)
        return hr;
    Report(call, krmvConnecting, S_OK, kMsgForwarding);

    const CQZAutoLock engineLock(g_qzmvMutex);
    {
        const Lock lock(m_mutex);
        if (!IsCurrent(call))
            return S_OK;
        if (m_bInConnect) {
            m_strActualURL = std::move(url);
            m_bReconnectPending = true;
            return S_OK;
        }
        BeginConnect(call);
    }
    InternalConnectTo(call, std::move(url), true);
    return S_OK;
}

HRESULT CMarvane::Disconnect()
{
    const bool bNested = g_qzmvMutex.IsNesting();
    SocketCall call = Enter();
    {
        const Lock lock(m_mutex);
        if (bNested && !m_bTcpip && !(m_lConnectOptions & krmvConnectSync))
            return E_FAIL;
        ForgetRefusal();
    }
    DisconnectForHost(call);
    return S_OK;
}

void CMarvane::DisconnectForHost(SocketCall& call) noexcept
{
    {
        const Lock lock(m_mutex);
        if (!IsCurrent(call))
            return;
        DropDeferredUpdate();
    }
    // If another thread connected anew meanwhile, that connect has ended this connection already.
    if (!InternalDisconnect(call))
        return;
    // The report wakes the waiters, so that they find the socket unconnected.
    Report(call, krmvUnconnected, S_OK, "");
    // Not before the report, or a write from another thread would seem to have been taken.
    HoldIdleHandler(call);
}

void CMarvane::HoldIdleHandler(const SocketCall& call) noexcept
{
    // Without memory for one the socket holds none, and is just as idle.
    CQZComPtr<IMarvaneProtocol> pIdle;
    PickProtocolHandler({}, pIdle);
    const Lock lock(m_mutex);
    if (IsCurrent(call))
        m_spProtocol = std::move(pIdle);
}

bool CMarvane::InternalDisconnect(SocketCall& call) noexcept
{
    Lock lock(m_mutex);
    if (!IsCurrent(call))
        return false;
    m_strActualURL.Empty();
    m_events.Signal(SyncEvent::WriteAbandoned);
    // A handler under the engine mutex may say goodbye. One that runs beside this thread is not heard from again.
    if (m_bTcpip)
        call.connection = ++m_connection;

    CQZComPtr<IMarvaneProtocol> pHandler = std::move(m_spProtocol);
    CQZComPtr<IMarvaneParser> pParser = std::move(m_spParser);
    Unlocked(lock, [&, bConnected = static_cast<bool>(m_spClient)] {
        pParser.Reset();
        const CQZComPtr<IMarvaneProtocol> pLeaving = std::move(pHandler);
        return pLeaving && bConnected ? pLeaving->Disconnect() : S_OK;
    });

    if (!IsCurrent(call))
        return false;
    call.connection = ++m_connection;
    m_bSourceEnded = false;
    m_spClient.Reset();
    m_spParser.Reset();
    return true;
}
