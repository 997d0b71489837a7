#include "qzini/Document.h"
#include "qzini/IniText.h"
#include "qzini/Toolbox.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace qzini {
namespace {

template <class Record>
Record* AppendOrThrow(RecordList<Record>& list, std::unique_ptr<Record> record)
{
    Record* appended = list.Append(std::move(record));
    if (!appended)
        throw std::bad_alloc();
    return appended;
}

/// Adds line after line to a document.
class Parser {
public:
    explicit Parser(IniDocument& document) : m_document(document) {}

    void Parse(std::string_view line, int number)
    {
        line = Trimmed(line);
        if (line.starts_with(';'))
            return;
        const bool recognized = line.starts_with('[') ? ParseHeader(line, number) : ParseItem(line, number);
        if (!recognized && m_document.firstUnrecognizedLine == kIniNoLine)
            m_document.firstUnrecognizedLine = number;
    }

private:
    bool ParseHeader(std::string_view line, int number)
    {
        const std::size_t end = line.find(']');
        if (end == line.npos)
            return false;
        const std::string name(Trimmed(line.substr(1, end - 1)));
        if (name.empty())
            return false;

        m_section = m_document.duplicateChecking ? IniFindSection(&m_document, name.c_str()) : nullptr;
        if (m_section)
            m_section->line = number;
        else
            m_section = AppendOrThrow(m_document.sections, NewSection(name, number));
        return true;
    }

    bool ParseItem(std::string_view line, int number)
    {
        const std::uint32_t flags = m_document.options.readFlags;
        const std::size_t separator = line.find_first_of(flags & kIniReadLoosely ? ":=" : "=");
        if (separator == line.npos)
            return false;
        const std::string name(Trimmed(line.substr(0, separator)));
        const std::string_view rest = line.substr(separator);
        const std::string_view value = Trimmed(rest.substr(rest.starts_with(":=") ? 2 : 1));
        if (name.empty() || (value.empty() && !(flags & kIniReadEmptyValues)))
            return false;

        if (!m_section && (flags & kIniReadLoosely))
            m_section = AppendOrThrow(m_document.sections, NewSection(kHeaderlessSection, kIniNoLine));
        if (m_section)
            StoreItem(name, value, number);
        return true;
    }

    void StoreItem(const std::string& name, std::string_view value, int number)
    {
        IniItem* item = m_document.duplicateChecking ? AccessItem(&m_document, m_section, name.c_str()) : nullptr;
        if (item)
            item->value = value;
        else
            item = AppendOrThrow(m_section->items, NewItem(name, std::string(value)));
        item->line = number;
        IniNewEntryHandleQuotes(item, m_document.options.readFlags);
    }

    IniDocument& m_document;
    IniSection* m_section = nullptr;
};

int ReadLines(IniDocument& document, IniLineSource source, void* context)
{
    Parser parser(document);
    std::string line;
    for (;;) {
        char piece[256] = "";
        int endOfInput = 0;
        int lineComplete = 0;
        int lineNumber = 0;
        const int result = source(context, piece, sizeof piece - 1, &endOfInput, &lineComplete, &lineNumber);
        if (result < 0)
            return result;
        if (endOfInput)
            return kIniOk;
        line += piece;
        if (lineComplete) {
            parser.Parse(line, lineNumber);
            line.clear();
        }
    }
}

/// The number in the name of an item that is a chunk. The tag is sought from the end, since the name of the item that
/// was split may hold it too.
std::optional<long> ChunkNumber(const IniItem& item)
{
    const std::string& name = item.Name();
    const std::size_t tag = name.rfind(kChunkTag);
    if (tag == std::string::npos)
        return std::nullopt;
    const char* digits = name.c_str() + tag + kChunkTag.size();
    long number = 0;
    const auto [stop, error] = std::from_chars(digits, name.c_str() + name.size(), number);
    if (*digits == '-' || error != std::errc() || *stop != '\0')
        return std::nullopt;
    return number;
}

/// A run is a chunk numbered 1 with the chunks that follow it, whatever their names and order, up to the next such.
/// The chunks after the first go in one pass, and the first takes the name of the item that was split.
void JoinChunks(RecordList<IniItem>& items)
{
    std::vector<IniItem*> firsts;
    IniItem* first = nullptr;
    items.RemoveIf([&](IniItem& item) {
        const std::optional<long> number = ChunkNumber(item);
        if (first && number.value_or(1) != 1) {
            first->value += item.value;
            return true;
        }
        first = number == 1 ? &item : nullptr;
        if (first)
            firsts.push_back(first);
        return false;
    });
    for (IniItem* joined : firsts) {
        const std::string& name = joined->Name();
        items.Rename(joined, std::string(Trimmed(std::string_view(name).substr(0, name.rfind(kChunkTag)))));
    }
}

} // namespace
} // namespace qzini

void IniNewEntryHandleQuotes(IniItem* item, std::uint32_t readFlags)
{
    if ((readFlags & kIniReadDoubleQuotes) && qzini::IsEnclosed(item->value, '"'))
        item->quote = '"';
    else if ((readFlags & kIniReadSingleQuotes) && qzini::IsEnclosed(item->value, '\''))
        item->quote = '\'';
    else
        item->quote = 0;

    if (item->quote)
        item->value.erase(0, 1).pop_back();
}

int IniRead(IniHandle handle, IniLineSource source, void* context)
{
    handle->cachedSection = nullptr;
    handle->sections.Clear();
    handle->firstUnrecognizedLine = kIniNoLine;

    return qzini::ReportingOutOfMemory([&] {
        const int result = qzini::ReadLines(*handle, source, context);
        if (result == kIniOk) {
            for (IniSection* section : handle->sections)
                qzini::JoinChunks(section->items);
        }
        return result;
    });
}
