#include "qzcom/qznetcon/AsyncSocket.h"

CQZComClassFactory g_CQZAsyncSocketClassFactory(CQZComCreator<CQZComObject<CQZAsyncSocket>>::_CreateInstance,
                                                kClassAsyncSocket);

HRESULT CQZSocketEventRelay::Relay(HRESULT (IQZAsyncSocketCallback::*event)(HRESULT), HRESULT hr)
{
    const auto pClient = m_pClient.Load();
    return pClient ? (pClient.Get()->*event)(hr) : E_FAIL;
}

CQZAsyncSocket::~CQZAsyncSocket()
{
    m_pHostSocket.Exchange(nullptr);
    m_pRelay->SetClient(nullptr);
}

HRESULT CQZAsyncSocket::Connect(IQZAsyncSocketCallback* pCallback, const IQZStr* pLocal, const IQZStr* pRemote,
                                std::int32_t timeout)
{
    m_pHostSocket.Exchange(nullptr);
    CQZHostPtr<IQZAsyncSocket> pHostSocket;
    if (const HRESULT hr = QZCreateGXClass(kGXAsyncSocket, pHostSocket); FAILED(hr))
        return hr;

    m_pHostSocket.Exchange(pHostSocket);
    m_pRelay->SetClient(pCallback);
    return pHostSocket->Connect(m_pRelay.Get(), pLocal, pRemote, timeout);
}

HRESULT CQZAsyncSocket::Disconnect()
{
    // Letting go of the client may let go of this object.
    const auto pRelay = m_pRelay;
    const auto pHostSocket = m_pHostSocket.Exchange(nullptr);
    const HRESULT hr = pHostSocket ? pHostSocket->Disconnect() : E_FAIL;
    pRelay->SetClient(nullptr);
    return hr;
}

template <class... Args>
HRESULT CQZAsyncSocket::Forward(HRESULT (IQZAsyncSocket::*operation)(Args...), Args... args)
{
    const auto pHostSocket = m_pHostSocket.Load();
    return pHostSocket ? (pHostSocket.get()->*operation)(args...) : E_FAIL;
}

HRESULT CQZAsyncSocket::ForwardAddressQuery(HRESULT (IQZAsyncSocket::*query)(IQZStr*), IQZStr* pAddress)
{
    if (const auto pHostSocket = m_pHostSocket.Load())
        return (pHostSocket.get()->*query)(pAddress);
    if (pAddress)
        pAddress->SetSize(0, true);
    return E_FAIL;
}

HRESULT CQZAsyncSocket::GetActualSrcAddr(IQZStr* pAddress)
{
    return ForwardAddressQuery(&IQZAsyncSocket::GetActualSrcAddr, pAddress);
}

HRESULT CQZAsyncSocket::GetSrcAddr(IQZStr* pAddress)
{
    return ForwardAddressQuery(&IQZAsyncSocket::GetSrcAddr, pAddress);
}

HRESULT CQZAsyncSocket::GetDstAddr(IQZStr* pAddress)
{
    return ForwardAddressQuery(&IQZAsyncSocket::GetDstAddr, pAddress);
}

HRESULT CQZAsyncSocket::Listen()
{
    return Forward(&IQZAsyncSocket::Listen);
}

HRESULT CQZAsyncSocket::Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount)
{
    return Forward(&IQZAsyncSocket::Read, pBuffer, capacity, pCount);
}

HRESULT CQZAsyncSocket::Write(const void* pData, std::int32_t count, std::int32_t timeout)
{
    return Forward(&IQZAsyncSocket::Write, pData, count, timeout);
}

HRESULT CQZAsyncSocket::GetStatus()
{
    return Forward(&IQZAsyncSocket::GetStatus);
}
