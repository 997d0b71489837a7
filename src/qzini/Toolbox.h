#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Text helpers of the INI library. White space and case are those of the current locale. Copies come from malloc and
// belong to the caller.

/// Gives -1, 0 or 1, without regard to case and to surrounding white space. Null sorts before every text.
int qzini_StrICmpWithoutSurrWhiteSpace(const char* a, const char* b);
/// The first character that is not white space, which may be the terminator. Null gives null.
const char* qzini_SkipWhiteSpace(const char* text);
/// Null gives 0.
int qzini_HasNonWhiteSpace(const char* text);

/// Null for a null text, and when memory runs out.
char* qzini_StrDup(const char* text);
/// Null when memory runs out.
char* qzini_StrDupWithoutSurrWhiteSpace(const char* text);
/// Copies as much as fits together with a terminator. Does nothing for a null source or a size of 0.
void qzini_StringCopyMax(char* destination, const char* source, std::size_t size);

/// Gives kIniOk or kIniWriteFailed. A null text writes nothing.
int qzini_WriteStringToFile(std::FILE* stream, const char* text);

/// Reads an optional sign and decimal digits of at most 4294967295, with nothing but white space around them. These
/// three give 1, or 0 with their outputs untouched.
int ConvertNumStrToUint(const char* text, std::uint64_t* magnitude, int* negative);
int qzini_StrToInt(const char* text, std::int32_t* value);
/// Refuses a minus sign, also before a zero.
int qzini_StrToUInt(const char* text, std::uint32_t* value);

namespace qzini {

bool IsSpace(char c);
std::string_view Trimmed(std::string_view text);

/// Whether the text begins and ends with a quote character of its own.
inline bool IsEnclosed(std::string_view text, char quote)
{
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

} // namespace qzini
