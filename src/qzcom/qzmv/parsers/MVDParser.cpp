#include "common/Bytes.h"
#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <array>
#include <string>

namespace {

constexpr std::string_view kMagic = "1XLF";

constexpr std::int32_t kFlexFileHeaderElts = 8;
/// Two version numbers, and a line end that shows whether the file was ever copied as text. The rest is reserved.
constexpr std::array<std::int32_t, kFlexFileHeaderElts> kFlexFileHeader = {1, 1, 0x0D0A0000};
constexpr std::size_t kCheckedHeaderElts = 3;

/// Reads one packet without believing its length before the bytes are there.
HRESULT ReadPacket(ISequentialStream* pStream, CKRFlex& value)
{
    constexpr std::uint32_t kLengthSize = sizeof(std::int32_t);
    std::string packet;
    if (const HRESULT hr = ReadExactly(pStream, kLengthSize, packet); FAILED(hr))
        return hr;
    const auto length = qz::LoadLE<std::int32_t>(packet.data());
    if (!FDIsPacketLength(length))
        return E_FAIL;
    if (const HRESULT hr = ReadExactly(pStream, static_cast<std::uint32_t>(length) - kLengthSize, packet); FAILED(hr))
        return hr;
    return value.SetPacket({reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()});
}

HRESULT ReadMagic(ISequentialStream* pStream)
{
    std::string magic;
    const HRESULT hr = ReadUpTo(pStream, kMagic.size(), magic);
    // A file to which nothing was ever written holds no value, and is not damaged either.
    if (IsStreamError(hr) || (hr == kEndOfStream && magic.empty()))
        return hr;
    return magic == kMagic ? S_OK : kErrUnknownDataFormat;
}

HRESULT ReadHeader(ISequentialStream* pStream)
{
    CKRFlex header;
    CQZComPtr<IFlexDataItr> pElement;
    HRESULT hr = ReadPacket(pStream, header);
    if (SUCCEEDED(hr))
        hr = header.GetFlexDataItr(pElement.Out());

    for (std::size_t i = 0; i < kCheckedHeaderElts && SUCCEEDED(hr); ++i) {
        std::int32_t number = 0;
        hr = i > 0 ? pElement->Next(1) : S_OK;
        if (SUCCEEDED(hr))
            hr = pElement->GetI32(&number);
        if (SUCCEEDED(hr) && number != kFlexFileHeader[i])
            hr = E_FAIL;
    }
    return hr;
}

} // namespace

/// The library's own data file: a magic word, a header packet and the value's packet. It reports its own failures.
class CMV_MVDParser : public CMV_DataParserCommon {
public:
    HRESULT Read(ISequentialStream* pStream) override;
    HRESULT Write(ISequentialStream* pStream, const IFlexData* pValue) override;
};

CQZComClassFactory g_CMV_MVDParserClassFactory(CQZComCreator<CQZComObject<CMV_MVDParser>>::_CreateInstance,
                                               kClassMVDParser);

HRESULT CMV_MVDParser::Read(ISequentialStream* pStream)
{
    HRESULT hr = ReadMagic(pStream);
    if (SUCCEEDED(hr))
        hr = ReadHeader(pStream);
    if (SUCCEEDED(hr))
        hr = ReadPacket(pStream, Target());
    if (IsStreamError(hr))
        ProtocolSetStatus(krmvConnectionError, hr, kMsgParseError);
    return FAILED(hr) ? hr : Deliver();
}

HRESULT CMV_MVDParser::Write(ISequentialStream* pStream, const IFlexData* pValue)
{
    CKRFlex header;
    HRESULT hr =
        header.SetScalarArray(kFD_I4, 1, &kFlexFileHeaderElts, sizeof kFlexFileHeader, kFlexFileHeader.data(), 0, 0);
    if (SUCCEEDED(hr))
        hr = WriteAll(pStream, kMagic);
    if (SUCCEEDED(hr))
        hr = header.Write(pStream);
    return FAILED(hr) ? hr : pValue->Write(pStream);
}
