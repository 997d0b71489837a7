#include "qzini/Document.h"

#include "qzini/Toolbox.h"

#include <cstring>
#include <functional>
#include <utility>

namespace {

constexpr std::uint32_t kLastAsciiChar = 127;

template <class Record>
const char* NameInSlot(const void* slot)
{
    return (*static_cast<Record* const*>(slot))->Name().c_str();
}

template <class Field>
int GetNthItemText(const IniSection* section, int n, Field field, const char** text)
{
    const IniItem* item = section ? section->items.At(n) : nullptr;
    if (!item)
        return kIniNotFound;
    *text = field(*item).c_str();
    return kIniDone;
}

} // namespace

namespace qzini {

std::unique_ptr<IniSection> NewSection(std::string_view name, int line)
{
    return std::make_unique<IniSection>(std::string(Trimmed(name)), line);
}

std::unique_ptr<IniItem> NewItem(std::string_view name, std::string value)
{
    return std::make_unique<IniItem>(std::string(Trimmed(name)), std::move(value));
}

CompareRule RuleOf(IniHandle handle)
{
    return CompareRule::Current(handle->caseAndWhitespaceSensitive != 0);
}

IniItem* FindItem(IniHandle handle, const IniSection* section, const char* item)
{
    return section && item ? section->items.Find(item, RuleOf(handle)) : nullptr;
}

IniItem* AccessItem(IniHandle handle, const IniSection* section, const char* item)
{
    IniItem* found = FindItem(handle, section, item);
    if (found)
        handle->lineOfLastAccess = found->line;
    return found;
}

} // namespace qzini

int IniCompareSectionToName(const void* name, const void* slot)
{
    return std::strcmp(static_cast<const char*>(name), NameInSlot<IniSection>(slot));
}

int IniCompareISectionToName(const void* name, const void* slot)
{
    return qzini_StrICmpWithoutSurrWhiteSpace(static_cast<const char*>(name), NameInSlot<IniSection>(slot));
}

int IniCompareEntryToName(const void* name, const void* slot)
{
    return std::strcmp(static_cast<const char*>(name), NameInSlot<IniItem>(slot));
}

int IniCompareIEntryToName(const void* name, const void* slot)
{
    return qzini_StrICmpWithoutSurrWhiteSpace(static_cast<const char*>(name), NameInSlot<IniItem>(slot));
}

IniHandle IniNew(int reserved)
{
    if (reserved != 0)
        return nullptr;
    try {
        auto document = std::make_unique<IniDocument>();
        document->returnBuffer.reset(qzini_PI_NewHandle(qzini::kMinReturnBufferSize));
        return document->returnBuffer ? document.release() : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void IniDispose(IniHandle handle)
{
    delete handle;
}

int IniSetDuplicateChecking(IniHandle handle, int on)
{
    return std::exchange(handle->duplicateChecking, on);
}

int IniSetCaseAndWhitespaceSensitiveChecking(IniHandle handle, int on)
{
    return std::exchange(handle->caseAndWhitespaceSensitive, on);
}

int IniSetWriteOptions(IniHandle handle, int maxLineLength, std::uint32_t breakChar, std::uint32_t writeFlags)
{
    if (breakChar > kLastAsciiChar)
        return kIniBadBreakChar;
    handle->options.maxLineLength = maxLineLength;
    handle->options.breakChar = breakChar;
    handle->options.writeFlags = writeFlags;
    return kIniDone;
}

int IniSetReadOptions(IniHandle handle, std::uint32_t readFlags)
{
    handle->options.readFlags = readFlags;
    return kIniDone;
}

IniSection* IniFindSection(IniHandle handle, const char* section)
{
    if (!handle || !section)
        return nullptr;
    const auto compare = handle->caseAndWhitespaceSensitive ? IniCompareSectionToName : IniCompareISectionToName;
    if (handle->cachedSection && compare(section, &handle->cachedSection) == 0)
        return handle->cachedSection;
    IniSection* found = handle->sections.Find(section, qzini::RuleOf(handle));
    if (found)
        handle->cachedSection = found;
    return found;
}

int IniSectionExists(IniHandle handle, const char* section)
{
    return IniFindSection(handle, section) != nullptr;
}

int IniNumberOfSections(IniHandle handle)
{
    return handle->sections.Size();
}

int IniNthSectionName(IniHandle handle, int n, const char** name)
{
    IniSection* section = handle->sections.At(n);
    if (!section)
        return kIniNotFound;
    handle->cachedSection = section;
    *name = section->Name().c_str();
    return kIniDone;
}

int IniLineOfSection(IniHandle handle, const char* section)
{
    const IniSection* found = IniFindSection(handle, section);
    return found ? found->line : kIniNoLine;
}

int IniRenameSection(IniHandle handle, const char* section, const char* newName)
{
    IniSection* found = IniFindSection(handle, section);
    if (!found)
        return kIniNotFound;
    return qzini::ReportingOutOfMemory([&] {
        handle->sections.Rename(found, std::string(qzini::Trimmed(newName)));
        return kIniDone;
    });
}

int IniRemoveSection(IniHandle handle, const char* section)
{
    const IniSection* found = IniFindSection(handle, section);
    if (!found)
        return kIniNotFound;
    handle->cachedSection = nullptr;
    handle->sections.Remove(found);
    return kIniDone;
}

void IniDisposeSection(IniSection* section)
{
    delete section;
}

int IniItemExists(IniHandle handle, const char* section, const char* item)
{
    return qzini::AccessItem(handle, IniFindSection(handle, section), item) != nullptr;
}

int IniNumberOfItems(IniHandle handle, const char* section)
{
    const IniSection* found = IniFindSection(handle, section);
    return found ? found->items.Size() : 0;
}

int IniNthItemName(IniHandle handle, const char* section, int n, const char** name)
{
    return GetNthItemText(IniFindSection(handle, section), n, std::mem_fn(&IniItem::Name), name);
}

int IniNthItemPointerToString(IniHandle handle, const char* section, int n, const char** value)
{
    return GetNthItemText(IniFindSection(handle, section), n, std::mem_fn(&IniItem::value), value);
}

int IniLineOfItem(IniHandle handle, const char* section, const char* item)
{
    const IniItem* found = qzini::FindItem(handle, IniFindSection(handle, section), item);
    return found ? found->line : kIniNoLine;
}

int IniRemoveItem(IniHandle handle, const char* section, const char* item)
{
    IniSection* found = IniFindSection(handle, section);
    const IniItem* record = qzini::FindItem(handle, found, item);
    if (!record)
        return kIniNotFound;
    found->items.Remove(record);
    return kIniDone;
}

int IniLineOfLastAccess(IniHandle handle)
{
    return handle->lineOfLastAccess;
}

int IniLineOfFirstUnrecognizedLine(IniHandle handle)
{
    return handle->firstUnrecognizedLine;
}
