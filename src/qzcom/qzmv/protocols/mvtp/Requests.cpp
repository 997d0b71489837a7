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

CQZMutex& SocketLockOf(const CMVTPConnection& connection)
{
    return MVTPGetSocketCookieJarMutex(connection.IsThreadLocal());
}

IMarvane* InnerSocketOf(const CMVTPConnection& connection)
{
    return MVTPSocketCookieJar().Lookup(connection.GetSocketURL(), connection.IsThreadLocal());
}

} // namespace

WriteQueueRequest::WriteQueueRequest(CMVTPConnection& connection, MVTPCookie writer, std::unique_ptr<CKRFlex> pPacket,
                                     bool bNoProgress, std::uint32_t ackId) noexcept
    : m_connection(connection), m_writer(writer), m_pPacket(std::move(pPacket)), m_bNoProgress(bNoProgress),
      m_lAckId(ackId)
{
}

void WriteQueueRequest::Replace(std::unique_ptr<CKRFlex> pPacket, std::uint32_t ackId) noexcept
{
    m_pPacket = std::move(pPacket);
    m_lAckId = ackId;
}

void WriteQueueRequest::Process()
{
    if (!m_bNoProgress)
        Begin();
    if (const HRESULT hr = Write(); FAILED(hr)) {
        const CQZAutoLock lock(g_qzmvMutex);
        if (const CQZComPtr pWriter = CMV_MVTPProtocol::Find(m_writer))
            pWriter->ReportFailure(hr, "Write failed");
    }
}

void WriteQueueRequest::Begin()
{
    const CQZAutoLock lock(g_qzmvMutex);
    const CQZComPtr pWriter = CMV_MVTPProtocol::Find(m_writer);
    if (!pWriter)
        return;
    if (pWriter->GetReplaceableWrite() == this)
        pWriter->SetReplaceableWrite(nullptr);
    if (pWriter->GetStatus() == krmvActive)
        pWriter->ReportProgress(kWriteBegin, m_lAckId);
}

HRESULT WriteQueueRequest::Write()
{
    const CQZAutoLock lock(SocketLockOf(m_connection));
    IMarvane* pSocket = InnerSocketOf(m_connection);
    return pSocket ? pSocket->SetFlexData(m_pPacket.get()) : S_OK;
}

void CreateSocketRequest::Process()
{
    if (const HRESULT hr = Connect(); FAILED(hr))
        m_connection.OnStatusUpdated(m_pLinkCookie, krmvConnectionError, hr, nullptr);
}

HRESULT CreateSocketRequest::Connect()
{
    const CQZAutoLock lock(SocketLockOf(m_connection));
    const CQZStr& url = m_connection.GetSocketURL();
    const bool bThreadLocal = m_connection.IsThreadLocal();
    IMarvane* pSocket = nullptr;
    const HRESULT hr = MVTPSocketCookieJar().SetUpSocket(url, m_connection, m_pLinkCookie, bThreadLocal, &pSocket);
    return FAILED(hr) ? hr : pSocket->ConnectTo(&url, kInnerSocketMode, bThreadLocal ? krmvConnectSync : 0);
}

void DestroySocketRequest::Process()
{
    const CQZAutoLock lock(SocketLockOf(m_connection));
    if (IMarvane* pSocket = InnerSocketOf(m_connection))
        pSocket->Disconnect();
}

void PrimeNewConnectionRequest::Process()
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (const CQZComPtr pHandler = CMV_MVTPProtocol::Find(m_handler))
        pHandler->Prime();
}

void OnDataUpdatedRequest::Process()
{
    m_connection.OnDataUpdated2(nullptr, m_pValue.get());
}

void OnStatusUpdatedRequest::Process()
{
    m_connection.OnStatusUpdated2(nullptr, m_lStatus, m_lHR, &m_strMessage);
}

void CheckOccurrencesRequest::Process()
{
    QZMVThreadCheckOccurrences();
}
