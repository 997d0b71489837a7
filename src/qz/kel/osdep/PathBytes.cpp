#include "qz/kel/osdep/PathBytes.h"

#include "common/Transcoder.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/IConv.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <type_traits>

#include <langinfo.h>

namespace qz::kel::osdep {
namespace {

constexpr char kWideCodeSet[] = "UTF-32LE";
/// As much room as the text conversions give a unit. A character that needs more makes a path that is refused.
constexpr std::size_t kMostBytesPerUnit = sizeof(wchar_t);
constexpr std::uint32_t kFirstEscaped = 0x80;
constexpr std::uint32_t kLastEscaped = 0xFF;

/// ASCII stands for itself in a path, as it does in all but a few character sets, which give some of its control
/// characters to letters. Only the bytes above it are escaped.
template <class Unit>
bool IsAscii(Unit unit) noexcept
{
    return static_cast<std::make_unsigned_t<Unit>>(unit) < kFirstEscaped;
}

template <class Text>
bool IsAsciiText(const Text& text) noexcept
{
    return std::all_of(text.begin(), text.end(), IsAscii<typename Text::value_type>);
}

wchar_t Escaped(char byte) noexcept
{
    return static_cast<wchar_t>(kEscapedByte + static_cast<unsigned char>(byte));
}

bool IsEscapedByte(wchar_t unit) noexcept
{
    const std::uint32_t byte = static_cast<std::uint32_t>(unit) - static_cast<std::uint32_t>(kEscapedByte);
    return byte >= kFirstEscaped && byte <= kLastEscaped;
}

/// The locale's converters both ways, for the names of one path in turn. Each is opened when it is first needed, and is
/// left as it was opened after every use, so that nothing of one name carries over into the next.
class Coding {
public:
    /// The locale's reading of the bytes, each one that it cannot read escaped.
    std::wstring read(std::string_view bytes)
    {
        Transcoder& reader = Opened(m_reader, nl_langinfo(CODESET), kWideCodeSet);
        std::wstring text(bytes.size(), L'\0');
        wchar_t* const room = text.data() + text.size();
        wchar_t* end = reader.Convert(bytes.data(), bytes.data() + bytes.size(), text.data(), room,
                                      [](const char*& byte, wchar_t*& unit) noexcept {
                                          *unit++ = Escaped(*byte++);
                                          return true;
                                      });
        end = reader.Flush(end, room);
        text.resize(static_cast<std::size_t>(end - text.data()));
        return text;
    }

    /// The bytes of the text in the locale, each escaped byte and each ASCII unit that it lacks as itself. Nothing if
    /// a unit is none of these.
    std::optional<std::string> write(std::wstring_view text)
    {
        Transcoder& writer = Opened(m_writer, kWideCodeSet, nl_langinfo(CODESET));
        std::string bytes(text.size() * kMostBytesPerUnit, '\0');
        char* const room = bytes.data() + bytes.size();
        bool expressed = true;
        char* end = writer.Convert(text.data(), text.data() + text.size(), bytes.data(), room,
                                   [&](const wchar_t*& unit, char*& byte) noexcept {
                                       expressed = IsAscii(*unit) || IsEscapedByte(*unit);
                                       if (expressed)
                                           *byte++ = static_cast<char>(IsAscii(*unit) ? *unit : *unit - kEscapedByte);
                                       unit += expressed;
                                       return expressed;
                                   });
        end = writer.Flush(end, room);
        if (!expressed)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(end - bytes.data()));
        return bytes;
    }

    /// Each name between slashes is read on its own.
    std::wstring pathText(std::string_view bytes)
    {
        std::wstring text;
        text.reserve(bytes.size());
        for (std::size_t start = 0; start <= bytes.size();) {
            const std::size_t slash = std::min(bytes.find('/', start), bytes.size());
            appendName(bytes.substr(start, slash - start), text);
            if (slash < bytes.size())
                text += L'/';
            start = slash + 1;
        }
        return text;
    }

private:
    static Transcoder& Opened(std::optional<Transcoder>& transcoder, const char* fromCode, const char* toCode)
    {
        if (!transcoder) {
            transcoder.emplace(fromCode, toCode);
            RequireOpen(*transcoder);
        }
        return *transcoder;
    }

    /// The locale's reading of a name if writing that gives the same bytes back. Where it does not, as in a character
    /// set that reads a letter with a combining accent as the letter that has it, each byte but ASCII is escaped.
    void appendName(std::string_view name, std::wstring& text)
    {
        if (!IsAsciiText(name)) {
            const std::wstring reading = read(name);
            if (write(reading) == name) {
                text += reading;
                return;
            }
        }
        for (const char byte : name)
            text += IsAscii(byte) ? static_cast<wchar_t>(byte) : Escaped(byte);
    }

    std::optional<Transcoder> m_reader;
    std::optional<Transcoder> m_writer;
};

} // namespace

std::optional<NarrowString> ExactPathBytes(const WideString& path)
{
    if (path.hasEmbeddedNull())
        return std::nullopt;
    if (IsAsciiText(path.view()))
        return NarrowString(path);
    Coding coding;
    const auto bytes = coding.write(path.view());
    if (!bytes || coding.pathText(*bytes) != path.view())
        return std::nullopt;
    return NarrowString(std::string_view(*bytes));
}

NarrowString PathBytes(const WideString& path)
{
    auto bytes = ExactPathBytes(path);
    if (!bytes)
        Throw(PosixError(EILSEQ));
    return *std::move(bytes);
}

WideString PathText(std::string_view bytes)
{
    return WideString(std::wstring_view(Coding().pathText(bytes)));
}

} // namespace qz::kel::osdep
