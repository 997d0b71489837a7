#pragma once

#include "qz/kel/StringBase.h"

// Paths and the operations on files and directories. A path reaches the system in the character set of the current
// locale; the entries of a tree that is removed or copied are reached by their own bytes, whatever the locale. The
// functions keep no state, so any thread may call them.
//
// Unless said otherwise, whatever touches the file system throws InvalidArgument for a relative path and PosixError
// for a failed system call. An operation on several files stops at its first failure and leaves what it has done.
//
// Every path that these functions and FindFiles give back leads every one of them to that same file, whatever the
// locale, as long as it has not changed in between. A byte that the locale cannot read appears in such a path as the
// unit 0xDC00 plus the byte (U+DC80 to U+DCFF), which no character set holds; so does every byte above ASCII of a name
// whose reading the locale would write back as other bytes. Any other unit that the locale cannot express, and a zero,
// make a path that no name has: a question about it answers false, and anything else throws PosixError with EILSEQ
// before it touches the file system.
namespace qz::kel::osdep::path {

// Paths as texts. These do not look at the file system.

/// What follows the last slash.
WideString BaseName(const WideString& path);
/// What precedes the last run of slashes; a run at the very start is kept.
WideString DirName(const WideString& path);
/// The two with one slash between them, or the second alone if it is absolute or the first is empty.
WideString Join(const WideString& front, const WideString& back);
NarrowString Join(const NarrowString& front, const NarrowString& back);
bool IsAbs(const WideString& path);
bool IsPathAbsolute(const wchar_t* path);
/// Resolves "." and "..". Gives the empty text for a path that is relative, climbs above the root or holds "...".
WideString NormalizePath(const WideString& path);
/// Throws InvalidArgument for the empty path.
void MakePathEndInSlash(WideString& path);
/// The path itself: this platform has no other form for long ones.
WideString MakePathExtendedLength(const WideString& path);
void GetPathDelimiter(wchar_t& delimiter);
bool PlatformSupportsSymLinks();

// The working directory, which all threads share, and temporary names.

/// Empty if it cannot be determined.
WideString GetCWD();
/// Takes a relative path too, and gives the previous directory.
WideString SetCWD(const WideString& directory);
WideString AbsPath(const WideString& path);
/// The value of TMPDIR, or "/var/tmp/" if that is not set.
WideString TempDirName();
/// A name that begins with the prefix, which is not empty, and that nothing in the directory has just now. No file is
/// made. An empty directory stands for TempDirName; a missing one throws NonexistentException.
WideString TempFileName(const WideString& prefix, const WideString& directory);

// Questions about what lies at a path.

/// Follows links. False for a relative path and for any failure.
bool IsDirectory(const wchar_t* path);
/// False for a relative path and for any failure.
bool IsSymLink(const wchar_t* path);
/// Follows links, and is true only for a plain file. Throws PosixError for a failure other than a missing name.
bool DoesFileExist(const WideString& path);
/// The link's text as it stands. Throws InvalidArgument if the path is no link.
WideString ResolveSymLink(const WideString& path);

// Changes.

/// Makes the missing directories up to the last slash, so end the path with one to have all of it made. They are for
/// their owner only, or get exactly the mode given, whatever the umask. Throws ObjectAlreadyExists if something else is
/// in the way, and AccessDenied for other failures.
void CreateDir(const wchar_t* path);
void CreateDir(const wchar_t* path, unsigned int mode);
/// Removes an empty directory, or a link to a directory. Throws NonexistentException if IsDirectory denies it, and
/// AccessDenied if it cannot be removed.
void RemoveDir(const wchar_t* path);
/// RemoveDir, with all that the directory holds. Links are removed, never followed. Each directory is reached from the
/// one that holds it, by its descriptor, so a subfolder that another program swaps for a link is removed as the link,
/// and nothing outside the tree is touched. What another program or thread removes meanwhile counts as removed, and
/// the rest is still removed. A tree may be of any depth, deeper than the longest path the system takes too: only a
/// few tens of descriptors are open at a time. Going back up past them, each directory must be the one that was left,
/// or else another program has moved part of the tree, and the removal stops there with AccessDenied. A path that ends
/// in "." or ".." throws PosixError with EINVAL before anything is removed.
void RemoveDirForce(const wchar_t* path);
/// When quiet it ignores failures, and takes a relative path too.
void RemoveFile(const wchar_t* path, bool quiet);
void RemoveFile(const WideString& path, bool quiet);
/// Takes relative paths too.
void CreateSymLink(const WideString& link, const WideString& target);

/// A new target is for its owner only, and an old one keeps its mode. Copying a file onto itself, under whatever name,
/// changes nothing. Throws FileAlreadyExists unless it may overwrite, and FileReadFailed or FileWriteFailed.
void CpFile(const WideString& from, const WideString& to, bool overwrite);
/// Copies all but the hidden entries, following links and overwriting files; a link to a directory, a sibling in the
/// same tree too, becomes a directory of its own. The target is made as by CreateDir. Throws NonexistentException for a
/// missing source and InvalidArgument for a target inside it, and stops with PosixError at a link that leads nowhere.
/// Below its root, the target is reached through the descriptors of its directories, each made and opened in the one
/// above it, so a link that another program swaps in for one of them, or for a file, fails with ELOOP and is never
/// followed. A link that is in the target when the copy comes to it is followed, as on the source side.
/// Before anything is made for it, an entry on either side is refused with PosixError: ENOTSUP for what is neither a
/// directory nor a plain file (a FIFO, a device, a socket, or a link to one), and ELOOP for a link that following would
/// loop: to the directory that holds the link or one above it, into the other tree, to a directory that holds either
/// root, or around through other links.
void CpDir(const WideString& from, const WideString& to);
/// Across file systems the file is copied, and is then for its owner only. An old target stays until the copy is whole.
void RenameFile(const WideString& from, const WideString& to);

} // namespace qz::kel::osdep::path
