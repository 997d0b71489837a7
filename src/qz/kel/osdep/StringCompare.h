#pragma once

// Three-way comparisons of terminated texts (null is the empty text) and of ranges. The result is negative, 0 or
// positive as the first text orders before, with or after the second. If one range begins with the other, it is the
// difference of their lengths.
namespace qz::kel::osdep {

template <class C>
class CharacterAttributes;

// These ignore case as the current locale has it. Narrow bytes count as signed, and those above ASCII have no case.
int StringCaseCompare(const char* a, const char* b) noexcept;
int StringCaseCompare(const wchar_t* a, const wchar_t* b) noexcept;
int StringCaseCompare(const char* a, const char* aEnd, const char* b, const char* bEnd) noexcept;
int StringCaseCompare(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) noexcept;

// Here narrow bytes count as unsigned.
int StringExactCompare(const char* a, const char* b) noexcept;
int StringExactCompare(const wchar_t* a, const wchar_t* b) noexcept;
int StringExactCompare(const char* a, const char* aEnd, const char* b, const char* bEnd) noexcept;
int StringExactCompare(const wchar_t* a, const wchar_t* aEnd, const wchar_t* b, const wchar_t* bEnd) noexcept;

// These compare code points, and throw InvalidSequence if they meet malformed UTF-8 before a difference. Only ASCII
// letters have a case.
int Utf8StringExactCompare(const unsigned char* a, const unsigned char* b);
int Utf8StringExactCompare(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                           const unsigned char* bEnd);
int Utf8StringCaseInsensitiveCompare(const unsigned char* a, const unsigned char* b);
int Utf8StringCaseInsensitiveCompare(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                                     const unsigned char* bEnd);

/// `attributes` supplies the case mapping, and is needed only if `caseInsensitive`.
int Utf8StringCompareInternal(const unsigned char* a, const unsigned char* aEnd, const unsigned char* b,
                              const unsigned char* bEnd, bool caseInsensitive,
                              const CharacterAttributes<wchar_t>* attributes);

} // namespace qz::kel::osdep
