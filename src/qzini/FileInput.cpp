#include "common/ScopeExit.h"
#include "qzini/Document.h"
#include "qzini/IniFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace {

using namespace std::string_view_literals;

/// The mark of little-endian UTF-32 begins with that of UTF-16.
constexpr std::array kWideMarks = {"\xFF\xFE"sv, "\xFE\xFF"sv, "\0\0\xFE\xFF"sv};

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r' || c == '\0';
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
            const int result = source.readBlock(source.stream, sizeof source.block, &source.bytesLeft, source.block);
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
    char bytes[4];
    const std::string_view start(bytes, std::fread(bytes, 1, sizeof bytes, stream));
    if (std::any_of(kWideMarks.begin(), kWideMarks.end(), [&](auto mark) { return start.starts_with(mark); }))
        return kIniWideEncoding;
    if (std::fseek(stream, start.starts_with(qzini::kUtf8Mark) ? std::ssize(qzini::kUtf8Mark) : 0, SEEK_SET) != 0)
        return kIniCannotSeek;

    IniFileLineSource source{.stream = stream};
    return IniRead(handle, IniLineFileInputFunction, &source);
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
    std::FILE* stream = std::fopen(path, "rbe");
    if (!stream)
        return stat(path, &status) == 0 ? kIniCannotOpenInput : kIniNoSuchFile;
    const qz::ScopeExit closeStream([stream] { std::fclose(stream); });

    // Taken first, so that a change during the read makes the file count as newer.
    const std::time_t modTime = fstat(fileno(stream), &status) == 0 ? status.st_mtime : 0;
    return qzini::ReportingOutOfMemory([&] {
        std::string pathToStore = path;
        const int result = qzini_IniReadFromFileHelper(handle, stream);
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
