#pragma once

#include "common/Transcoder.h"
#include "qz/kel/osdep/PathBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The ways in which PathText and ExactPathBytes read and write the names of a path, one for each kind of character
// set. Each gives what the locale's converters give, name by name: IconvCoding through them, and Utf8Coding and
// ByteCoding without them, a whole path at once, where no name's reading can reach into the next.
//
// Each coding has the same two members. Text(bytes, out) writes the text of a path, each name between slashes read on
// its own, at `out`, which has room for a unit a byte, and gives the end of it. Bytes(text) gives the bytes that a text
// is written as, or nothing if a unit is none of ASCII, an escaped byte and a character of the set; whether they read
// back as the same text is for the caller to see.
namespace qz::kel::osdep::path_coding {

inline constexpr std::uint32_t kFirstEscaped = 0x80;
inline constexpr std::uint32_t kLastEscaped = 0xFF;

/// ASCII stands for itself in a path, as it does in all but a few character sets, which give some of its control
/// characters to letters. Only the bytes above it are escaped.
template <class Unit>
constexpr bool IsAscii(Unit unit) noexcept
{
    return static_cast<std::make_unsigned_t<Unit>>(unit) < kFirstEscaped;
}

constexpr wchar_t Escaped(char byte) noexcept
{
    return static_cast<wchar_t>(kEscapedByte + static_cast<unsigned char>(byte));
}

constexpr bool IsEscapedByte(wchar_t unit) noexcept
{
    const std::uint32_t byte = static_cast<std::uint32_t>(unit) - static_cast<std::uint32_t>(kEscapedByte);
    return byte >= kFirstEscaped && byte <= kLastEscaped;
}

/// A name whose reading would not be written back as its bytes: each byte but ASCII escaped.
wchar_t* EscapedName(std::string_view name, wchar_t* out) noexcept;

/// Calls `readName(name, out)` for each name between slashes in turn, and writes the slashes between them.
template <class ReadName>
wchar_t* EachNameRead(std::string_view bytes, wchar_t* out, ReadName readName)
{
    for (std::size_t start = 0;; ++start) {
        const std::size_t slash = bytes.find('/', start);
        out = readName(bytes.substr(start, slash - start), out);
        if (slash == bytes.npos)
            return out;
        *out++ = L'/';
        start = slash;
    }
}

/// UTF-8 as the platform's converters take it: each scalar value in its shortest form. Every name of it reads back as
/// its bytes, so it is read whole.
struct Utf8Coding {
    static wchar_t* Text(std::string_view bytes, wchar_t* out) noexcept;
    static std::optional<std::string> Bytes(std::wstring_view text);
};

class Converters;

/// Any character set, through the converters that this thread keeps for it.
class IconvCoding {
public:
    explicit IconvCoding(Converters& converters) noexcept : m_converters(converters) {}

    wchar_t* Text(std::string_view bytes, wchar_t* out);
    std::optional<std::string> Bytes(std::wstring_view text);

    /// The converter's reading of the bytes as one run, each byte that it cannot read escaped.
    std::wstring Read(std::string_view bytes);

private:
    /// The reading of a name if writing that gives the same bytes back. Where it does not, as in a character set that
    /// reads a letter with a combining accent as the letter that has it, each byte but ASCII is escaped.
    wchar_t* ReadName(std::string_view name, wchar_t* out);

    Converters& m_converters;
};

/// The converters both ways for one code set, which a thread keeps for each of the last few code sets that it used
/// until it ends. Each is opened when first needed, and is left as it was opened after every use, so that nothing of
/// one text carries over into the next. Only the thread that keeps them may use them.
class Converters {
public:
    explicit Converters(std::string codeSet) noexcept : m_codeSet(std::move(codeSet)) {}

    /// The converters of this thread for the code set, or nothing if the process has no room to keep them.
    static Converters* OfThisThread(const char* codeSet);

    /// Throws InvalidLocale, or bad_alloc, if the converter cannot be opened.
    Transcoder& Reader();
    Transcoder& Writer();

private:
    std::string m_codeSet;
    std::optional<Transcoder> m_reader;
    std::optional<Transcoder> m_writer;
};

struct ByteTable;

/// A character set of one byte for each character that keeps no state from one byte to the next, through a table of
/// what its converters make of each byte and unit, and so a whole path at once.
class ByteCoding {
public:
    /// Whether the code set is such a set, if a call in this process has found that out: its table, or null if it is
    /// none. Any thread may call these.
    static std::optional<const ByteTable*> Known(const char* codeSet) noexcept;
    /// Finds it out with the code set's converters and keeps the answer for the rest of the process.
    static const ByteTable* FindOut(const char* codeSet, IconvCoding& iconv);

    explicit ByteCoding(const ByteTable& table) noexcept : m_table(table) {}

    wchar_t* Text(std::string_view bytes, wchar_t* out) const noexcept;
    std::optional<std::string> Bytes(std::wstring_view text) const;

private:
    const ByteTable& m_table;
};

} // namespace qz::kel::osdep::path_coding
