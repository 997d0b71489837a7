/*
 * Turns single stream calls, which may move fewer bytes than asked, into whole transfers. ReadUpTo
 * is the loop beneath ReadExactly and ReadIntoString, while the delimited read goes byte by byte
 * and falls back on ReadIntoString when the delimiter is empty. The reading functions append, so a
 * caller can pass the same buffer again and go on where it stopped.
 */
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <algorithm>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

namespace {

constexpr std::size_t kFirstPieceSize = 512;
constexpr std::size_t kLargestPieceSize = 100000;
constexpr std::int32_t kMaxTextLength = std::numeric_limits<std::int32_t>::max();

} // namespace

HRESULT ReadUpTo(ISequentialStream* pStream, std::uint32_t count, std::string& bytes)
{
    while (count > 0) {
        const std::size_t held = bytes.size();
        // A piece is as large as what is already held, within the limits: from empty it asks for
        // 512, 512, 1024, 2048 and so on up to 100000.
        const auto piece = static_cast<std::uint32_t>(std::clamp(held, kFirstPieceSize, kLargestPieceSize));
        const std::uint32_t asked = std::min(count, piece);
        std::uint32_t got = 0;
        bytes.resize(held + asked);
        const HRESULT hr = pStream->Read(&bytes[held], asked, &got);
        bytes.resize(held + got);
        if (FAILED(hr) || got == 0)
            return hr;
        count -= got;
    }
    return S_OK;
}

HRESULT ReadExactly(ISequentialStream* pStream, std::uint32_t count, std::string& bytes)
{
    const std::size_t expected = bytes.size() + count;
    // The end of the stream is let through here, since the last bytes may arrive together with it;
    // the length decides.
    if (const HRESULT hr = ReadUpTo(pStream, count, bytes); IsStreamError(hr))
        return hr;
    return bytes.size() == expected ? S_OK : kErrInvalidFileFormat;
}

HRESULT ReadIntoString(ISequentialStream* pStream, CQZStr* pText)
{
    std::string text(pText->View());
    const HRESULT hr = ReadUpTo(pStream, static_cast<std::uint32_t>(kMaxTextLength - pText->GetLength()), text);
    if (std::ssize(text) == kMaxTextLength)
        return E_OUTOFMEMORY;
    *pText = CQZStr(std::move(text));
    return hr;
}

HRESULT ReadIntoDelimitedString(ISequentialStream* pStream, const CQZStr& delimiter, CQZStr* pText)
{
    if (delimiter.IsEmpty()) {
        const HRESULT hr = ReadIntoString(pStream, pText);
        return FAILED(hr) ? hr : S_FALSE;
    }

    // Reads single bytes, because one taken from behind the delimiter could not be put back. Text
    // kept from an earlier call counts too, so a delimiter split between two calls is still found.
    while (pText->GetLength() < kMaxTextLength) {
        char ch = 0;
        std::uint32_t got = 0;
        const HRESULT hr = pStream->Read(&ch, 1, &got);
        if (got == 0 || IsStreamError(hr))
            return FAILED(hr) ? hr : S_FALSE;
        *pText += ch;
        if (pText->View().ends_with(delimiter.View())) {
            pText->TrimRight(delimiter.GetLength());
            return S_OK;
        }
    }
    return E_OUTOFMEMORY;
}

HRESULT WriteAll(ISequentialStream* pStream, std::string_view bytes)
{
    if (bytes.empty())
        return S_OK;
    std::uint32_t written = 0;
    const HRESULT hr = pStream->Write(bytes.data(), boost::numeric_cast<std::uint32_t>(bytes.size()), &written);
    return FAILED(hr) || written == bytes.size() ? hr : E_FAIL;
}
