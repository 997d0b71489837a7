#include "common/Bytes.h"
#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t kFileHeaderSize = 12;
constexpr std::uint32_t kChunkIdSize = 4;
constexpr std::uint32_t kChunkHeaderSize = 8;
constexpr std::uint16_t kFormatPCM = 1;
constexpr std::uint16_t kMaxChannels = 256;

/// The start of a "fmt " chunk.
struct WaveFormat {
    std::uint16_t tag;
    std::uint16_t channels;
    std::int32_t sampleRate;
    std::uint32_t bytesPerSecond;
    std::uint16_t bytesPerFrame;
    std::uint16_t bitsPerSample;

    bool IsSupported() const
    {
        return tag == kFormatPCM && (bitsPerSample == 8 || bitsPerSample == 16) && channels >= 1 &&
               channels <= kMaxChannels;
    }
};
static_assert(sizeof(WaveFormat) == 16);

struct Chunk {
    std::string id;
    std::string body;
};

/// Replaces a chunk by the one that follows it.
HRESULT ReadNextChunk(ISequentialStream* pStream, Chunk& chunk)
{
    std::string header;
    HRESULT hr = ReadExactly(pStream, kChunkHeaderSize, header);
    // Not every writer pads a chunk of odd size, but no id begins with a zero.
    if (SUCCEEDED(hr) && chunk.body.size() % 2 != 0 && header.front() == '\0')
        hr = ReadExactly(pStream, 1, header.erase(0, 1));
    if (FAILED(hr))
        return hr;

    const auto size = qz::LoadLE<std::uint32_t>(&header[kChunkIdSize]);
    if (size > std::numeric_limits<std::int32_t>::max())
        return kErrInvalidFileFormat;
    chunk = {header.substr(0, kChunkIdSize), {}};
    return ReadExactly(pStream, size, chunk.body);
}

/// The samples stay in the order of the file, and a frame that is not whole is left out.
HRESULT SetSamples(CKRFlex& value, const WaveFormat& format, std::string_view data)
{
    const auto byteCount = static_cast<std::int32_t>(data.size());
    const bool bWide = format.bitsPerSample == 16;
    const std::int32_t samples = bWide ? byteCount / 2 : byteCount;
    const FLEXTYPE type = bWide ? kFD_I2 : kFD_UI1;
    if (format.channels == 1)
        return value.SetScalarArray(type, 1, &samples, byteCount, data.data(), 0, 0);

    const std::int32_t dims[] = {format.channels, samples / format.channels};
    return value.SetScalarArray(type, 2, dims, byteCount, data.data(), 0, 0);
}

} // namespace

/// PCM WAV files, as an array of samples with the attribute "SampleRate". Read only.
class CMV_RIFFParser : public CMV_DataParserCommon {
public:
    HRESULT Read(ISequentialStream* pStream) override;
};

CQZComClassFactory g_CMV_RIFFParserClassFactory(CQZComCreator<CQZComObject<CMV_RIFFParser>>::_CreateInstance,
                                                kClassRIFFParser);

HRESULT CMV_RIFFParser::Read(ISequentialStream* pStream)
{
    std::string fileHeader;
    HRESULT hr = ReadExactly(pStream, kFileHeaderSize, fileHeader);

    std::optional<WaveFormat> format;
    Chunk chunk;
    while (SUCCEEDED(hr) && chunk.id != "data") {
        if (chunk.id == "fmt ") {
            if (chunk.body.size() < sizeof(WaveFormat))
                return kErrInvalidFileFormat;
            format = qz::LoadLE<WaveFormat>(chunk.body.data());
        }
        hr = ReadNextChunk(pStream, chunk);
    }
    if (FAILED(hr))
        return hr;
    if (!format || !format->IsSupported())
        return kErrInvalidFileFormat;

    hr = SetSamples(Target(), *format, chunk.body);
    if (SUCCEEDED(hr))
        hr = DeliverWith("SampleRate", format->sampleRate);
    // Whatever chunks follow the samples are not another value.
    return FAILED(hr) ? hr : kEndOfStream;
}
