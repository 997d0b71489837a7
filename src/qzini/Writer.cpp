#include "qzini/Document.h"
#include "qzini/IniText.h"
#include "qzini/Toolbox.h"

#include <cstddef>
#include <cstdio>
#include <utility>

namespace qzini {
namespace {

constexpr int kMaxChunks = 9999;
/// What a chunk's line needs beside the name and the text: the tag, four digits and the longer separator.
constexpr std::ptrdiff_t kChunkOverhead = 12;
constexpr std::ptrdiff_t kQuotesOverhead = 2;

/// A value, or a chunk of one, as it stands after the separator.
struct Field {
    std::string_view text;
    char quote = 0;
};

/// The start of the text that goes into the room, which is nothing if there is none.
std::string_view Cut(std::string_view text, std::ptrdiff_t room, char breakChar)
{
    if (room < 1)
        return {};
    if (std::ssize(text) <= room)
        return text;
    const std::string_view window = text.substr(0, room);
    const std::size_t lastBreak = window.rfind(breakChar);
    return lastBreak == window.npos ? window : window.substr(0, lastBreak + 1);
}

/// Whether a reader gets back the start of the text, and the blanks after it, when it is written without quotes.
bool ReadsBackBare(std::string_view text, std::size_t length)
{
    const std::string_view chunk = text.substr(0, length);
    const bool blankFollows = length < text.size() && IsSpace(text[length]);
    return !IsSpace(chunk.front()) && !IsSpace(chunk.back()) && !blankFollows && !IsEnclosed(chunk, '"') &&
           !IsEnclosed(chunk, '\'');
}

/// A reader trims every line and takes quotes off it. So an unquoted value is cut earlier where that would harm a
/// chunk, and a chunk that no cut can save gets quotes.
Field NextChunk(Field rest, std::ptrdiff_t room, char breakChar)
{
    if (!rest.quote) {
        for (std::size_t length = Cut(rest.text, room, breakChar).size(); length > 0; --length) {
            if (ReadsBackBare(rest.text, length))
                return {rest.text.substr(0, length)};
        }
    }
    return {Cut(rest.text, room - kQuotesOverhead, breakChar), rest.quote ? rest.quote : '"'};
}

/// Writes a document once. Each step tells whether to go on.
class Writer {
public:
    Writer(const Options& options, IniLineSink sink, void* context)
        : m_options(options), m_separator(options.writeFlags & kIniWriteSpaced ? " = " : "="), m_sink(sink),
          m_context(context)
    {
    }

    int Write(const RecordList<IniSection>& sections)
    {
        const IniSection* previous = nullptr;
        for (const IniSection* section : sections) {
            if (!WriteSection(*section, std::exchange(previous, section)))
                break;
        }
        return m_result;
    }

private:
    bool WriteSection(const IniSection& section, const IniSection* previous)
    {
        const bool compact = m_options.writeFlags & kIniWriteCompact;
        const bool added = section.line == kIniNoLine;
        const bool hasHeader = section.Name() != kHeaderlessSection;

        if (compact && added && previous && previous->line >= 0 && !WriteLine(""))
            return false;
        if (hasHeader && !WriteLine('[' + section.Name() + ']'))
            return false;
        for (const IniItem* item : section.items) {
            if (!WriteItem(item->Name(), {item->value, static_cast<char>(item->quote)}))
                return false;
        }
        const bool setApart = !compact || (added && hasHeader);
        return !setApart || WriteLine("");
    }

    bool WriteItem(const std::string& name, Field value)
    {
        // No line buffer can have a negative size.
        if (m_options.maxLineLength < kIniNoLineLimit)
            return Record(kIniOutOfMemory);
        const std::string line = ItemLine(name, value);
        if (m_options.maxLineLength == kIniNoLineLimit || std::ssize(line) <= m_options.maxLineLength)
            return WriteLine(line);
        return WriteChunks(name, value);
    }

    bool WriteChunks(const std::string& name, Field rest)
    {
        const std::ptrdiff_t room = m_options.maxLineLength - std::ssize(name) - kChunkOverhead;
        for (int number = 1; number <= kMaxChunks; ++number) {
            const Field chunk = NextChunk(rest, room, static_cast<char>(m_options.breakChar));
            if (chunk.text.empty())
                break;
            char digits[16];
            std::snprintf(digits, sizeof digits, "%04d", number);
            if (!WriteLine(ItemLine(std::string(name).append(kChunkTag).append(digits), chunk)))
                return false;
            rest.text.remove_prefix(chunk.text.size());
            if (rest.text.empty())
                return true;
        }
        return Record(kIniCannotSplit);
    }

    std::string ItemLine(std::string name, Field field) const
    {
        const std::size_t quotes = field.quote ? 1 : 0;
        name.append(m_separator).append(quotes, field.quote).append(field.text).append(quotes, field.quote);
        return name;
    }

    bool WriteLine(const std::string& line) { return Record(m_sink(m_context, line.c_str())); }

    bool Record(int result)
    {
        m_result = result;
        return result >= 0;
    }

    const Options m_options;
    const std::string_view m_separator;
    const IniLineSink m_sink;
    void* const m_context;
    int m_result = kIniOk;
};

} // namespace
} // namespace qzini

int IniWrite(IniHandle handle, IniLineSink sink, void* context)
{
    return qzini::ReportingOutOfMemory(
        [&] { return qzini::Writer(handle->options, sink, context).Write(handle->sections); });
}
