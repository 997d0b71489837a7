#include "qzcom/qzmv/protocols/tcpip/TCPIPProtocol.h"

#include "common/NoDestructor.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/CookieJar.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/tcpip/Requests.h"
#include "qzcom/qznetcon/AsyncSocket.h"

#include <algorithm>
#include <limits>
#include <string>

CQZComClassFactory g_CMV_TCPIPProtocolClassFactory(CQZComCreator<CQZComObject<CMV_TCPIPProtocol>>::_CreateInstance,
                                                   kClassTCPIPProtocol);

CQZComClassFactory* const g_ForceLinkCQZAsyncSocketCF = &g_CQZAsyncSocketClassFactory;

namespace {

/// The handlers from their Connect to their Disconnect.
auto& CookieJar()
{
    static qz::NoDestructor<CQZMVCookieJar<MVTPCookie, CQZComPtr<CMV_TCPIPProtocol>>> g_tcpipCookieJar;
    return *g_tcpipCookieJar;
}

/// What follows a '?' in the host only sets one MVTP link apart from others to the same server.
CQZStr RemoteAddress(const CQZUrl& url)
{
    const std::string_view host = url.m_strHost.View();
    return std::string(host.substr(0, host.rfind('?'))) + ':' + std::to_string(url.m_lPort);
}

/// What a stream gives once the peer has closed it. The caller owns it, so it counts no references.
class EndedStream final : public ISequentialStream {
public:
    HRESULT QueryInterface(const _GUID&, void**) override { return E_FAIL; }
    std::uint32_t AddRef() override { return 0; }
    std::uint32_t Release() override { return 0; }
    HRESULT Read(void*, std::uint32_t, std::uint32_t* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        return kEndOfStream;
    }
    HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return E_FAIL; }
};

std::int32_t AsCount(std::uint32_t bytes)
{
    return static_cast<std::int32_t>(std::min<std::uint32_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

CQZComPtr<CMV_TCPIPProtocol> CMV_TCPIPProtocol::Find(MVTPCookie cookie)
{
    CQZComPtr<CMV_TCPIPProtocol> pHandler;
    CookieJar().Lookup(cookie, pHandler);
    return pHandler;
}

HRESULT CMV_TCPIPProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes,
                                   std::int32_t options)
{
    Disconnect();
    m_bShared = !(options & krmvConnectSync);
    if (pClient)
        m_pClient.Exchange(pClient);

    const HRESULT hr = QZGuarded([&] {
        CQZComPtr pSocket = m_pSocket.Load();
        if (!pSocket && FAILED(QZCoCreateObject(kClassAsyncSocket, pSocket)))
            return E_OUTOFMEMORY;
        m_pSocket.Exchange(pSocket);

        m_cookie = MVTPNextCookie();
        CookieJar().Add(m_cookie, this);
        if (pUrl)
            m_url = *pUrl;
        const CQZStr remote = RemoteAddress(m_url);
        return pSocket->Connect(this, nullptr, &remote, kNoTimeout);
    });
    if (FAILED(hr) && hr != E_GXINPROGRESS)
        ProtocolSetStatus(krmvConnectionError, hr, kTCPConnectFailed);
    return hr;
}

HRESULT CMV_TCPIPProtocol::Disconnect()
{
    // First of all, so that neither the requests that wait nor the events that closing raises are heard.
    const MVTPCookie cookie = m_cookie.exchange(kNoCookie);
    CookieJar().Remove(cookie);
    if (const CQZComPtr pSocket = m_pSocket.Load()) {
        m_bInDisconnect = true;
        pSocket->Disconnect();
        m_bInDisconnect = false;
    }
    m_bStreamStarted = false;
    m_bStreamBroken = false;
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::TriggerRead()
{
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::TriggerWrite(const IFlexData* pValue)
{
    const CQZComPtr pClient = m_pClient.Load();
    if (!pClient)
        return E_FAIL;
    // The peer does not answer writes, so one is done when its bytes have gone to the socket.
    const HRESULT hr = pClient->WriteStream(this, pValue);
    if (SUCCEEDED(hr))
        ReportWriteSent(pClient.Get());
    return hr;
}

HRESULT CMV_TCPIPProtocol::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    const CQZComPtr pSocket = m_pSocket.Load();
    std::int32_t count = 0;
    const HRESULT hr = pSocket ? pSocket->Read(pv, AsCount(cb), &count) : E_FAIL;
    if (pcbRead)
        *pcbRead = static_cast<std::uint32_t>(std::max(count, 0));
    return hr;
}

HRESULT CMV_TCPIPProtocol::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten)
{
    if (pcbWritten)
        *pcbWritten = static_cast<std::uint32_t>(AsCount(cb));
    const CQZComPtr pSocket = m_pSocket.Load();
    return pSocket ? pSocket->Write(pv, AsCount(cb), kNoTimeout) : E_FAIL;
}

template <class Request, class... Args>
void CMV_TCPIPProtocol::Post(Args... args)
{
    const MVTPCookie cookie = m_cookie;
    if (cookie == kNoCookie)
        return;
    auto pRequest = std::make_unique<Request>(cookie, args...);
    if (m_bShared && MVTPThreadAvailable())
        return MVTPThreadAddQueueRequest(std::move(pRequest), true);

    const CQZComPtr pSelf(this);
    const CQZAutoLock lock(g_qzmvMutex);
    m_inlineQueue.Add(std::move(pRequest));
}

/// A socket that missed a state could wait for ever, so running out of memory is worth a second try.
void CMV_TCPIPProtocol::PostStatus(KRMVStatus state, HRESULT hr, std::string_view message, bool bEndsStream) noexcept
{
    const auto post = [&] { return Post<TCPProtocolSetStatus>(state, hr, message, bEndsStream), S_OK; };
    if (FAILED(QZGuarded(post)))
        QZGuarded(post);
}

HRESULT CMV_TCPIPProtocol::OnConnect(HRESULT hr)
{
    if (hr == S_OK)
        PostStatus(krmvActive, hr, "Connected");
    else
        PostStatus(krmvConnectionError, hr, kTCPNotConnected);
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::OnAccept(HRESULT)
{
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::OnReceive(HRESULT hr)
{
    const CQZComPtr pSelf(this);
    if (!m_pSocket.Load())
        return E_FAIL;

    char buffer[kChunkSize];
    while (hr == S_OK && !m_bStreamBroken) {
        std::uint32_t count = 0;
        Read(buffer, sizeof buffer, &count);
        if (count == 0)
            break;
        hr = QZGuarded([&] { return Post<TCPReadFromSocketRequest>(std::span(buffer, count), this), S_OK; });
        if (FAILED(hr))
            m_bStreamBroken = true;
    }
    if (hr != S_OK)
        PostStatus(krmvConnectionError, hr, kTCPReceiveFailed);
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::OnWrite(HRESULT hr)
{
    if (hr == kSocketNotConnected || hr == kSocketAborted)
        PostStatus(krmvConnectionError, hr, kTCPWriteFailed);
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::OnDisconnect(HRESULT hr)
{
    // A peer that closes in good order has sent all it meant to, the last value too.
    if (!m_bInDisconnect)
        PostStatus(krmvConnectionError, hr, kTCPWriteFailed, hr == S_OK);
    return S_OK;
}

HRESULT CMV_TCPIPProtocol::OnReceive2(TCPReadFromSocketRequest* pChunk)
{
    const CQZComPtr pClient = m_pClient.Load();
    if (!pClient || m_bStreamBroken)
        return E_FAIL;

    // A parser may take one value at a time, so it is called for as long as it gets on with the chunk.
    HRESULT hr = S_OK;
    std::size_t unread = 0;
    do {
        unread = pChunk->GetUnread();
        const auto status = m_bStreamStarted.exchange(true) ? kStreamOfSocket : kStreamOfSocket | kStreamNew;
        hr = pClient->ParseStream(pChunk, kUnknownLength, status);
    } while (SUCCEEDED(hr) && pChunk->GetUnread() > 0 && pChunk->GetUnread() < unread);

    // The socket has reported this itself.
    if (hr == E_OUTOFMEMORY)
        m_bStreamBroken = true;
    return S_OK;
}

void CMV_TCPIPProtocol::OnEndOfStream()
{
    const CQZComPtr pClient = m_pClient.Load();
    if (!pClient || !m_bStreamStarted || m_bStreamBroken)
        return;
    EndedStream end;
    pClient->ParseStream(&end, kUnknownLength, kStreamOfSocket);
}

HRESULT CMV_TCPIPProtocol::ProtocolSetStatus(KRMVStatus state, HRESULT hr, std::string_view message)
{
    const CQZComPtr pClient = m_pClient.Load();
    ReportStatus(pClient.Get(), state, hr, message);
    return pClient ? S_OK : E_FAIL;
}
