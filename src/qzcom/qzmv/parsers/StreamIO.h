#pragma once

#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/Interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reading and writing more than one call of a stream promises. Memory follows the bytes that arrive, whatever count was
// asked for, and text beyond the length of the longest string is E_OUTOFMEMORY.

/// Whether a stream's result is a failure other than its end.
constexpr bool IsStreamError(HRESULT hr) noexcept
{
    return FAILED(hr) && hr != kEndOfStream;
}

/// Appends up to this many bytes, fewer if the stream ends, fails or has no more for now. Gives its last result.
HRESULT ReadUpTo(ISequentialStream* pStream, std::uint32_t count, std::string& bytes);

/// Appends exactly this many bytes. A stream that has fewer is kErrInvalidFileFormat.
HRESULT ReadExactly(ISequentialStream* pStream, std::uint32_t count, std::string& bytes);

/// Appends all that the stream has, and gives its last result.
HRESULT ReadIntoString(ISequentialStream* pStream, CQZStr* pText);

/// Appends until the text ends in the delimiter, which is cut off, and reads nothing beyond it. Gives S_OK then,
/// S_FALSE if the stream has no more for now, or its failure. An empty delimiter is never found.
HRESULT ReadIntoDelimitedString(ISequentialStream* pStream, const CQZStr& delimiter, CQZStr* pText);

/// Hands the bytes over in one write, or in none if there are none. E_FAIL when the stream takes fewer.
HRESULT WriteAll(ISequentialStream* pStream, std::string_view bytes);
