#include "qzcom/qzmv/socket/ProtocolClient.h"

#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/socket/Marvane.h"

SocketCall::SocketCall(std::shared_ptr<CMarvane> pTarget, bool bEngineMutex, std::uint64_t number) noexcept
    : pHeld(std::move(pTarget)), pSocket(pHeld.get()), engineLock(bEngineMutex ? &g_qzmvMutex : nullptr),
      connection(number)
{
}

SocketCall::SocketCall(CMarvane& target, bool bEngineMutex, std::uint64_t number) noexcept
    : pSocket(&target), engineLock(bEngineMutex ? &g_qzmvMutex : nullptr), connection(number)
{
}

CConnectionClient::CConnectionClient(const SocketCall& call, bool bEngineMutex) noexcept
    : m_pSocket(call.pHeld ? call.pHeld : call.pSocket->shared_from_this()), m_connection(call.connection),
      m_bEngineMutex(bEngineMutex)
{
}

SocketCall CConnectionClient::Enter()
{
    if (m_pSocket->IsParsingOnThisThread())
        return {*m_pSocket, m_bEngineMutex, m_connection};
    return {m_pSocket, m_bEngineMutex, m_connection};
}

HRESULT CProtocolClientBase::ProtocolSetValue(const IFlexData* pValue)
{
    return SetValue(pValue, false);
}

HRESULT CProtocolClientBase::SetValue(const IFlexData* pValue, bool bOnlyIfActive)
{
    if (!pValue)
        return E_INVALIDARG;
    SocketCall call = Enter();
    bool bInactive = false;
    const HRESULT hr =
        QZGuarded([&] { return call.pSocket->DeliverValue(call, pValue, bOnlyIfActive ? &bInactive : nullptr); });
    // Few handlers look at the result, and a value must not be lost in silence. One that was not wanted is not lost.
    if (FAILED(hr) && !bInactive)
        call.pSocket->ReportFailure(call, hr, kMsgCantRead);
    return hr;
}

HRESULT CProtocolClientBase::ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pMessage,
                                               std::int32_t verbatim)
{
    const SocketCall call = Enter();
    call.pSocket->Report(call, state, hr, CQZStr::ViewOf(pMessage), verbatim != 0);
    return S_OK;
}

HRESULT CProtocolClientBase::GetUserSession(const IQZStr* pName, const IQZStr* pQualifier, IUnknown** ppSession)
{
    const SocketCall call = Enter();
    CMarvane::Lock lock(call.pSocket->m_mutex);
    if (!call.pSocket->IsCurrent(call))
        return E_FAIL;
    return call.pSocket->CallHost(
        lock, [&](IMarvaneCallback& host, void*) { return host.GetUserSession(pName, pQualifier, ppSession); });
}

HRESULT CProtocolClientBase::SetMimeType(const IQZStr* pMimeType)
{
    const SocketCall call = Enter();
    const CMarvane::Lock lock(call.pSocket->m_mutex);
    return call.pSocket->IsCurrent(call) ? call.pSocket->m_strMimeType.Assign(pMimeType) : E_FAIL;
}

HRESULT CProtocolClientBase::ParseStream(ISequentialStream* pStream, std::int32_t, QZMVStreamStatus status)
{
    if (!pStream)
        return E_INVALIDARG;
    const SocketCall call = Enter();
    const HRESULT hr = QZGuarded([&] { return call.pSocket->ParsePiece(call, pStream, status); });
    if (hr == E_OUTOFMEMORY)
        call.pSocket->ReportFailure(call, hr, kMsgOutOfMemory);
    return hr;
}

HRESULT CProtocolClientBase::WriteStream(ISequentialStream* pStream, const IFlexData* pValue)
{
    if (!pStream || !pValue)
        return E_INVALIDARG;
    const SocketCall call = Enter();
    return QZGuarded([&] { return call.pSocket->EncodeValue(call, pStream, pValue); });
}

KRMVStatus CProtocolClientBase::GetStatus()
{
    const SocketCall call = Enter();
    const CMarvane::Lock lock(call.pSocket->m_mutex);
    return call.pSocket->IsCurrent(call) ? call.pSocket->TakeStatus() : krmvUnconnected;
}

HRESULT CConnectionClient::OnWriteAbandoned(std::int32_t number)
{
    const SocketCall call = Enter();
    call.pSocket->SettleWrite(call, number, SyncEvent::WriteAbandoned);
    return S_OK;
}

HRESULT CConnectionClient::OnWriteSent(std::int32_t number)
{
    const SocketCall call = Enter();
    call.pSocket->SettleWrite(call, number, SyncEvent::WriteDone);
    return S_OK;
}

HRESULT CConnectionClient::OnSourceEnded()
{
    const SocketCall call = Enter();
    call.pSocket->EndSource(call);
    return S_OK;
}

template <class Failure>
HRESULT CConnectionClient::ReportError(HRESULT hr, const IQZStr* pMessage, Failure failure)
{
    const SocketCall call = Enter();
    call.pSocket->Report(call, krmvConnectionError, hr, CQZStr::ViewOf(pMessage), false, failure);
    return S_OK;
}

HRESULT CConnectionClient::ProtocolSetPassingError(HRESULT hr, const IQZStr* pMessage)
{
    return ReportError(hr, pMessage, CMarvane::Failure::Passing);
}

HRESULT CConnectionClient::ProtocolSetEndingError(HRESULT hr, const IQZStr* pMessage)
{
    return ReportError(hr, pMessage, CMarvane::Failure::Ended);
}

HRESULT CConnectionClient::OnFailure(HRESULT hr, std::int32_t message)
{
    const SocketCall call = Enter();
    call.pSocket->ReportFailure(call, hr, static_cast<QZMVMessage>(message));
    return S_OK;
}
