#pragma once

#include "halvex/hvstatic/Calendar.h"
#include "qz/kel/StringBase.h"

#include <cstddef>
#include <cstdint>

// Numbers, durations, dates and times as text, in 77 numbered display formats, and back. A duration is a number of
// days; a date and time is a day value, as Calendar.h describes it. Any thread may call these.

/// The format that stands in for every unknown number: printf's "%G".
inline constexpr unsigned kFormatGeneral = 0;
inline constexpr unsigned kFormatCount = 77;

/// Writes as snprintf does: at most `size` bytes, terminated, and returns the length of the whole text. Returns 0 if
/// there is no buffer. A value that the format cannot show comes out as asterisks.
int NumberToText0(double value, unsigned format, char* buffer, std::size_t size) noexcept;

/// Returns the length of the text, which is never cut.
int NumberToText(double value, int format, qz::kel::WideString& text);

/// NumberToText0 of a time in nanoseconds.
int TimeToText(std::int64_t nanoseconds, int format, char* buffer, unsigned size) noexcept;
/// The same as wide text, cut to 31 characters.
void TimeToText(std::int64_t nanoseconds, int format, wchar_t* buffer, unsigned size) noexcept;

/// Finds a format by its exact name.
bool IsFormat0(const char* name, short* format) noexcept;
/// Copies a format's name, cut to the buffer and terminated.
void GetFormatText0(unsigned format, char* buffer, std::size_t size) noexcept;

// The readers take the whole text or nothing: they return false, and leave the output alone, for anything else and for
// a null or empty text. An exponent or a field of a date or a time of day above 65535 throws OutOfRange.

/// Reads a number, else a duration, else a date whose fields are in the order of `format`.
bool TextToNumber0(const char* text, double* value, int format);

/// Reads "on", "no", "true" and their like, in any case.
bool IsLogicalText(const char* text, bool& value) noexcept;
bool IsLogicalText(const wchar_t* text, bool& value) noexcept;

/// Reads a decimal number with optional sign, fraction and exponent, or "0x" and hexadecimal digits.
bool IsNumericText(const char* text, double& value);
bool IsNumericText(const wchar_t* text, double& value);

/// Reads a duration, [[[d:]h:]m:]s[.f], else a date, m/d[/y] or y-m-d, with an optional time of day, h:m[:s[.f]].
bool IsTimeText(const char* text, double& days);
bool IsTimeText(const wchar_t* text, double& days);

/// The same, cut to whole seconds. Returns false if the result does not fit.
bool IsTimeText(const char* text, std::int64_t& nanoseconds);
bool IsTimeText(const wchar_t* text, std::int64_t& nanoseconds);
