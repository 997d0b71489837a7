#include "common/Bytes.h"
#include "qzcom/qzcore/Trace.h"
#include "qzcom/qzmv/parsers/DataHopper.h"
#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

/// Flex packets back to back. One Read takes all that the stream has, delivers each packet that is then complete, and
/// keeps the rest for the next. A bad packet is skipped, and spoils the result only where the stream ends.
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

    HRESULT TakePacket();

    CQZComPtr<CDataHopper> m_pHopper;
    bool m_bSkippedBytes = false;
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
        hr = m_pHopper->FillFrom(pStream, kPieceSize, &got);
        while (m_pHopper->HasFullFlexPacket()) {
            if (const HRESULT hrPacket = TakePacket(); FAILED(hrPacket))
                hrDelivery = hrPacket;
        }
    } while (SUCCEEDED(hr) && got > 0);

    if (FAILED(hrDelivery))
        return hrDelivery;
    if (hr == kEndOfStream && (m_bSkippedBytes || m_pHopper->HasPartialPacket()))
        return kErrInvalidFileFormat;
    return hr;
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
