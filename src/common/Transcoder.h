#pragma once

#include "common/Bytes.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <iconv.h>

namespace qz {

/// One of the platform's converters between two code sets. One thread uses it at a time.
class Transcoder {
public:
    Transcoder(const char* fromCode, const char* toCode) noexcept : m_converter(iconv_open(toCode, fromCode)) {}

    ~Transcoder()
    {
        if (*this)
            iconv_close(m_converter);
    }

    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    /// False if the converter could not be opened; errno then says why.
    explicit operator bool() const noexcept { return reinterpret_cast<std::intptr_t>(m_converter) != -1; }

    /// Converts until the input or the room ends, and gives the end of the output. A unit that cannot be converted, or
    /// whose result does not fit the room that is left, becomes '?'.
    template <class From, class To>
    To* Convert(const From* in, const From* inEnd, To* out, To* outEnd) noexcept
    {
        return Convert(in, inEnd, out, outEnd, [](const From*& unit, To*& result) noexcept {
            StoreLE<To>(result++, '?');
            ++unit;
            return true;
        });
    }

    /// The same, but `standIn(in, out)` takes the place of the converter where it fails, with room for one unit at
    /// least: it moves both cursors past what it reads and writes, or gives false to end the conversion there.
    template <class From, class To, class StandIn>
    To* Convert(const From* in, const From* inEnd, To* out, To* outEnd, StandIn standIn) noexcept
    {
        // The C library reads thousands of units ahead and throws that work away at every failure. A text full of
        // failures would take a thousand times too long, so after each one the input is offered in small pieces.
        constexpr std::ptrdiff_t kFirstPiece = 8;

        std::ptrdiff_t piece = inEnd - in;
        while (in < inEnd && out < outEnd) {
            const bool last = piece >= inEnd - in;
            const int error = ConvertPiece(in, last ? inEnd : in + piece, out, outEnd);
            const bool cutByPiece = error == EINVAL && !last;
            if (error == 0 || cutByPiece) {
                piece *= 2;
            } else if (in < inEnd && out < outEnd) {
                if (!standIn(in, out))
                    break;
                piece = kFirstPiece;
            }
        }
        return out;
    }

    /// Writes what the converter holds back in case more input follows, as far as it fits, and gives the end of the
    /// output. The converter is then as it was when opened.
    template <class To>
    To* Flush(To* out, To* outEnd) noexcept
    {
        auto* output = reinterpret_cast<char*>(out);
        auto outLeft = static_cast<std::size_t>(outEnd - out) * sizeof(To);
        if (iconv(m_converter, nullptr, nullptr, &output, &outLeft) == static_cast<std::size_t>(-1))
            iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
        return reinterpret_cast<To*>(output);
    }

private:
    /// Moves both cursors as far as it gets, and gives 0 or the reason why it stopped short.
    template <class From, class To>
    int ConvertPiece(const From*& in, const From* inEnd, To*& out, To* outEnd) noexcept
    {
        auto* input = reinterpret_cast<char*>(const_cast<From*>(in));
        auto* output = reinterpret_cast<char*>(out);
        auto inLeft = static_cast<std::size_t>(inEnd - in) * sizeof(From);
        auto outLeft = static_cast<std::size_t>(outEnd - out) * sizeof(To);
        const bool failed = iconv(m_converter, &input, &inLeft, &output, &outLeft) == static_cast<std::size_t>(-1);
        in = reinterpret_cast<const From*>(input);
        out = reinterpret_cast<To*>(output);
        return failed ? errno : 0;
    }

    iconv_t m_converter;
};

} // namespace qz
