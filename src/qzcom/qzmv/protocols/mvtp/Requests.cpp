#include "qzcom/qzmv/protocols/mvtp/Requests.h"

#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/mvtp/Connection.h"
#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"
#include "qzcom/qzmv/protocols/mvtp/Registries.h"
#include "qzcom/qzmv/threads/Thread.h"

namespace {

/// No packet of a server's may send the link itself elsewhere, hence krmvNoForward.
constexpr KRMVAccessModes kInnerSocketMode = krmvAutoUpdate | krmvRead | krmvWrite | krmvNoInitialRead | krmvNoForward;

} // namespace

InnerSocketRequest::InnerSocketRequest(const CMVTPConnection& connection) noexcept
    : m_strURL(connection.GetSocketURL()), m_bThreadLocal(connection.IsThreadLocal())
{
}

IMarvane* InnerSocketRequest::FindSocket() const
{
    return MVTPSocketCookieJar().Lookup(m_strURL, m_bThreadLocal);
}

WriteQueueRequest::WriteQueueRequest(CMVTPConnection& connection, MVTPCookie writer, std::unique_ptr<CKRFlex> pPacket,
                                     bool bNoProgress, std::uint32_t ackId, std::uint32_t serial) noexcept
    : InnerSocketRequest(connection), m_pWriter(writer), m_pPacket(std::move(pPacket)), m_bNoProgress(bNoProgress),
      m_lAckId(ackId), m_lSerial(serial)
{
}

void WriteQueueRequest::Replace(std::unique_ptr<CKRFlex> pPacket, std::uint32_t ackId, std::uint32_t serial) noexcept
{
    m_pPacket = std::move(pPacket);
    m_lAckId = ackId;
    m_lSerial = serial;
}

void WriteQueueRequest::Process()
{
    if (!m_bNoProgress)
        Begin();
    const HRESULT hr = Write();
    if (FAILED(hr) || !m_bNoProgress)
        End(hr);
}

void WriteQueueRequest::End(HRESULT hr)
{
    const CQZAutoLock lock(g_qzmvMutex);
    const CQZComPtr pWriter = CMV_MVTPProtocol::Find(m_pWriter);
    if (pWriter && FAILED(hr))
        pWriter->ReportFailure(hr, "Write failed");
    else if (pWriter)
        pWriter->WriteLeft(m_lSerial);
}

void WriteQueueRequest::Begin()
{
    const CQZAutoLock lock(g_qzmvMutex);
    const CQZComPtr pWriter = CMV_MVTPProtocol::Find(m_pWriter);
    if (!pWriter)
        return;
    if (pWriter->GetReplaceableWrite() == this)
        pWriter->SetReplaceableWrite(nullptr);
    if (pWriter->GetStatus() == krmvActive)
        pWriter->ReportProgress(kWriteBegin, m_lAckId);
}

HRESULT WriteQueueRequest::Write()
{
    const CQZAutoLock lock(GetSocketLock());
    IMarvane* pSocket = FindSocket();
    return pSocket ? pSocket->SetFlexData(m_pPacket.get()) : S_OK;
}

void CreateSocketRequest::Process()
{
    if (const HRESULT hr = Connect(); FAILED(hr))
        m_pConnection->OnStatusUpdated(m_pLinkCookie, krmvConnectionError, hr, nullptr);
}

HRESULT CreateSocketRequest::Connect()
{
    const CQZAutoLock lock(GetSocketLock());
    IMarvane* pSocket = nullptr;
    const HRESULT hr =
        MVTPSocketCookieJar().SetUpSocket(m_strURL, *m_pConnection, m_pLinkCookie, m_bThreadLocal, &pSocket);
    return FAILED(hr) ? hr : pSocket->ConnectTo(&m_strURL, kInnerSocketMode, m_bThreadLocal ? krmvConnectSync : 0);
}

void DestroySocketRequest::Process()
{
    const CQZAutoLock lock(GetSocketLock());
    if (IMarvane* pSocket = FindSocket())
        pSocket->Disconnect();
}

void PrimeNewConnectionRequest::Process()
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (const CQZComPtr pHandler = CMV_MVTPProtocol::Find(m_pProtocol))
        pHandler->Prime();
}

void OnDataUpdatedRequest::Process()
{
    m_pConnection->OnDataUpdated2(nullptr, m_pValue.get());
}

void OnStatusUpdatedRequest::Process()
{
    m_pConnection->OnStatusUpdated2(nullptr, m_lStatus, m_lHR, &m_strMessage);
}

void CheckOccurrencesRequest::Process()
{
    QZMVThreadCheckOccurrences();
}
