#include "qzini/Escapes.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace qzini {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

/// The byte that two hexadecimal digits at the start of the text stand for.
std::optional<char> LeadingHexByte(std::string_view text)
{
    unsigned char byte = 0;
    if (text.size() < 2 || std::from_chars(text.data(), text.data() + 2, byte, 16).ptr != text.data() + 2)
        return std::nullopt;
    return static_cast<char>(byte);
}

} // namespace

std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t')
            escaped += "\\t";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '"' || c == '\\')
            escaped += {'\\', c};
        else if (std::iscntrl(byte))
            escaped += {'\\', 'x', kHexDigits[byte / 16], kHexDigits[byte % 16]};
        else
            escaped += c;
    }
    return escaped;
}

std::string Unescaped(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
        } else if (++i == text.size()) {
            break;
        } else if (text[i] != 'x') {
            plain += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
        } else if (const auto byte = LeadingHexByte(text.substr(i + 1))) {
            plain += *byte;
            i += 2;
        } else {
            plain += "\\x";
        }
    }
    return plain;
}

} // namespace qzini
