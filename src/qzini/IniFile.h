#pragma once

#include "qzini/IniText.h"

#include <cstddef>
#include <cstdio>

// Documents in files and streams. The bytes are never converted: a UTF-8 mark is skipped, and a file that is marked as
// UTF-16 or UTF-32 is refused. Reads and writes give kIniOk or a negative result.

/// A failure before the first line leaves the document as it was. A success notes the file for IniIsFileNewer. The file
/// is read through a descriptor of its own, never a stream, so a child that exits meanwhile cannot move the position.
int IniReadFromFile(IniHandle handle, const char* path);
/// Reads the stream from its beginning, and leaves it open.
int IniReadFromFilePtr(IniHandle handle, std::FILE* stream);

/// With kIniWriteSafely the target is at every moment either the old file or the whole new one, which takes over its
/// mode and owner. Without it, a failed write removes the target. A success notes the file for IniIsFileNewer. The text
/// goes to the file in blocks of a bounded size, whatever the size of the document, and never through a stream, so a
/// child that is forked meanwhile holds none of it to write again.
int IniWriteToFile(IniHandle handle, const char* path);
/// Replaces what the stream holds, or writes at its position, and leaves it open. Refused under kIniWriteSafely, which
/// needs a path.
int IniWriteToFilePtr(IniHandle handle, std::FILE* stream, int keepPosition);

/// 1 when the file that was last read or written has another modification time now, be it an earlier one; 0 when it has
/// not.
int IniIsFileNewer(IniHandle handle);

// The pieces that the functions above are made of.

/// Fills the buffer from where a line source reads: gives kIniOk and the count, which falls short only at the end, or
/// kIniReadFailed.
using IniBlockReader = int (*)(void* input, std::size_t size, std::size_t* count, char* buffer);

/// The block reader of a stream.
int LineFileReadFromFile(std::FILE* stream, std::size_t size, std::size_t* count, char* buffer);

/// The context of IniLineFileInputFunction, for one pass over a stream or a file.
struct IniFileLineSource {
    void* input = nullptr;
    IniBlockReader readBlock = nullptr;
    char block[2084] = {};
    std::size_t bytesLeft = 0;
    std::size_t position = 0;
    int completedLines = 0;
    char previousLineEnd = '\0';
    bool insideLine = false;
};

/// The line source for streams and files. A line ends at a LF, a CR or a NUL, and a pair of different ones counts once.
int IniLineFileInputFunction(void* context, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
                             int* lineNumber);
/// The line sink whose context is a stream. It ends each line with a LF.
int IniFileOutputFunc(void* stream, const char* line);

int qzini_IniReadFromFileHelper(IniHandle handle, std::FILE* stream);
int qzini_IniWriteToFileHelper(IniHandle handle, std::FILE* stream);
void qzini_RemoveFileIfExists(const char* path);
