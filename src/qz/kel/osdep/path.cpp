#include "qz/kel/osdep/path.h"

#include "qz/kel/osdep/DirectoryNames.h"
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

void CreateOneDir(const WideString& directory, std::optional<mode_t> exactMode)
{
    const int error = ErrorOf(mkdir, directory, exactMode ? *exactMode | S_IRUSR : kPrivateDirectoryMode);
    if (error == EEXIST) {
        // Another process may have been quicker.
        if (IsDirectory(directory.c_str()))
            return;
        Throw(exception::ObjectAlreadyExists());
    }
    if (error != 0)
        Throw(exception::AccessDenied(directory));
    if (exactMode && !SetDirectoryMode(directory, *exactMode)) {
        ErrorOf(rmdir, directory);
        Throw(exception::AccessDenied(directory));
    }
}

void CreateDirs(const WideString& path, std::optional<mode_t> exactMode)
{
    RequireAbsolute(path);
    for (auto slash = path.find(L'/', 1); slash != WideString::npos; slash = path.find(L'/', slash + 1)) {
        if (const WideString directory = path.substr(0, slash); !IsDirectory(directory.c_str()))
            CreateOneDir(directory, exactMode);
    }
}

/// Tells whether there was a link to remove. The system looks through a link whose name is followed by a slash.
bool RemoveIfLink(const WideString& path)
{
    const WideString name = path.view().ends_with(L'/') ? DirName(path) : path;
    if (!IsSymLink(name.c_str()))
        return false;
    RemoveFile(name, /*quiet=*/false);
    return true;
}

/// Empties a directory that is no link. A link to a directory is removed, not followed.
void RemoveContents(const NarrowString& directory)
{
    for (const NarrowString& name : ListNames(directory, /*includeHidden=*/true)) {
        const NarrowString entry = EntryPath(directory, name);
        struct stat target;
        struct stat itself;
        if (ErrorOf(stat, entry, &target) != 0 || !S_ISDIR(target.st_mode) || ErrorOf(lstat, entry, &itself) != 0 ||
            S_ISLNK(itself.st_mode)) {
            RequireSuccess(ErrorOf(unlink, entry));
            continue;
        }
        RemoveContents(entry);
        if (ErrorOf(rmdir, entry) != 0)
            Throw(exception::AccessDenied(WideString(entry)));
    }
}

} // namespace

WideString GetCWD()
{
    std::error_code ignored;
    return std::filesystem::current_path(ignored).c_str();
}

WideString SetCWD(const WideString& directory)
{
    WideString previous = GetCWD();
    RequireSuccess(ErrorOf(chdir, directory));
    return previous;
}

WideString AbsPath(const WideString& path)
{
    return path.view() == L"." ? GetCWD() : Join(GetCWD(), path);
}

WideString TempDirName()
{
    const char* directory = std::getenv("TMPDIR");
    return directory ? directory : "/var/tmp/";
}

WideString TempFileName(const WideString& prefix, const WideString& directory)
{
    if (prefix.empty())
        Throw(exception::InvalidArgument());
    WideString place = directory.empty() ? TempDirName() : directory;
    RequireAbsolute(place);
    RequireDirectory(place);
    MakePathEndInSlash(place);

    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        WideString name = place + prefix + RandomSuffix();
        struct stat status;
        const int error = ErrorOf(lstat, name, &status);
        if (error == ENOENT)
            return name;
        RequireSuccess(error);
    }
    Throw(PosixError(EEXIST));
}

bool IsDirectory(const wchar_t* path)
{
    struct stat status;
    return IsPathAbsolute(path) && ErrorOf(stat, path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsSymLink(const wchar_t* path)
{
    struct stat status;
    return IsPathAbsolute(path) && ErrorOf(lstat, path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool DoesFileExist(const WideString& path)
{
    RequireAbsolute(path);
    struct stat status;
    const int error = ErrorOf(stat, path, &status);
    if (error == ENOENT)
        return false;
    RequireSuccess(error);
    return S_ISREG(status.st_mode);
}

WideString ResolveSymLink(const WideString& path)
{
    if (!IsSymLink(path.c_str()))
        Throw(exception::InvalidArgument());
    std::error_code error;
    const auto text = std::filesystem::read_symlink(NarrowString(path).c_str(), error);
    RequireSuccess(error.value());
    return text.c_str();
}

void CreateDir(const wchar_t* path)
{
    CreateDirs(path, std::nullopt);
}

void CreateDir(const wchar_t* path, unsigned int mode)
{
    CreateDirs(path, mode);
}

void RemoveDir(const wchar_t* path)
{
    RequireDirectory(path);
    if (!RemoveIfLink(path) && ErrorOf(rmdir, path) != 0)
        Throw(exception::AccessDenied(path));
}

void RemoveDirForce(const wchar_t* path)
{
    RequireDirectory(path);
    if (RemoveIfLink(path))
        return;
    RemoveContents(path);
    RemoveDir(path);
}

void RemoveFile(const wchar_t* path, bool quiet)
{
    RemoveFile(WideString(path), quiet);
}

void RemoveFile(const WideString& path, bool quiet)
{
    if (!quiet)
        RequireAbsolute(path);
    const int error = ErrorOf(unlink, path);
    if (!quiet)
        RequireSuccess(error);
}

void CreateSymLink(const WideString& link, const WideString& target)
{
    RequireSuccess(ErrorOf(symlink, target, NarrowString(link).c_str()));
}

} // namespace qz::kel::osdep::path
