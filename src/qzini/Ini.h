#pragma once

#include "qzini/Result.h"

#include <cstddef>
#include <cstdint>

// A settings document in memory: sections of named items, both in the order of the file. Names and values are byte
// strings that end in a NUL. Nothing here throws or locks: one thread at a time may use a handle. The document owns
// the texts it hands out, which stay valid until their entry is changed or the document is read again. A lookup by name
// takes about as long in a section of a hundred thousand items as in one of ten, and so does each line of a read.

struct IniDocument;
struct IniSection;
using IniHandle = IniDocument*;

enum IniReadFlags : std::uint32_t {
    kIniReadEmptyValues = 0x01,  ///< Keeps items that have no value.
    kIniReadDoubleQuotes = 0x02, ///< Takes double quotes off a value.
    kIniReadSingleQuotes = 0x04, ///< Takes single quotes off a value.
    kIniReadLoosely = 0x08,      ///< ':' and ":=" also separate, and items may come before the first header.
};

enum IniWriteFlags : std::uint32_t {
    kIniWriteUtf8Mark = 0x01,
    kIniWriteSafely = 0x02,     ///< Writes a temporary file and renames it to the target.
    kIniWriteUniqueTemp = 0x04, ///< Gives that temporary file a name that no other writer uses.
    kIniWriteSpaced = 0x08,     ///< Puts blanks around the equals sign.
    kIniWriteCompact = 0x10,    ///< Sets empty lines only around the sections that did not come from the file.
    kIniWriteSynced = 0x20,     ///< Flushes the file to disk before it is closed.
};

/// The source line of what is not there, or did not come from a file.
inline constexpr int kIniNoLine = -1;
/// The line length that never splits a value.
inline constexpr int kIniNoLineLimit = -1;

/// An empty document that the caller owns. Null when the argument is not 0, and when memory runs out.
IniHandle IniNew(int reserved);
/// Ignores null.
void IniDispose(IniHandle handle);

/// When on, as it is at first, a name that is already there means the same section or item. Gives the old setting.
int IniSetDuplicateChecking(IniHandle handle, int on);
/// When off, as it is at first, names match whatever their case and surrounding white space. Gives the old setting.
int IniSetCaseAndWhitespaceSensitiveChecking(IniHandle handle, int on);
/// The break character, which must be ASCII, is where long values are preferably split; 0 stands for none.
int IniSetWriteOptions(IniHandle handle, int maxLineLength, std::uint32_t breakChar, std::uint32_t writeFlags);
int IniSetReadOptions(IniHandle handle, std::uint32_t readFlags);

/// Of several sections with one name this finds the one that was used last, or else the first.
IniSection* IniFindSection(IniHandle handle, const char* section);
int IniSectionExists(IniHandle handle, const char* section);
int IniNumberOfSections(IniHandle handle);
/// Counts from 1, and makes that section the one used last.
int IniNthSectionName(IniHandle handle, int n, const char** name);
int IniLineOfSection(IniHandle handle, const char* section);
/// Does not check the new name.
int IniRenameSection(IniHandle handle, const char* section, const char* newName);
int IniRemoveSection(IniHandle handle, const char* section);
/// Frees a section that no document holds. Ignores null.
void IniDisposeSection(IniSection* section);

int IniItemExists(IniHandle handle, const char* section, const char* item);
int IniNumberOfItems(IniHandle handle, const char* section);
/// Counts from 1.
int IniNthItemName(IniHandle handle, const char* section, int n, const char** name);
/// Counts from 1. The value is as stored, with its escapes.
int IniNthItemPointerToString(IniHandle handle, const char* section, int n, const char** value);
int IniLineOfItem(IniHandle handle, const char* section, const char* item);
int IniRemoveItem(IniHandle handle, const char* section, const char* item);

/// The source line of the item that a get or IniItemExists found last.
int IniLineOfLastAccess(IniHandle handle);
/// The first line that the last read could not use, which may be an empty one.
int IniLineOfFirstUnrecognizedLine(IniHandle handle);

/// Stores the text without its surrounding white space, and makes the section if need be. The writer puts the quote
/// character, unless it is 0, around the value.
int IniPut(IniHandle handle, const char* section, const char* item, const char* text, int quote);
int IniPutInt(IniHandle handle, const char* section, const char* item, std::int32_t value);
int IniPutUInt(IniHandle handle, const char* section, const char* item, std::uint32_t value);
int IniPutDouble(IniHandle handle, const char* section, const char* item, double value);
int IniPutBoolean(IniHandle handle, const char* section, const char* item, int value);
/// Quoted, with control characters, quotes and backslashes escaped.
int IniPutString(IniHandle handle, const char* section, const char* item, const char* text);
/// Quoted, and not escaped.
int IniPutRawString(IniHandle handle, const char* section, const char* item, const char* text);
int IniPutStringWithOptions(IniHandle handle, const char* section, const char* item, const char* text, int quoted,
                            int escaped);

// The string gets undo the escapes, and their raw forms do not. Unless they give kIniDone, the output is null or empty.

/// The text lies in a buffer of the document, which the next get of an unescaped string overwrites.
int IniGetPointerToString(IniHandle handle, const char* section, const char* item, const char** value);
int IniGetPointerToRawString(IniHandle handle, const char* section, const char* item, const char** value);
/// The caller releases the copy with free.
int IniGetStringCopy(IniHandle handle, const char* section, const char* item, char** copy);
int IniGetRawStringCopy(IniHandle handle, const char* section, const char* item, char** copy);
/// Cuts the value to fit, and always terminates it.
int IniGetStringIntoBuffer(IniHandle handle, const char* section, const char* item, char* buffer, std::size_t size);
int IniGetRawStringIntoBuffer(IniHandle handle, const char* section, const char* item, char* buffer, std::size_t size);

// The typed gets take a blank value for a missing one. Unless they give kIniDone, the output is untouched.

int IniGetInt(IniHandle handle, const char* section, const char* item, std::int32_t* value);
int IniGetUInt(IniHandle handle, const char* section, const char* item, std::uint32_t* value);
int IniGetDouble(IniHandle handle, const char* section, const char* item, double* value);
int IniGetBoolean(IniHandle handle, const char* section, const char* item, int* value);
