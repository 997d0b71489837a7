#include "common/Bytes.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/parsers/DataHopper.h"
#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <algorithm>
#include <span>

/// Flex packets back to back. One Read takes all that the stream has, delivers each packet that is then complete, and
/// keeps the rest for the next. A bad packet is skipped, and spoils the result only where the stream ends.
///
/// Small packets gather in the hopper. A large one that has begun to arrive is read on straight into the block of the
/// value that it becomes, so that its bytes are copied once on their way from the stream. That block grows with the
/// bytes, as the hopper would, so that a length which is only claimed takes no memory of its own.
class CMV_FlexPacketParser : public CMV_DataParserCommon {
public:
    CMV_FlexPacketParser() { FinalConstruct(); }
    ~CMV_FlexPacketParser() override;

    HRESULT Read(ISequentialStream* pStream) override;
    HRESULT Write(ISequentialStream* pStream, const IFlexData* pValue) override { return pValue->Write(pStream); }

    /// Starts with an empty hopper.
    void FinalConstruct() { m_pHopper = QZMakeObject<CDataHopper>(); }

private:
    static constexpr std::uint32_t kPieceSize = 8192;

    /// Takes a piece from the stream into the hopper, or into the packet that is being received.
    HRESULT ReadPiece(ISequentialStream* pStream, std::uint32_t* pGot);
    HRESULT TakePacket();
    /// Moves a large packet's first bytes out of the hopper into the target, if they are all that the hopper holds.
    void StartReceiving();
    HRESULT FinishReceiving();

    CQZComPtr<CDataHopper> m_pHopper;
    bool m_bSkippedBytes = false;
    std::uint32_t m_nReceiving = 0;     ///< The length of a packet that arrives in the target's block, or 0.
    std::span<std::uint8_t> m_received; ///< The room for it, so far.
    std::uint32_t m_nReceived = 0;
};

CQZComClassFactory
    g_CMV_FlexPacketParserClassFactory(CQZComCreator<CQZComObject<CMV_FlexPacketParser>>::_CreateInstance,
                                       kClassFlexPacketParser);

CMV_FlexPacketParser::~CMV_FlexPacketParser()
{
    QZTrace("~CMV_FlexPacketParser%lx \n", QZTraceId(this));
}

HRESULT CMV_FlexPacketParser::Read(ISequentialStream* pStream)
{
    // A value that could not be delivered does not stop the reading: bytes left behind would put every later packet out
    // of step.
    HRESULT hrDelivery = S_OK;
    HRESULT hr = S_OK;
    std::uint32_t got = 0;
    do {
        hr = ReadPiece(pStream, &got);
        if (m_nReceiving > 0 && m_nReceived == m_nReceiving) {
            if (const HRESULT hrPacket = FinishReceiving(); FAILED(hrPacket))
                hrDelivery = hrPacket;
        }
        while (m_pHopper->HasFullFlexPacket()) {
            if (const HRESULT hrPacket = TakePacket(); FAILED(hrPacket))
                hrDelivery = hrPacket;
        }
        StartReceiving();
    } while (SUCCEEDED(hr) && got > 0);

    if (FAILED(hrDelivery))
        return hrDelivery;
    if (hr == kEndOfStream && (m_bSkippedBytes || m_nReceiving > 0 || m_pHopper->HasPartialPacket()))
        return kErrInvalidFileFormat;
    return hr;
}

HRESULT CMV_FlexPacketParser::ReadPiece(ISequentialStream* pStream, std::uint32_t* pGot)
{
    if (m_nReceiving == 0)
        return m_pHopper->FillFrom(pStream, kPieceSize, pGot);
    *pGot = 0;
    if (m_nReceived == m_received.size()) {
        const auto room = static_cast<std::int32_t>(std::min<std::size_t>(m_nReceiving, 2 * m_received.size()));
        const auto more = Target().GrowReceivedPacket(room);
        if (more.empty())
            return E_OUTOFMEMORY;
        m_received = more;
    }
    const auto wanted = std::min(kPieceSize, static_cast<std::uint32_t>(m_received.size()) - m_nReceived);
    const HRESULT hr = pStream->Read(&m_received[m_nReceived], wanted, pGot);
    m_nReceived += *pGot;
    return hr;
}

void CMV_FlexPacketParser::StartReceiving()
{
    const auto held = m_pHopper->Held();
    if (m_nReceiving > 0 || held.size() < sizeof(std::int32_t))
        return;
    const auto length = qz::LoadLE<std::int32_t>(held.data());
    if (!FDIsPacketLength(length) ||
        static_cast<std::uint32_t>(length) <= std::max<std::size_t>(kPieceSize, held.size()))
        return;
    // Without the memory, the hopper tries for it piece by piece.
    const auto room = Target().ReceivePacket(length, static_cast<std::int32_t>(2 * held.size() + kPieceSize));
    if (room.empty())
        return;
    std::ranges::copy(held, room.begin());
    m_received = room;
    m_nReceived = static_cast<std::uint32_t>(held.size());
    m_nReceiving = static_cast<std::uint32_t>(length);
    m_pHopper->Consume(held.size());
}

HRESULT CMV_FlexPacketParser::FinishReceiving()
{
    m_nReceiving = 0;
    m_received = {};
    if (SUCCEEDED(Target().TakeReceivedPacket()))
        return Deliver();
    m_bSkippedBytes = true;
    return S_FALSE;
}

HRESULT CMV_FlexPacketParser::TakePacket()
{
    const auto held = m_pHopper->Held();
    const auto length = qz::LoadLE<std::int32_t>(held.data());

    // Behind a length that no packet can have, the next four bytes may be a good one.
    const auto packet = held.first(FDIsPacketLength(length) ? static_cast<std::size_t>(length) : sizeof length);
    const HRESULT hr = Target().SetPacket(packet);
    m_pHopper->Consume(packet.size());
    if (SUCCEEDED(hr))
        return Deliver();
    m_bSkippedBytes = true;
    return hr == E_OUTOFMEMORY ? hr : S_FALSE;
}
