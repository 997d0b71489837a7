#include "qzini/Toolbox.h"

#include "qzini/Result.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <compare>
#include <cstring>
#include <utility>

namespace qzini {

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c));
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace qzini

int qzini_StrICmpWithoutSurrWhiteSpace(const char* a, const char* b)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    const std::string_view left = qzini::Trimmed(a);
    const std::string_view right = qzini::Trimmed(b);
    const auto order = std::lexicographical_compare_three_way(
        left.begin(), left.end(), right.begin(), right.end(),
        [](unsigned char x, unsigned char y) { return std::toupper(x) <=> std::toupper(y); });
    return std::is_gt(order) - std::is_lt(order);
}

const char* qzini_SkipWhiteSpace(const char* text)
{
    while (text && qzini::IsSpace(*text))
        ++text;
    return text;
}

int qzini_HasNonWhiteSpace(const char* text)
{
    return text && *qzini_SkipWhiteSpace(text) != '\0';
}

char* qzini_StrDup(const char* text)
{
    return text ? strdup(text) : nullptr;
}

char* qzini_StrDupWithoutSurrWhiteSpace(const char* text)
{
    const std::string_view trimmed = qzini::Trimmed(text);
    return strndup(trimmed.data(), trimmed.size());
}

void qzini_StringCopyMax(char* destination, const char* source, std::size_t size)
{
    if (source && size > 0)
        *std::copy_n(source, strnlen(source, size - 1), destination) = '\0';
}

int qzini_WriteStringToFile(std::FILE* stream, const char* text)
{
    return text && std::fputs(text, stream) == EOF ? kIniWriteFailed : kIniOk;
}

int ConvertNumStrToUint(const char* text, std::uint64_t* magnitude, int* negative)
{
    std::string_view digits = qzini::Trimmed(text);
    const bool minus = digits.starts_with('-');
    if (minus || digits.starts_with('+'))
        digits.remove_prefix(1);

    std::uint32_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc() || stop != end)
        return 0;
    *magnitude = number;
    *negative = minus;
    return 1;
}

int qzini_StrToInt(const char* text, std::int32_t* value)
{
    std::uint64_t magnitude = 0;
    int negative = 0;
    if (!ConvertNumStrToUint(text, &magnitude, &negative))
        return 0;
    const auto number = static_cast<std::int64_t>(magnitude) * (negative ? -1 : 1);
    if (!std::in_range<std::int32_t>(number))
        return 0;
    *value = static_cast<std::int32_t>(number);
    return 1;
}

int qzini_StrToUInt(const char* text, std::uint32_t* value)
{
    std::uint64_t magnitude = 0;
    int negative = 0;
    if (!ConvertNumStrToUint(text, &magnitude, &negative) || negative)
        return 0;
    *value = static_cast<std::uint32_t>(magnitude);
    return 1;
}
