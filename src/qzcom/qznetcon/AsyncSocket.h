#pragma once

#include "marvane/AsyncSocket.h"
#include "qzcom/qzcore/SharedComPtr.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qznetcon/ClassCreator.h"

/// Passes a host socket's events on to a client's callback for as long as there is one, and fails them after that.
class CQZSocketEventRelay : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IQZAsyncSocketCallback {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CQZSocketEventRelay, IQZAsyncSocketCallback>();
    }

    HRESULT OnConnect(HRESULT hr) override { return Relay(&IQZAsyncSocketCallback::OnConnect, hr); }
    HRESULT OnAccept(HRESULT hr) override { return Relay(&IQZAsyncSocketCallback::OnAccept, hr); }
    HRESULT OnReceive(HRESULT hr) override { return Relay(&IQZAsyncSocketCallback::OnReceive, hr); }
    HRESULT OnWrite(HRESULT hr) override { return Relay(&IQZAsyncSocketCallback::OnWrite, hr); }
    HRESULT OnDisconnect(HRESULT hr) override { return Relay(&IQZAsyncSocketCallback::OnDisconnect, hr); }
    virtual ~CQZSocketEventRelay() = default;

    void SetClient(IQZAsyncSocketCallback* pClient) { m_pClient.Exchange(pClient); }

private:
    HRESULT Relay(HRESULT (IQZAsyncSocketCallback::*event)(HRESULT), HRESULT hr);

    CQZSharedComPtr<IQZAsyncSocketCallback> m_pClient;
};

/// The engine's TCP socket: it gets a socket from the host on each Connect, forwards operations to it, and forwards
/// its events to the client's callback. Without a host socket, every operation gives E_FAIL.
///
/// Any thread may use it, and it holds no lock while it calls out. The host is given a relay in place of this object,
/// so that the host's reference does not keep the forwarder alive and the last Release may meet a running event. Such
/// an event holds its own reference to the callback and runs to its end.
class CQZAsyncSocket : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                       public IQZAsyncSocket,
                       public IQZAsyncSocketCallback {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CQZAsyncSocket, IQZAsyncSocket>(); }

    /// Keeps a reference to the callback until Disconnect.
    HRESULT Connect(IQZAsyncSocketCallback* pCallback, const IQZStr* pLocal, const IQZStr* pRemote,
                    std::int32_t timeout) override;
    HRESULT GetActualSrcAddr(IQZStr* pAddress) override;
    HRESULT GetSrcAddr(IQZStr* pAddress) override;
    HRESULT GetDstAddr(IQZStr* pAddress) override;
    HRESULT Listen() override;
    HRESULT Disconnect() override;
    HRESULT Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount) override;
    HRESULT Write(const void* pData, std::int32_t count, std::int32_t timeout) override;
    HRESULT GetStatus() override;

    HRESULT OnConnect(HRESULT hr) override { return m_pRelay->OnConnect(hr); }
    HRESULT OnAccept(HRESULT hr) override { return m_pRelay->OnAccept(hr); }
    HRESULT OnReceive(HRESULT hr) override { return m_pRelay->OnReceive(hr); }
    HRESULT OnWrite(HRESULT hr) override { return m_pRelay->OnWrite(hr); }
    HRESULT OnDisconnect(HRESULT hr) override { return m_pRelay->OnDisconnect(hr); }

    virtual ~CQZAsyncSocket();

private:
    template <class... Args>
    HRESULT Forward(HRESULT (IQZAsyncSocket::*operation)(Args...), Args... args);
    HRESULT ForwardAddressQuery(HRESULT (IQZAsyncSocket::*query)(IQZStr*), IQZStr* pAddress);

    const CQZComPtr<CQZSocketEventRelay> m_pRelay = QZMakeObject<CQZSocketEventRelay>();
    CQZSharedPtr<CQZHostPtr<IQZAsyncSocket>> m_pHostSocket;
};

extern CQZComClassFactory g_CQZAsyncSocketClassFactory;
