#pragma once

#include "qzini/Ini.h"

// Documents as lines of text, wherever those come from or go to:
//
//     ; a comment, which is not kept
//     [Section]
//     Name = value
//     Long Line0001 = "a value that is too long for one li"
//     Long Line0002 = "ne is split into numbered chunks"

/// Stores up to maxChars further characters of the current line, and a NUL. It sets lineComplete, with the line's
/// number, when the line is at its end, and endOfInput when there is no further line; if it sets neither, it is called
/// again for the same line. Gives 0 or a negative result.
using IniLineSource = int (*)(void* context, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
                              int* lineNumber);

/// Takes one line without its terminator. A negative result stops the writer.
using IniLineSink = int (*)(void* context, const char* line);

/// Replaces the document's contents. After a failure it holds what was read so far.
int IniRead(IniHandle handle, IniLineSource source, void* context);

/// Gives the sink's last result, or a failure of its own: kIniCannotSplit when the line length leaves no room for a
/// chunk, or a value needs more than 9999 of them.
int IniWrite(IniHandle handle, IniLineSink sink, void* context);
