#include "common/ScopeExit.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "qzcom/qzmv/socket/UrlOptions.h"

#include <array>
#include <span>

// The socket's side of a byte stream: choosing a parser, and handing it the bytes.

namespace {

struct ParserEntry {
    std::string_view key;
    QZClassNumber parser;
};

/// By the type of a URL, or by MIME type.
constexpr ParserEntry s_ParserMap[] = {
    {"mvl", kClassLinkParser},    {"mvd", kClassMVDParser},       {"html", kClassRawTextParser},
    {"htm", kClassRawTextParser}, {"text", kClassRawTextParser},  {"text/html", kClassRawTextParser},
    {"txt", kClassTabTextParser}, {"ttext", kClassTabTextParser}, {"flexpacket", kClassFlexPacketParser},
};

constexpr std::uint32_t kMagicLength = 4;
constexpr ParserEntry kParsersByMagic[] = {{"RIFF", kClassRIFFParser}, {"1XLF", kClassMVDParser}};

QZClassNumber Find(std::span<const ParserEntry> entries, std::string_view key)
{
    for (const ParserEntry& entry : entries) {
        if (entry.key == key)
            return entry.parser;
    }
    return kClassNone;
}

/// Looks at the first bytes. If they say nothing, the MIME type decides.
HRESULT Sniff(IPeekSequentialStream& stream, QZClassNumber byMimeType, QZClassNumber& parser)
{
    std::array<char, kMagicLength> magic{};
    std::uint32_t count = 0;
    const HRESULT hr = stream.Peek(magic.data(), kMagicLength, &count);
    if (SUCCEEDED(hr) && count == kMagicLength) {
        const QZClassNumber byMagic = Find(kParsersByMagic, {magic.data(), magic.size()});
        parser = byMagic != kClassNone ? byMagic : byMimeType;
    }
    return hr;
}

} // namespace

HRESULT CMarvane::ParsePiece(const SocketCall& call, ISequentialStream* pStream, QZMVStreamStatus status)
{
    const bool bNewStream = status & kStreamNew;
    CQZComPtr<IMarvaneParser> pParser;
    {
        const Lock lock(m_mutex);
        if (!IsCurrent(call))
            return E_FAIL;
        pParser = bNewStream ? std::exchange(m_spParser, nullptr) : m_spParser;
    }

    CQZComPtr<IPeekSequentialStream> pPeekStream;
    if (bNewStream) {
        if (const auto pPrevious = std::move(pParser))
            pPrevious->Disconnect();
        if (const HRESULT hr = QZCoCreateObject(kClassPeekStream, pPeekStream); FAILED(hr))
            return hr;
        pPeekStream->Connect(pStream);
        pStream = pPeekStream.Get();
        if (const HRESULT hr = PickParser(call, pPeekStream.Get(), pParser); hr == E_OUTOFMEMORY)
            return hr;
    }
    if (!pParser)
        return E_FAIL;
    // The call holds the socket, so the values that the parser delivers meanwhile need not.
    const CMarvane* const pOuter = std::exchange(gm_pParsing, this);
    const qz::ScopeExit restore([&] { gm_pParsing = pOuter; });
    return pParser->Read(pStream);
}

HRESULT CMarvane::EncodeValue(const SocketCall& call, ISequentialStream* pStream, const IFlexData* pValue)
{
    CQZComPtr<IMarvaneParser> pParser;
    if (const Lock lock(m_mutex); IsCurrent(call))
        pParser = m_spParser;
    const HRESULT hr = pParser ? S_OK : PickParser(call, nullptr, pParser);
    return FAILED(hr) ? hr : pParser->Write(pStream, pValue);
}

HRESULT CMarvane::PickParser(const SocketCall& call, IPeekSequentialStream* pStream, CQZComPtr<IMarvaneParser>& pParser)
{
    Lock lock(m_mutex);
    if (!IsCurrent(call) || !m_spClient)
        return E_FAIL;
    const CQZComPtr<IMarvaneProtocolClient> pClient = m_spClient;
    const KRMVAccessModes mode = m_lAccessMode;
    QZClassNumber parserClass = Find(s_ParserMap, m_url.m_strType.View());
    const QZClassNumber byMimeType = Find(s_ParserMap, m_strMimeType.View());
    const bool bSniff = parserClass == kClassNone && pStream && !m_url.m_bTypeForced;
    CQZStr delimiter;
    const bool bDelimited = IsMultiValueTextStream(m_url, &delimiter);
    lock.unlock();

    CQZComPtr<IMarvaneParser> pNew;
    HRESULT hr = bSniff ? Sniff(*pStream, byMimeType, parserClass) : S_OK;
    if (SUCCEEDED(hr))
        hr = QZCoCreateObject(parserClass, pNew);
    if (SUCCEEDED(hr) && bDelimited)
        hr = pNew->SetDelimiter(&delimiter);
    if (SUCCEEDED(hr))
        hr = pNew->Connect(pClient.Get(), nullptr, mode);

    if (hr == kEndOfStream || hr == E_OUTOFMEMORY)
        return hr;
    if (FAILED(hr)) {
        Report(call, krmvConnectionError, kErrUnknownDataFormat, kMsgUnknownDataFormat);
        return kErrUnknownDataFormat;
    }

    lock.lock();
    if (!IsCurrent(call))
        return E_FAIL;
    // A write must not replace the parser of a stream that has begun on another thread meanwhile.
    if (pStream || !m_spParser)
        m_spParser = pNew;
    pParser = std::move(pNew);
    return S_OK;
}
