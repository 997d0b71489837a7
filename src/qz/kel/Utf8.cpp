#include "qz/kel/Utf8.h"

#include "common/Surrogates.h"
#include "qz/kel/exception/PlainExceptions.h"

#include <bit>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <memory>
#include <optional>

namespace qz::kel {
namespace {

constexpr std::uint32_t kLargestValue = 0x7FFFFFFF;
constexpr int kLongestSequence = 6;

constexpr int kContinuationBits = 6;
constexpr unsigned kContinuationMask = 0x3F;
constexpr unsigned kContinuationMark = 0x80;

std::uint32_t EncodableValue(wchar_t character) noexcept
{
    const auto value = static_cast<std::uint32_t>(character);
    return value <= kLargestValue ? value : '?';
}

/// A sequence of n > 1 bytes carries 5n + 1 bits.
int EncodedLength(std::uint32_t value) noexcept
{
    return value < kContinuationMark ? 1 : (static_cast<int>(std::bit_width(value)) + 3) / 5;
}

void Encode(std::uint32_t value, int length, unsigned char* out) noexcept
{
    for (int i = length - 1; i > 0; --i, value >>= kContinuationBits)
        out[i] = static_cast<unsigned char>(kContinuationMark | (value & kContinuationMask));
    const unsigned leadingOnes = length == 1 ? 0 : 0xFF00u >> length;
    out[0] = static_cast<unsigned char>(leadingOnes | value);
}

/// The value whose shortest form of up to kLongestSequence bytes begins at `position`, which lies before `end`, and
/// steps over it; nothing, with `position` as it was, if there is no such form.
std::optional<std::uint32_t> DecodeValue(const unsigned char*& position, const unsigned char* end) noexcept
{
    const int length = std::countl_one(*position);
    if (length == 0)
        return *position++;
    if (length == 1 || length > kLongestSequence || length > end - position)
        return std::nullopt;

    std::uint32_t value = *position & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if ((position[i] & ~kContinuationMask) != kContinuationMark)
            return std::nullopt;
        value = value << kContinuationBits | (position[i] & kContinuationMask);
    }
    if (EncodedLength(value) != length)
        return std::nullopt;
    position += length;
    return value;
}

/// Decodes the character at `position`, which lies before `end`, and steps over it.
wchar_t Decode(const unsigned char*& position, const unsigned char* end)
{
    const auto value = DecodeValue(position, end);
    if (!value)
        Throw(exception::InvalidSequence());
    return static_cast<wchar_t>(*value);
}

template <class Unit>
void CheckOutput(const Unit* out, const Unit* outEnd)
{
    if (!out || out > outEnd)
        Throw(exception::InvalidArgument());
}

const wchar_t* EndOf(const wchar_t* text) noexcept
{
    return text ? text + std::wcslen(text) : nullptr;
}

} // namespace

wchar_t* Utf8ToWide(const unsigned char* text, std::size_t length)
{
    const unsigned char* end = text ? text + length : nullptr;
    const std::size_t count = GetUtf8StringLength(text, end);
    auto result = std::make_unique<wchar_t[]>(count + 1);
    Utf8ToWide(text, end, result.get(), result.get() + count);
    return result.release();
}

std::size_t Utf8ToWide(const unsigned char* begin, const unsigned char* end, wchar_t* out, const wchar_t* outEnd)
{
    const std::size_t written = Utf8ToWideNoOverflow(begin, end, out, outEnd);
    if (begin != end)
        Throw(exception::BufferOverflow());
    return written;
}

std::size_t Utf8ToWideNoOverflow(const unsigned char*& begin, const unsigned char* end, wchar_t* out,
                                 const wchar_t* outEnd)
{
    CheckOutput(out, outEnd);
    wchar_t* next = out;
    while (begin && begin < end && next < outEnd)
        *next++ = Decode(begin, end);
    return static_cast<std::size_t>(next - out);
}

const unsigned char* ConvertNextUtf8Character(const unsigned char* position, const unsigned char* end,
                                              wchar_t& character)
{
    character = position && position < end ? Decode(position, end) : 0;
    return position;
}

std::size_t GetUtf8StringLength(const unsigned char* begin, const unsigned char* end)
{
    std::size_t count = 0;
    for (; begin && begin < end; ++count)
        Decode(begin, end);
    return count;
}

unsigned char* WideToUtf8(const wchar_t* text)
{
    return WideToUtf8(text, EndOf(text));
}

unsigned char* WideToUtf8(const wchar_t* begin, const wchar_t* end)
{
    const std::size_t size = GetUtf8EncodingBytes(begin, end);
    auto result = std::make_unique<unsigned char[]>(size + 1);
    WideToUtf8NoOverflow(begin, end, result.get(), result.get() + size);
    return result.release();
}

std::size_t WideToUtf8(const wchar_t* begin, const wchar_t* end, unsigned char* out, const unsigned char* outEnd)
{
    const std::size_t written = WideToUtf8NoOverflow(begin, end, out, outEnd);
    if (begin != end)
        Throw(exception::BufferOverflow());
    return written;
}

std::size_t WideToUtf8NoOverflow(const wchar_t*& begin, const wchar_t* end, unsigned char* out,
                                 const unsigned char* outEnd)
{
    CheckOutput(out, outEnd);
    unsigned char* next = out;
    for (; begin && begin < end; ++begin) {
        const std::uint32_t value = EncodableValue(*begin);
        const int length = EncodedLength(value);
        if (length > outEnd - next)
            break;
        Encode(value, length, next);
        next += length;
    }
    return static_cast<std::size_t>(next - out);
}

std::size_t GetUtf8EncodingBytes(const wchar_t* text) noexcept
{
    return GetUtf8EncodingBytes(text, EndOf(text));
}

std::size_t GetUtf8EncodingBytes(const wchar_t* begin, const wchar_t* end) noexcept
{
    return GetUtf8EncodingBytesWithBufferLimit(begin, end, std::numeric_limits<std::size_t>::max());
}

std::size_t GetUtf8EncodingBytesWithBufferLimit(const wchar_t* begin, const wchar_t* end, std::size_t limit) noexcept
{
    std::size_t size = 0;
    for (; begin && begin < end; ++begin) {
        const auto length = static_cast<std::size_t>(EncodedLength(EncodableValue(*begin)));
        if (length > limit - size)
            break;
        size += length;
    }
    return size;
}

bool IsUnicodeScalar(char32_t value) noexcept
{
    return utf16::IsSingle(value) || utf16::NeedsPair(value);
}

std::optional<char32_t> DecodeUtf8Scalar(const unsigned char*& position, const unsigned char* end) noexcept
{
    const unsigned char* const start = position;
    const auto value = DecodeValue(position, end);
    if (value && IsUnicodeScalar(*value))
        return *value;
    position = start;
    return std::nullopt;
}

unsigned char* EncodeUtf8Scalar(char32_t value, unsigned char* out) noexcept
{
    const int length = EncodedLength(value);
    Encode(value, length, out);
    return out + length;
}

} // namespace qz::kel
