#include "common/RetryOnEintr.h"
#include "common/TransferAll.h"
#include "qzini/Document.h"
#include "qzini/IniFile.h"
#include "qzini/Toolbox.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kUniqueTempName = "ini$$.TMPXXXXXX";
constexpr std::string_view kTempExtension = ".TMP";

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kModeLeftToUmask = 0666;

int Open(const std::string& path, int flags, mode_t mode = 0)
{
    return qz::RetryOnEintr([&] { return open(path.c_str(), flags | O_CLOEXEC, mode); });
}

/// With its last slash, and empty when the path has none.
std::string DirectoryPart(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

std::string FixedTempPath(std::string path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (slash != path.npos && dot != path.npos && dot > slash && !path.ends_with(kTempExtension))
        path.resize(dot);
    return path.append(kTempExtension);
}

/// A rename does not ask whether the file it replaces may be written.
bool MayOverwrite(const std::string& path)
{
    const int descriptor = Open(path, O_RDWR);
    return descriptor != -1 && close(descriptor) == 0;
}

/// Asks the directory, since a trial file under the target's name could be seen by a reader.
bool MayCreate(const std::string& path)
{
    return faccessat(AT_FDCWD, DirectoryPart(path).append(".").c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

/// Does what the caller's rights allow. Under another group than the old one, the group gets no more than everyone.
void TakeOverOwnerAndMode(int descriptor, const struct stat& old)
{
    const bool keptGroup =
        fchown(descriptor, old.st_uid, old.st_gid) == 0 || fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0;
    const mode_t groupOnly = old.st_mode & S_IRWXG & ~((old.st_mode & S_IRWXO) << 3);
    fchmod(descriptor, old.st_mode & ALLPERMS & ~(keptGroup ? 0 : groupOnly));
}

bool Sync(int descriptor)
{
    // EINVAL only says that this kind of file has nothing to flush.
    return qz::RetryOnEintr([&] { return fsync(descriptor); }) == 0 || errno == EINVAL;
}

bool WriteAll(int descriptor, std::string_view bytes)
{
    return qz::TransferAll(::write, descriptor, bytes.data(), bytes.size()) == bytes.size();
}

/// The line sink of a file: it gathers lines and hands them to the system in blocks, so that a document of any size
/// costs no more memory than one block and its longest line. The block is the library's own and no stream's, so a child
/// that is forked meanwhile and exits writes none of it again.
class BlockSink {
public:
    explicit BlockSink(int descriptor) : m_descriptor(descriptor) { m_block.reserve(kBlockSize); }

    static int Line(void* context, const char* line)
    {
        auto& sink = *static_cast<BlockSink*>(context);
        return sink.Add(line) && sink.Add("\n") ? kIniOk : kIniWriteFailed;
    }

    bool Add(std::string_view bytes)
    {
        if (m_block.size() + bytes.size() > kBlockSize) {
            if (!Flush())
                return false;
            // A line that would fill a block by itself goes out as it stands, without a copy.
            if (bytes.size() >= kBlockSize)
                return WriteAll(m_descriptor, bytes);
        }
        m_block.append(bytes);
        return true;
    }

    bool Flush()
    {
        const bool written = WriteAll(m_descriptor, m_block);
        m_block.clear();
        return written;
    }

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    const int m_descriptor;
    std::string m_block;
};

int WriteDocument(IniHandle handle, int descriptor)
{
    BlockSink sink(descriptor);
    if ((handle->options.writeFlags & kIniWriteUtf8Mark) && !sink.Add(qzini::kUtf8Mark))
        return kIniWriteFailed;
    if (const int result = IniWrite(handle, BlockSink::Line, &sink); result < 0)
        return result;
    return sink.Flush() ? kIniOk : kIniWriteFailed;
}

int WriteAndClose(IniHandle handle, int descriptor)
{
    int result = qzini::ReportingOutOfMemory([&] { return WriteDocument(handle, descriptor); });
    if (result == kIniOk && (handle->options.writeFlags & kIniWriteSynced) && !Sync(descriptor))
        result = kIniWriteFailed;
    // Not repeated on EINTR: the descriptor is gone then, and may already be another thread's.
    if (close(descriptor) != 0 && result == kIniOk)
        result = kIniWriteFailed;
    return result;
}

int WriteInPlace(IniHandle handle, const std::string& path)
{
    const int descriptor = Open(path, O_WRONLY | O_CREAT | O_TRUNC, kModeLeftToUmask);
    if (descriptor == -1)
        return kIniCannotOpenOutput;
    const int result = WriteAndClose(handle, descriptor);
    if (result != kIniOk)
        unlink(path.c_str());
    return result;
}

int WriteAndRename(IniHandle handle, const std::string& path)
{
    struct stat old;
    const bool replaces = stat(path.c_str(), &old) == 0;
    if (!(replaces ? MayOverwrite(path) : MayCreate(path)))
        return kIniAccessDenied;

    const bool unique = handle->options.writeFlags & kIniWriteUniqueTemp;
    std::string tempPath = unique ? DirectoryPart(path).append(kUniqueTempName) : FixedTempPath(path);
    int descriptor = -1;
    if (unique) {
        descriptor = mkostemp(tempPath.data(), O_CLOEXEC);
    } else {
        // What lies under a name that anyone can foresee may be a link, or open in another process.
        unlink(tempPath.c_str());
        descriptor = Open(tempPath, O_WRONLY | O_CREAT | O_EXCL, replaces ? kPrivateMode : kModeLeftToUmask);
    }
    if (descriptor == -1)
        return unique ? kIniNoTemporaryFile : kIniCannotOpenOutput;

    if (replaces)
        TakeOverOwnerAndMode(descriptor, old);
    else if (unique)
        fchmod(descriptor, kNewFileMode);

    int result = WriteAndClose(handle, descriptor);
    if (result == kIniOk && std::rename(tempPath.c_str(), path.c_str()) != 0)
        result = kIniAccessDenied;
    if (result != kIniOk)
        unlink(tempPath.c_str());
    return result;
}

} // namespace

int IniFileOutputFunc(void* stream, const char* line)
{
    auto* file = static_cast<std::FILE*>(stream);
    const int result = qzini_WriteStringToFile(file, line);
    return result < 0 ? result : qzini_WriteStringToFile(file, "\n");
}

int qzini_IniWriteToFileHelper(IniHandle handle, std::FILE* stream)
{
    if ((handle->options.writeFlags & kIniWriteUtf8Mark) &&
        qzini_WriteStringToFile(stream, qzini::kUtf8Mark.data()) < 0)
        return kIniWriteFailed;
    if (const int result = IniWrite(handle, IniFileOutputFunc, stream); result < 0)
        return result;
    return std::fflush(stream) == 0 ? kIniOk : kIniWriteFailed;
}

int IniWriteToFile(IniHandle handle, const char* path)
{
    if (!handle || !path || *path == '\0')
        return kIniBadArgument;
    return qzini::ReportingOutOfMemory([&] {
        std::string target = path;
        const bool safely = handle->options.writeFlags & kIniWriteSafely;
        const int result = safely ? WriteAndRename(handle, target) : WriteInPlace(handle, target);
        if (result == kIniOk) {
            if (struct stat status; stat(path, &status) == 0)
                handle->storedModTime = status.st_mtime;
            handle->storedPath = std::move(target);
        }
        return result;
    });
}

int IniWriteToFilePtr(IniHandle handle, std::FILE* stream, int keepPosition)
{
    if (!handle || !stream)
        return kIniBadArgument;
    if (handle->options.writeFlags & kIniWriteSafely)
        return kIniStreamRefused;
    if (!keepPosition) {
        // Output that still waits in the stream must not reach the file after it has been emptied.
        std::fflush(stream);
        if (qz::RetryOnEintr([&] { return ftruncate(fileno(stream), 0); }) != 0)
            return errno == EACCES || errno == EBADF ? kIniAccessDenied : kIniStreamRefused;
        if (std::fseek(stream, 0, SEEK_SET) != 0)
            return kIniStreamRefused;
    }
    return qzini_IniWriteToFileHelper(handle, stream);
}

void qzini_RemoveFileIfExists(const char* path)
{
    std::remove(path);
}
