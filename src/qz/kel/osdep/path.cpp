#include "qz/kel/osdep/path.h"

#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/PathChecks.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz::kel::osdep::path {
namespace {

using namespace path::detail;

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr int kTempNameAttempts = 100;
constexpr std::uint32_t kTempSuffixLength = 6;

WideString RandomSuffix()
{
    constexpr std::wstring_view kAlphabet = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    WideString suffix(kTempSuffixLength, L'X');
    for (wchar_t& unit : suffix)
        unit = kAlphabet[random() % kAlphabet.size()];
    return suffix;
}

/// Through a descriptor, since under a parent that others may write to the name could be a link by now.
bool SetDirectoryMode(const NarrowString& directory, mode_t mode)
{
    const FileDescriptor opened(
        RetryOnEintr([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    return opened && RetryOnEintr([&] { return fchmod(opened.get(), mode); }) == 0;
}

void CreateOneDir(const NarrowString& directory, std::optional<mode_t> exactMode)
{
    const int error = ErrorOf(mkdir, directory, exactMode ? *exactMode | S_IRUSR : kPrivateDirectoryMode);
    if (error == EEXIST) {
        // Another process may have been quicker.
        if (IsDirectoryAt(directory))
            return;
        Throw(exception::ObjectAlreadyExists());
    }
    if (error != 0)
        Throw(exception::AccessDenied(PathText(directory.view())));
    if (exactMode && !SetDirectoryMode(directory, *exactMode)) {
        ErrorOf(rmdir, directory);
        Throw(exception::AccessDenied(PathText(directory.view())));
    }
}

void CreateDirs(const WideString& path, std::optional<mode_t> exactMode)
{
    const NarrowString bytes = AbsolutePathBytes(path);
    for (auto slash = bytes.find('/', 1); slash != NarrowString::npos; slash = bytes.find('/', slash + 1)) {
        if (const NarrowString directory = bytes.substr(0, slash); !IsDirectoryAt(directory))
            CreateOneDir(directory, exactMode);
    }
}

} // namespace

WideString GetCWD()
{
    std::error_code ignored;
    return PathText(std::filesystem::current_path(ignored).native());
}

WideString SetCWD(const WideString& directory)
{
    WideString previous = GetCWD();
    RequireSuccess(ErrorOf(chdir, PathBytes(directory)));
    return previous;
}

WideString AbsPath(const WideString& path)
{
    return path.view() == L"." ? GetCWD() : Join(GetCWD(), path);
}

WideString TempDirName()
{
    const char* directory = std::getenv("TMPDIR");
    return directory ? PathText(directory) : WideString(L"/var/tmp/");
}

WideString TempFileName(const WideString& prefix, const WideString& directory)
{
    if (prefix.empty())
        Throw(exception::InvalidArgument());
    WideString place = directory.empty() ? TempDirName() : directory;
    RequireDirectory(AbsolutePathBytes(place));
    MakePathEndInSlash(place);

    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        WideString name = place + prefix + RandomSuffix();
        struct stat status;
        const int error = ErrorOf(lstat, PathBytes(name), &status);
        if (error == ENOENT)
            return name;
        RequireSuccess(error);
    }
    Throw(PosixError(EEXIST));
}

bool IsDirectory(const wchar_t* path)
{
    const auto bytes = IsPathAbsolute(path) ? ExactPathBytes(path) : std::nullopt;
    return bytes && IsDirectoryAt(*bytes);
}

bool IsSymLink(const wchar_t* path)
{
    const auto bytes = IsPathAbsolute(path) ? ExactPathBytes(path) : std::nullopt;
    return bytes && IsSymLinkAt(*bytes);
}

bool DoesFileExist(const WideString& path)
{
    RequireAbsolute(path);
    // No name reads as a path that ExactPathBytes refuses, so no file is there.
    const auto bytes = ExactPathBytes(path);
    struct stat status;
    const int error = bytes ? ErrorOf(stat, *bytes, &status) : ENOENT;
    if (error == ENOENT)
        return false;
    RequireSuccess(error);
    return S_ISREG(status.st_mode);
}

WideString ResolveSymLink(const WideString& path)
{
    const NarrowString bytes = AbsolutePathBytes(path);
    if (!IsSymLinkAt(bytes))
        Throw(exception::InvalidArgument());
    std::error_code error;
    const auto text = std::filesystem::read_symlink(bytes.c_str(), error);
    RequireSuccess(error.value());
    return PathText(text.native());
}

void CreateDir(const wchar_t* path)
{
    CreateDirs(path, std::nullopt);
}

void CreateDir(const wchar_t* path, unsigned int mode)
{
    CreateDirs(path, mode);
}

void RemoveFile(const wchar_t* path, bool quiet)
{
    RemoveFile(WideString(path), quiet);
}

void RemoveFile(const WideString& path, bool quiet)
{
    if (!quiet) {
        RequireSuccess(ErrorOf(unlink, AbsolutePathBytes(path)));
    } else if (const auto bytes = ExactPathBytes(path)) {
        ErrorOf(unlink, *bytes);
    }
}

void CreateSymLink(const WideString& link, const WideString& target)
{
    const NarrowString linkBytes = PathBytes(link);
    RequireSuccess(ErrorOf(symlink, PathBytes(target), linkBytes.c_str()));
}

} // namespace qz::kel::osdep::path
