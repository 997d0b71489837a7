#pragma once

#include <cstddef>
#include <optional>

// UTF-8 as RFC 2279 defines it: any value up to 0x7FFFFFFF, surrogates included, in its shortest form of one to six
// bytes. Decoding anything else throws InvalidSequence; a larger wide unit is encoded as '?'.
//
// A null input counts as empty. The functions that write into a caller's buffer add no terminator, return the number
// of units written, and throw InvalidArgument if `out` is null or lies past `outEnd`. Those that return an array
// terminate it, and the caller releases it with delete[].
namespace qz::kel {

[[nodiscard]] wchar_t* Utf8ToWide(const unsigned char* text, std::size_t length);

/// Throws BufferOverflow, after writing what fits, if input is left over.
std::size_t Utf8ToWide(const unsigned char* begin, const unsigned char* end, wchar_t* out, const wchar_t* outEnd);

/// Decodes what fits, and advances `begin` past it.
std::size_t Utf8ToWideNoOverflow(const unsigned char*& begin, const unsigned char* end, wchar_t* out,
                                 const wchar_t* outEnd);

/// Decodes one character and returns the position after it. At the end of the input the character is 0.
const unsigned char* ConvertNextUtf8Character(const unsigned char* position, const unsigned char* end,
                                              wchar_t& character);

/// The number of characters in the range.
std::size_t GetUtf8StringLength(const unsigned char* begin, const unsigned char* end);

[[nodiscard]] unsigned char* WideToUtf8(const wchar_t* text);
[[nodiscard]] unsigned char* WideToUtf8(const wchar_t* begin, const wchar_t* end);

/// Throws BufferOverflow, after writing what fits, if input is left over.
std::size_t WideToUtf8(const wchar_t* begin, const wchar_t* end, unsigned char* out, const unsigned char* outEnd);

/// Encodes the whole characters that fit, and advances `begin` past them.
std::size_t WideToUtf8NoOverflow(const wchar_t*& begin, const wchar_t* end, unsigned char* out,
                                 const unsigned char* outEnd);

std::size_t GetUtf8EncodingBytes(const wchar_t* text) noexcept;
std::size_t GetUtf8EncodingBytes(const wchar_t* begin, const wchar_t* end) noexcept;

/// The size of the longest run of whole characters from `begin` whose encoding is at most `limit` bytes.
std::size_t GetUtf8EncodingBytesWithBufferLimit(const wchar_t* begin, const wchar_t* end, std::size_t limit) noexcept;

// The Unicode scalar values, those up to U+10FFFF but the surrogates, as RFC 3629 allows them. These never throw, and
// serve a text that must read back exactly as its bytes, such as a path.

bool IsUnicodeScalar(char32_t value) noexcept;

/// The scalar value whose shortest form begins at `position`, which lies before `end`, and steps over it; nothing, with
/// `position` as it was, if no such form begins there.
std::optional<char32_t> DecodeUtf8Scalar(const unsigned char*& position, const unsigned char* end) noexcept;

/// Writes the one to four bytes of a scalar value and gives the end of them.
unsigned char* EncodeUtf8Scalar(char32_t value, unsigned char* out) noexcept;

} // namespace qz::kel
