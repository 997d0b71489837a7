#pragma once

#include "marvane/AsyncSocket.h"
#include "qzcom/qzcore/SharedComPtr.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"
#include "qzcom/qzmv/socket/Url.h"

#include <atomic>
#include <cstdint>
#include <string_view>

class TCPReadFromSocketRequest;

// What went wrong with a socket of the host's, as the handlers that use one report it.
inline constexpr std::string_view kTCPConnectFailed = "TCP/IP Socket Connect Failed";
inline constexpr std::string_view kTCPNotConnected = "Not Connected";
inline constexpr std::string_view kTCPReceiveFailed = "Receive failed";
inline constexpr std::string_view kTCPWriteFailed = "Write failed";

/// The handler of "tcpip" URLs: a plain stream of bytes to the URL's host and port, which the socket's parser reads and
/// writes. It also carries every MVTP link.
///
/// Each event of the host's socket becomes a request, and requests are processed one at a time and in order under the
/// socket lock: by the MVTP worker, or with krmvConnectSync by the thread that raised the event. Writing and
/// disconnecting take no lock but leaves, so any thread may do them beside a delivery.
class CMV_TCPIPProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                          public IMarvaneProtocol,
                          public ISequentialStream,
                          public IQZAsyncSocketCallback {
public:
    /// The most that is read from the host's socket at a time.
    static constexpr std::int32_t kChunkSize = 10240;

    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CMV_TCPIPProtocol, IMarvaneProtocol, ISequentialStream, IQZAsyncSocketCallback>();
    }

    /// Null if that connection has ended.
    static CQZComPtr<CMV_TCPIPProtocol> Find(MVTPCookie cookie);

    HRESULT QueryInterface(const _GUID& iid, void** ppv) override = 0;
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;

    /// A null client or URL stands for that of the last call.
    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    /// Does nothing: values come as the peer sends them.
    HRESULT TriggerRead() override;
    /// Reports no progress, so a SyncWrite never sees the write end.
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_TCPIPProtocol() = default;

    HRESULT OnConnect(HRESULT hr) override;
    HRESULT OnAccept(HRESULT hr) override;
    HRESULT OnReceive(HRESULT hr) override;
    HRESULT OnWrite(HRESULT hr) override;
    HRESULT OnDisconnect(HRESULT hr) override;

    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override;

    // For the requests, under the socket lock.
    CQZMutex& GetSocketLock() const noexcept { return MVTPGetSocketCookieJarMutex(!m_bShared); }
    virtual HRESULT OnReceive2(TCPReadFromSocketRequest* pChunk);
    /// Lets the parser deliver what it holds back, such as text that no delimiter ended.
    void OnEndOfStream();
    virtual HRESULT ProtocolSetStatus(KRMVStatus state, HRESULT hr, std::string_view message);

private:
    template <class Request, class... Args>
    void Post(Args... args);
    void PostStatus(KRMVStatus state, HRESULT hr, std::string_view message, bool bEndsStream = false) noexcept;

    CQZSharedComPtr<IMarvaneProtocolClient> m_pClient;
    CQZSharedComPtr<IQZAsyncSocket> m_pSocket;
    std::atomic<MVTPCookie> m_cookie = kNoCookie; ///< Of the present connection.
    std::atomic<bool> m_bShared = false;
    std::atomic<bool> m_bInDisconnect = false;
    std::atomic<bool> m_bStreamStarted = false;
    std::atomic<bool> m_bStreamBroken = false; ///< Bytes were lost, so those after them would be misread.

    // Guarded by g_qzmvMutex.
    CQZUrl m_url;
    CMVTPInlineQueue m_inlineQueue;
};

extern CQZComClassFactory g_CMV_TCPIPProtocolClassFactory;

/// Makes the linker keep the forwarder's class wherever this handler is, which otherwise knows it only by number.
extern CQZComClassFactory* const g_ForceLinkCQZAsyncSocketCF;
