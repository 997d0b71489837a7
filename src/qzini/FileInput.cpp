#include "common/RetryOnEintr.h"
#include "common/ScopeExit.h"
#include "common/TransferAll.h"
#include "qzini/Document.h"
#include "qzini/IniFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_view_literals;

/// The mark of little-endian UTF-32 begins with that of UTF-16.
constexpr std::array kWideMarks = {"\xFF\xFE"sv, "\xFE\xFF"sv, "\0\0\xFE\xFF"sv};

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r' || c == '\0';
}

int ReadBlockFromStream(void* stream, std::size_t size, std::size_t* count, char* buffer)
{
    return LineFileReadFromFile(static_cast<std::FILE*>(stream), size, count, buffer);
}

int ReadBlockFromDescriptor(void* descriptor, std::size_t size, std::size_t* count, char* buffer)
{
    *count = qz::TransferAll(::read, *static_cast<int*>(descriptor), buffer, size);
    return *count < size && errno != 0 ? kIniReadFailed : kIniOk;
}

/// Reads the document from the start of the input, where a UTF-8 mark is skipped and a wide one refused.
int ReadDocument(IniHandle handle, IniFileLineSource& source)
{
    if (const int result = source.readBlock(source.input, sizeof source.block, &source.bytesLeft, source.block);
        result < 0)
        return result;
    const std::string_view start(source.block, source.bytesLeft);
    if (std::any_of(kWideMarks.begin(), kWideMarks.end(), [&](auto mark) { return start.starts_with(mark); }))
        return kIniWideEncoding;
    if (start.starts_with(qzini::kUtf8Mark)) {
        source.position = qzini::kUtf8Mark.size();
        source.bytesLeft -= qzini::kUtf8Mark.size();
    }
    return IniRead(handle, IniLineFileInputFunction, &source);
}

} // namespace

int LineFileReadFromFile(std::FILE* stream, std::size_t size, std::size_t* count, char* buffer)
{
    *count = std::fread(buffer, 1, size, stream);
    return std::ferror(stream) ? kIniReadFailed : kIniOk;
}

int IniLineFileInputFunction(void* context, char* buffer, int maxChars, int* endOfInput, int* lineComplete,
                             int* lineNumber)
{
    auto& source = *static_cast<IniFileLineSource*>(context);
    *endOfInput = 0;
    *lineComplete = 0;

    int length = 0;
    while (length < maxChars && !*lineComplete) {
        if (source.bytesLeft == 0) {
            source.position = 0;
            const int result = source.readBlock(source.input, sizeof source.block, &source.bytesLeft, source.block);
            if (result < 0)
                return result;
        }
        if (source.bytesLeft == 0) {
            *(source.insideLine ? lineComplete : endOfInput) = 1;
            break;
        }

        const char c = source.block[source.position++];
        --source.bytesLeft;
        if (!IsLineEnd(c)) {
            buffer[length++] = c;
            source.insideLine = true;
        } else if (source.insideLine || c == source.previousLineEnd) {
            source.previousLineEnd = c;
            *lineComplete = 1;
        }
    }
    buffer[length] = '\0';

    if (*lineComplete) {
        source.insideLine = false;
        source.completedLines += source.completedLines < std::numeric_limits<int>::max();
    }
    *lineNumber = source.completedLines;
    return kIniOk;
}

int qzini_IniReadFromFileHelper(IniHandle handle, std::FILE* stream)
{
    // The mark is at the start of the file, wherever a caller has left the stream.
    if (std::fseek(stream, 0, SEEK_SET) != 0)
        return kIniCannotSeek;
    IniFileLineSource source{.input = stream, .readBlock = ReadBlockFromStream};
    return ReadDocument(handle, source);
}

int IniReadFromFilePtr(IniHandle handle, std::FILE* stream)
{
    return handle && stream ? qzini_IniReadFromFileHelper(handle, stream) : kIniBadArgument;
}

int IniReadFromFile(IniHandle handle, const char* path)
{
    if (!handle || !path)
        return kIniBadArgument;
    struct stat status = {};
    int descriptor = qz::RetryOnEintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
    if (descriptor == -1)
        return stat(path, &status) == 0 ? kIniCannotOpenInput : kIniNoSuchFile;
    // Not repeated on EINTR: the descriptor is gone then, and may already be another thread's.
    const qz::ScopeExit closeFile([descriptor] { close(descriptor); });

    // Taken first, so that a change during the read makes the file count as newer.
    const std::time_t modTime = fstat(descriptor, &status) == 0 ? status.st_mtime : 0;
    return qzini::ReportingOutOfMemory([&] {
        std::string pathToStore = path;
        IniFileLineSource source{.input = &descriptor, .readBlock = ReadBlockFromDescriptor};
        const int result = ReadDocument(handle, source);
        if (result >= 0) {
            handle->storedPath = std::move(pathToStore);
            handle->storedModTime = modTime;
        }
        return result;
    });
}

int IniIsFileNewer(IniHandle handle)
{
    if (handle->storedPath.empty())
        return kIniNoStoredPath;
    struct stat status;
    if (stat(handle->storedPath.c_str(), &status) != 0)
        return kIniNoSuchFile;
    return status.st_mtime != handle->storedModTime;
}
