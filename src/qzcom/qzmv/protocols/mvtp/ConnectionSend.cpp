// A connection's way out to the server, and its record of the writes that went that way.

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/protocols/mvtp/Connection.h"
#include "qzcom/qzmv/protocols/mvtp/MVTPProtocol.h"
#include "qzcom/qzmv/protocols/mvtp/Requests.h"

HRESULT CMVTPConnection::Send(MVTPPacket packet, CMV_MVTPProtocol* pHandler) noexcept
{
    if (FAILED(packet.hr))
        return packet.hr;
    return QZGuarded([&] { return SetFlexData(std::move(packet), pHandler, true, 0), S_OK; });
}

/// True if the packet took the place of a lossy writer's earlier write, and false if it was queued.
bool CMVTPConnection::SetFlexData(MVTPPacket packet, CMV_MVTPProtocol* pWriter, bool bNoProgress, std::uint32_t ackId)
{
    const std::uint32_t serial = pWriter && !bNoProgress ? pWriter->CountWrite() : 0;
    if (pWriter && !bNoProgress && pWriter->GetReplaceableWrite()) {
        pWriter->GetReplaceableWrite()->Replace(std::move(packet.pCluster), ackId, serial);
        return true;
    }

    auto pRequest = std::make_unique<WriteQueueRequest>(*this, pWriter ? pWriter->GetCookie() : kNoCookie,
                                                        std::move(packet.pCluster), bNoProgress, ackId, serial);
    // A later write may not overtake a read that was asked for in between.
    if (pWriter)
        pWriter->SetReplaceableWrite(bNoProgress ? nullptr : pRequest.get());
    Queue(std::move(pRequest));
    return false;
}

HRESULT CMVTPConnection::SendSetValuePacket(CMVTPConnectionItem& item, const MVTPValue& value, CMV_MVTPProtocol& writer,
                                            bool bAcknowledged)
{
    ExpireWrites();
    if (!bAcknowledged) {
        MVTPPacket packet = MVTPPacket::Make(kCmdSetValue, item.GetPath(), *value);
        if (FAILED(packet.hr))
            return packet.hr;
        SetFlexData(std::move(packet), &writer, false, m_lLastAckId);
        return S_OK;
    }

    const std::uint32_t id = m_lLastAckId = m_lLastAckId % kMVTPLastAckId + 1;
    MVTPPacket packet = MVTPPacket::Make(kCmdSetValueAck, item.GetPath(), *value, id);
    if (FAILED(packet.hr)) {
        writer.ProtocolSetStatus(krmvConnectionError, packet.hr, nullptr, false);
        return packet.hr;
    }

    const WriteQueueRequest* pReplaced = writer.GetReplaceableWrite();
    if (!pReplaced || !m_pendingSetValues.Update(pReplaced->GetAckId(), id, value))
        m_pendingSetValues.Add(
            {item.GetPath(), value, id, writer.GetCookie(), writer.GetGrantedMode(), MVTPClock::Now()});

    // The write has its place before the host hears of it, so nothing that the callback does can overtake it.
    const auto hold = HoldRequests();
    SetFlexData(std::move(packet), &writer, false, id);
    writer.ReportProgress(kWriteAck, id);
    return S_OK;
}

void CMVTPConnection::ExpireWrites() noexcept
{
    const std::int64_t now = MVTPClock::Now();
    while (const std::optional record = m_pendingSetValues.RemoveExpired(now))
        CMV_MVTPProtocol::AbandonWrite(record->m_pWriter, record->m_lId);
}

void CMVTPConnection::DetachConf(const CMV_MVTPProtocol& handler) noexcept
{
    m_pendingSetValues.DetachConf(handler.GetCookie());
}
