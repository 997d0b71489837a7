#include "qz/kel/Utf8.h"
#include "qz/kel/osdep/PathCoding.h"

namespace qz::kel::osdep::path_coding {
namespace {

/// The most bytes that a unit is written as.
constexpr std::size_t kLongestCharacter = 4;

} // namespace

wchar_t* Utf8Coding::Text(std::string_view bytes, wchar_t* out) noexcept
{
    // A byte that begins no character stands for itself alone, so no name reaches into the next one: a slash is no part
    // of any character but itself.
    const auto* position = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = position + bytes.size();
    while (position < end) {
        if (IsAscii(*position)) {
            *out++ = static_cast<wchar_t>(*position++);
        } else if (const auto character = DecodeUtf8Scalar(position, end)) {
            *out++ = static_cast<wchar_t>(*character);
        } else {
            *out++ = Escaped(static_cast<char>(*position++));
        }
    }
    return out;
}

std::optional<std::string> Utf8Coding::Bytes(std::wstring_view text)
{
    std::string bytes(text.size() * kLongestCharacter, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (const wchar_t unit : text) {
        const auto value = static_cast<char32_t>(unit);
        if (IsAscii(unit))
            *out++ = static_cast<unsigned char>(unit);
        else if (IsEscapedByte(unit))
            *out++ = static_cast<unsigned char>(unit - kEscapedByte);
        else if (IsUnicodeScalar(value))
            out = EncodeUtf8Scalar(value, out);
        else
            return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(out - reinterpret_cast<unsigned char*>(bytes.data())));
    return bytes;
}

} // namespace qz::kel::osdep::path_coding
