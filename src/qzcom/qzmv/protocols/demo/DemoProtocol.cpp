/*
 * Opens an asynchronous socket to a fixed endpoint and uses its receive events as the clock for a
 * counter that it hands to the client. Connect stores the client and starts the socket, whose
 * callbacks then deliver values or end in Fail. The callbacks and the host's calls share the
 * client, the socket and the counter under the engine mutex. That mutex must let its owner enter
 * again, since Connect calls Fail while holding it.
 */
#include "qzcom/qzmv/protocols/demo/DemoProtocol.h"

#include "flexdata/KRFlex.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/tcpip/TCPIPProtocol.h"

CQZComClassFactory g_CMV_DemoProtocolClassFactory(CQZComCreator<CQZComObject<CMV_DemoProtocol>>::_CreateInstance,
                                                  kClassDemoProtocol);

namespace {

constexpr const char* kEndpoint = MARVANE_DEMO_HOST ":2345";
constexpr double kRampStep = 0.1;

// The last value of the ramp. Guarded by g_qzmvMutex.
double fVal = 0.0;

} // namespace

HRESULT CMV_DemoProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl*, KRMVAccessModes, std::int32_t)
{
    const CQZAutoLock lock(g_qzmvMutex);
    m_pClient = pClient;
    m_bFailed = false;
    if (FAILED(QZCoCreateObject(kClassAsyncSocket, m_pSocket)))
        return E_OUTOFMEMORY;

    const CQZStr endpoint = kEndpoint;
    // The temporary pointer keeps the socket alive if a callback inside the call disconnects and
    // empties the member.
    const HRESULT hr = CQZComPtr(m_pSocket)->Connect(this, nullptr, &endpoint, kNoTimeout);
    if (FAILED(hr) && hr != E_GXINPROGRESS)
        Fail(hr, kTCPConnectFailed);
    else if (!m_bFailed) // A host may have raised OnConnect inside the call.
        ReportVerbatim(m_pClient.Get(), krmvActive, hr, "Active: Connected");
    return hr;
}

HRESULT CMV_DemoProtocol::Disconnect()
{
    const CQZAutoLock lock(g_qzmvMutex);
    // The member is emptied first, so that events raised while the socket closes find it null and
    // report nothing.
    if (const CQZComPtr pSocket = std::move(m_pSocket))
        pSocket->Disconnect();
    return S_OK;
}

HRESULT CMV_DemoProtocol::TriggerWrite(const IFlexData*)
{
    // The write is dropped, and a SyncWrite must not wait for it.
    const CQZAutoLock lock(g_qzmvMutex);
    ReportWriteAbandoned(m_pClient.Get());
    return S_OK;
}

HRESULT CMV_DemoProtocol::OnConnect(HRESULT hr)
{
    // Success needs no report, as Connect has already announced the connection as active, even one
    // still in progress.
    if (FAILED(hr))
        Fail(hr, kTCPNotConnected);
    return S_OK;
}

HRESULT CMV_DemoProtocol::OnReceive(HRESULT hr)
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (!m_pSocket || !m_pClient)
        return S_OK;

    CKRFlex value;
    // The counter moves on before delivery, so two connections that receive in turn get 0.1 and
    // 0.2, not 0.1 each.
    if (SUCCEEDED(hr))
        hr = value.SetF64(fVal += kRampStep);
    if (SUCCEEDED(hr))
        m_pClient->ProtocolSetValue(&value);
    else
        Fail(hr, kTCPReceiveFailed);
    return S_OK;
}

HRESULT CMV_DemoProtocol::OnDisconnect(HRESULT hr)
{
    Fail(hr, kTCPWriteFailed);
    return S_OK;
}

void CMV_DemoProtocol::Fail(HRESULT hr, std::string_view message)
{
    const CQZAutoLock lock(g_qzmvMutex);
    m_bFailed = true;
    if (m_pSocket)
        ReportStatus(m_pClient.Get(), krmvConnectionError, hr, message);
}
