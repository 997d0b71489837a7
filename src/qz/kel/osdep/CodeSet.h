#pragma once

#include <cstddef>

// Conversion between wide text and a narrow code set, named as iconv names it. A unit that cannot be converted becomes
// '?'; a code set that the platform does not know throws InvalidLocale. Any thread may call these.
//
// The functions that hand out an array terminate it, and the caller releases it with delete[]; `outEnd` is then the
// position of the terminator. The NoAlloc forms write what fits between `out` and `outEnd`, without a terminator, move
// `outEnd` to the end of it and return its length.
namespace qz::kel::osdep {

/// The character set of the locale that is current at the time of the call.
inline constexpr char kLocaleCodeSet[] = "";
/// The system encoding, which on this platform is the locale's character set too.
inline constexpr char kCarbonCodeSet[] = "carbon";
inline constexpr char kAsciiCodeSet[] = "US-ASCII";

void AnsiToWide(const char* begin, const char* end, const char* codeSet, wchar_t*& out, wchar_t*& outEnd);
[[nodiscard]] wchar_t* AnsiToWide(const char* begin, const char* end, const char* codeSet);
/// Converts up to the first zero byte, but at most `maxLength` bytes.
[[nodiscard]] wchar_t* AnsiToWide(const char* text, int maxLength, const char* codeSet);
std::size_t AnsiToWideNoAlloc(const char* begin, const char* end, const char* codeSet, wchar_t* out, wchar_t*& outEnd);
/// The most wide units that the range can turn into.
std::size_t GetAnsiToWideRequiredBufferLength(const char* begin, const char* end, const char* codeSet) noexcept;

void WideToAnsi(const wchar_t* begin, const wchar_t* end, const char* codeSet, char*& out, char*& outEnd);
[[nodiscard]] char* WideToAnsi(const wchar_t* begin, const wchar_t* end, const char* codeSet);
/// A null text counts as empty.
[[nodiscard]] char* WideToAnsi(const wchar_t* text, const char* codeSet);
std::size_t WideToAnsiNoAlloc(const wchar_t* begin, const wchar_t* end, const char* codeSet, char* out, char*& outEnd);
/// The most bytes that the range can turn into.
std::size_t GetWideToAnsiRequiredBufferLength(const wchar_t* begin, const wchar_t* end, const char* codeSet) noexcept;

// The NoAlloc forms for the system encoding.
std::ptrdiff_t CarbonAnsiToWide(const char* begin, const char* end, wchar_t* out, wchar_t*& outEnd);
std::ptrdiff_t CarbonWideToAnsi(const wchar_t* begin, const wchar_t* end, char* out, char*& outEnd);
std::size_t GetCarbonWideToAnsiRequiredBufferLength(const wchar_t* begin, const wchar_t* end) noexcept;

// These change nothing and return false: a unit that cannot be converted never throws.
bool MakeAnsiToWideThrow(bool shouldThrow) noexcept;
bool MakeWideToAnsiThrow(bool shouldThrow) noexcept;

} // namespace qz::kel::osdep
