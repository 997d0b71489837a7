#pragma once

#include "qzini/Ini.h"
#include "qzini/MemoryBlock.h"
#include "qzini/RecordList.h"

#include <cstdint>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// What lies behind a handle. Only the INI library itself looks at it.

namespace qzini {

/// The section of the items that come before the first header. It is written without a header.
inline constexpr std::string_view kHeaderlessSection = "(null)";
/// Stands between an item's name and the number of a chunk of its value.
inline constexpr std::string_view kChunkTag = " Line";
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
inline constexpr std::size_t kMinReturnBufferSize = 256;

struct Options {
    int maxLineLength = 80;
    std::uint32_t breakChar = 0;
    std::uint32_t writeFlags = kIniWriteSafely | kIniWriteUniqueTemp | kIniWriteSpaced | kIniWriteSynced;
    std::uint32_t readFlags = kIniReadDoubleQuotes;
};

} // namespace qzini

struct IniItem : qzini::Named {
    IniItem(std::string name, std::string value) : Named(std::move(name)), value(std::move(value)) {}

    std::string value; ///< With its escapes, and without its quotes.
    int line = kIniNoLine;
    int quote = 0;
};

struct IniSection : qzini::Named {
    IniSection(std::string name, int line) : Named(std::move(name)), line(line) {}

    qzini::RecordList<IniItem> items;
    int line;
};

struct IniDocument {
    qzini::RecordList<IniSection> sections;
    IniSection* cachedSection = nullptr;
    int duplicateChecking = 1;
    int caseAndWhitespaceSensitive = 0;
    int lineOfLastAccess = kIniNoLine;
    qzini::OwnedBlock returnBuffer;
    qzini::Options options;
    int firstUnrecognizedLine = kIniNoLine;
    std::string storedPath;
    std::time_t storedModTime = 0;
};

/// List comparators, of a name with the record that a slot points to. The I forms ignore case and surrounding white
/// space.
int IniCompareSectionToName(const void* name, const void* slot);
int IniCompareISectionToName(const void* name, const void* slot);
int IniCompareEntryToName(const void* name, const void* slot);
int IniCompareIEntryToName(const void* name, const void* slot);

/// Takes off the value the quotes that the read flags allow, and notes which they were.
void IniNewEntryHandleQuotes(IniItem* item, std::uint32_t readFlags);

namespace qzini {

/// Records that no list holds yet, with their names trimmed.
std::unique_ptr<IniSection> NewSection(std::string_view name, int line);
std::unique_ptr<IniItem> NewItem(std::string_view name, std::string value);

/// How the document's lookups compare names now.
CompareRule RuleOf(IniHandle handle);

/// Null when the section is null or lacks the item.
IniItem* FindItem(IniHandle handle, const IniSection* section, const char* item);
/// FindItem, which also notes the item's line as that of the last access.
IniItem* AccessItem(IniHandle handle, const IniSection* section, const char* item);

/// Keeps exhausted memory from leaving the library as an exception.
template <class Action>
int ReportingOutOfMemory(Action action)
{
    try {
        return action();
    } catch (const std::bad_alloc&) {
        return kIniOutOfMemory;
    }
}

} // namespace qzini
