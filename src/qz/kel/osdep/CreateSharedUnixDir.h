#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/osdep/FileDescriptor.h"

#include <filesystem>

// Anyone can write to the shared directories, and so can plant a link there that points at something of ours. Their
// paths are therefore walked one open directory at a time. A link on the way is followed only if no other user can have
// put it there, and one in the place of the directory itself never; such a link throws PosixError with ENOTDIR.
namespace qz::kel::osdep {

/// Makes sure that the directory exists with the mode 0777, unless it is another user's and keeps its own. Missing
/// directories above it get the same mode.
///
/// Throws InvalidArgument for a relative path, ObjectAlreadyExists if a file is in the way, AccessDenied if a directory
/// cannot be made, PosixError with EILSEQ for a path that the locale cannot express exactly, and otherwise PosixError.
void CreateSharedUnixDir(const WideString& directory);

/// The same for the directory of a shared file, named in the system's own bytes.
void CreateSharedUnixDirOf(const std::filesystem::path& file);

/// Opens an existing directory, to reach its files through. Throws PosixError.
FileDescriptor OpenSharedUnixDir(const std::filesystem::path& directory);

} // namespace qz::kel::osdep
