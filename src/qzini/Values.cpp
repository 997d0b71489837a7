/*
 * Stores and fetches the item values of an INI document by section and item name, with text as the
 * one stored form. The Put functions format their argument and meet in IniPut, which checks the
 * names and has Put replace or append an item. The getters start from IniGetPointerToRawString:
 * numbers and booleans are parsed from that raw text, while strings are first unescaped into the
 * handle's return buffer. That buffer is shared, so the next unescaped read through the same
 * handle overwrites it.
 */
#include "qzini/Document.h"
#include "qzini/Escapes.h"
#include "qzini/Toolbox.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kTrue = "True";
constexpr const char* kFalse = "False";

/// How much too large the return buffer may be and still be used again.
constexpr std::size_t kMaxReturnBufferSlack = 1024;

/// The document changes only once nothing can fail any more.
int Put(IniHandle handle, const char* sectionName, const char* itemName, std::string value, int quote)
{
    IniSection* section = IniFindSection(handle, sectionName);
    // With duplicate checking off, no old item is looked for: putting a=1 and then a=2 leaves two
    // items.
    if (IniItem* item = handle->duplicateChecking ? qzini::FindItem(handle, section, itemName) : nullptr) {
        item->value = std::move(value);
        item->quote = quote;
        return kIniDone;
    }

    auto item = qzini::NewItem(itemName, std::move(value));
    item->quote = quote;
    if (section)
        return section->items.Append(std::move(item)) ? kIniDone : kIniNotAdded;

    // The section gets its item before it joins the document, so a failed append leaves no empty
    // section behind.
    auto newSection = qzini::NewSection(sectionName, kIniNoLine);
    if (!newSection->items.Append(std::move(item)))
        return kIniNotAdded;
    handle->cachedSection = handle->sections.Append(std::move(newSection));
    return handle->cachedSection ? kIniDone : kIniNotAdded;
}

template <class Number>
int PutNumber(IniHandle handle, const char* section, const char* item, const char* format, Number value)
{
    // The longest text is a double such as -1.23456789012345e+308, with 22 characters and the
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return IniPut(handle, section, item, text, 0);
}

int StoreInReturnBuffer(IniMemoryBlock& buffer, const std::string& text)
{
    const std::size_t needed = text.size() + 1;
    const std::size_t size = qzini_PI_GetHandleSize(&buffer);
    // A text of 10 characters needs 11 bytes and keeps a buffer of 11 to 1035. A smaller one would
    // overflow, and a larger one is resized, so that one long value does not hold its memory for
    // good.
    const bool suits = size >= needed && size <= needed + kMaxReturnBufferSlack;
    if (!suits && !qzini_PI_SetHandleSize(&buffer, std::max(needed, qzini::kMinReturnBufferSize)))
        return kIniOutOfMemory;
    std::memcpy(buffer.bytes, text.c_str(), needed);
    return kIniDone;
}

using StringGetter = decltype(&IniGetPointerToString);

int GetCopy(StringGetter get, IniHandle handle, const char* section, const char* item, char** copy)
{
    const char* text = nullptr;
    const int result = get(handle, section, item, &text);
    *copy = qzini_StrDup(text);
    // A null text is the getter's own failure and keeps its result. A null copy of a real text can
    // only mean that memory ran out.
    return text && !*copy ? kIniOutOfMemory : result;
}

int GetIntoBuffer(StringGetter get, IniHandle handle, const char* section, const char* item, char* buffer,
                  std::size_t size)
{
    const char* text = nullptr;
    const int result = get(handle, section, item, &text);
    // A missing item leaves an empty text in the buffer instead of its old contents. Truncation
    // does not show in the result: with a size of 4, "level" arrives as "lev".
    qzini_StringCopyMax(buffer, text ? text : "", size);
    return result;
}

template <class Value>
int GetParsed(IniHandle handle, const char* section, const char* item, Value* value, int (*parse)(const char*, Value*),
              IniResult malformed)
{
    const char* text = nullptr;
    // The result can be dropped, since a missing item leaves the text null, which counts as blank
    // below.
    IniGetPointerToRawString(handle, section, item, &text);
    // A blank value counts as missing. This also keeps an empty text from ParseDouble, where
    // strtod would stop on the terminator at once and 0 could pass for a number.
    if (!qzini_HasNonWhiteSpace(text))
        return kIniNotFound;
    return parse(text, value) ? kIniDone : malformed;
}

bool IsWord(const char* text, const char* word)
{
    return qzini_StrICmpWithoutSurrWhiteSpace(text, word) == 0;
}

int ParseDouble(const char* text, double* value)
{
    // Only an infinity may be followed by white space.
    const bool infinite = IsWord(text, "Inf") || IsWord(text, "+Inf") || IsWord(text, "-Inf");
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old error would refuse a good
    // number. 1e999 overflows and is refused.
    errno = 0;
    const double number = std::strtod(text, &end);
    if (!infinite && (errno != 0 || *end != '\0'))
        return 0;
    *value = number;
    return 1;
}

// Takes just the two words that IniPutBoolean writes, in upper or lower case. A 1 is malformed.
int ParseBoolean(const char* text, int* value)
{
    const bool isTrue = IsWord(text, kTrue);
    if (!isTrue && !IsWord(text, kFalse))
        return 0;
    *value = isTrue;
    return 1;
}

} // namespace

// A null text is stored as an empty value. Surrounding white space goes even if the value is to be
// quoted, and a quote of 0 means none.
int IniPut(IniHandle handle, const char* section, const char* item, const char* text, int quote)
{
    if (!handle)
        return kIniBadArgument;
    if (!qzini_HasNonWhiteSpace(section) || !qzini_HasNonWhiteSpace(item))
        return kIniEmptyName;
    const int result = qzini::ReportingOutOfMemory(
        [&] { return Put(handle, section, item, std::string(qzini::Trimmed(text ? text : "")), quote); });
    // Put has no such result of its own; it comes from the wrapper around it. The remembered
    // section is then forgotten, so that no later call relies on it.
    if (result == kIniOutOfMemory)
        handle->cachedSection = nullptr;
    return result;
}

int IniPutInt(IniHandle handle, const char* section, const char* item, std::int32_t value)
{
    return PutNumber(handle, section, item, "%" PRId32, value);
}

int IniPutUInt(IniHandle handle, const char* section, const char* item, std::uint32_t value)
{
    return PutNumber(handle, section, item, "%" PRIu32, value);
}

int IniPutDouble(IniHandle handle, const char* section, const char* item, double value)
{
    // Gives 15 significant digits, so 0.1 becomes 1.00000000000000e-01. An infinity becomes a word
    // that ParseDouble takes back.
    return PutNumber(handle, section, item, "%.14e", value);
}

int IniPutBoolean(IniHandle handle, const char* section, const char* item, int value)
{
    return IniPut(handle, section, item, value ? kTrue : kFalse, 0);
}

int IniPutString(IniHandle handle, const char* section, const char* item, const char* text)
{
    return IniPutStringWithOptions(handle, section, item, text, /*quoted=*/1, /*escaped=*/1);
}

int IniPutRawString(IniHandle handle, const char* section, const char* item, const char* text)
{
    return IniPutStringWithOptions(handle, section, item, text, /*quoted=*/1, /*escaped=*/0);
}

int IniPutStringWithOptions(IniHandle handle, const char* section, const char* item, const char* text, int quoted,
                            int escaped)
{
    // Escaped allocates before IniPut sets up its own guard, hence a second one here. The
    // temporary string lives until IniPut has returned.
    return qzini::ReportingOutOfMemory([&] {
        return IniPut(handle, section, item, escaped && text ? qzini::Escaped(text).c_str() : text, quoted ? '"' : 0);
    });
}

// The pointer leads into the item itself, so it holds only until that value is replaced. Escapes
// are left as stored.
int IniGetPointerToRawString(IniHandle handle, const char* section, const char* item, const char** value)
{
    const IniItem* found = qzini::AccessItem(handle, IniFindSection(handle, section), item);
    *value = found ? found->value.c_str() : nullptr;
    return found ? kIniDone : kIniNotFound;
}

int IniGetPointerToString(IniHandle handle, const char* section, const char* item, const char** value)
{
    const char* raw = nullptr;
    int result = IniGetPointerToRawString(handle, section, item, &raw);
    // Without a raw text, the result of the lookup stands. An item with an empty value is found
    // and gives an empty text, unlike in GetParsed.
    if (raw)
        result = qzini::ReportingOutOfMemory(
            [&] { return StoreInReturnBuffer(*handle->returnBuffer, qzini::Unescaped(raw)); });
    *value = result == kIniDone ? handle->returnBuffer->bytes : nullptr;
    return result;
}

// The copy outlives the return buffer, but making it overwrites the text that an earlier
// IniGetPointerToString gave.
int IniGetStringCopy(IniHandle handle, const char* section, const char* item, char** copy)
{
    return GetCopy(IniGetPointerToString, handle, section, item, copy);
}

int IniGetRawStringCopy(IniHandle handle, const char* section, const char* item, char** copy)
{
    return GetCopy(IniGetPointerToRawString, handle, section, item, copy);
}

int IniGetStringIntoBuffer(IniHandle handle, const char* section, const char* item, char* buffer, std::size_t size)
{
    return GetIntoBuffer(IniGetPointerToString, handle, section, item, buffer, size);
}

// Reads the item directly and so leaves the return buffer as it was.
int IniGetRawStringIntoBuffer(IniHandle handle, const char* section, const char* item, char* buffer, std::size_t size)
{
    return GetIntoBuffer(IniGetPointerToRawString, handle, section, item, buffer, size);
}

int IniGetInt(IniHandle handle, const char* section, const char* item, std::int32_t* value)
{
    return GetParsed(handle, section, item, value, qzini_StrToInt, kIniNotAnInt);
}

int IniGetUInt(IniHandle handle, const char* section, const char* item, std::uint32_t* value)
{
    return GetParsed(handle, section, item, value, qzini_StrToUInt, kIniNotAnUnsigned);
}

int IniGetDouble(IniHandle handle, const char* section, const char* item, double* value)
{
    return GetParsed(handle, section, item, value, ParseDouble, kIniNotANumber);
}

int IniGetBoolean(IniHandle handle, const char* section, const char* item, int* value)
{
    return GetParsed(handle, section, item, value, ParseBoolean, kIniNotABoolean);
}
