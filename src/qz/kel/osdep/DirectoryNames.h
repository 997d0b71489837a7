#pragma once

#include "qz/kel/StringBase.h"

#include <vector>

// What the tree operations behind path.h share. A tree is walked by the bytes of its names as the file system holds
// them, which costs no conversion and holds while another thread changes the locale.
namespace qz::kel::osdep::path::detail {

/// The names in a directory, never "." or "..", and those that begin with a dot only if asked for. Throws PosixError if
/// the directory cannot be opened; a failure to read on ends the list.
std::vector<NarrowString> ListNames(const NarrowString& directory, bool includeHidden);
/// The same for a directory that is open. The descriptor stays the caller's.
std::vector<NarrowString> ListNames(int directory, bool includeHidden);

/// The entry's path: the directory, one slash and the name.
NarrowString EntryPath(const NarrowString& directory, const NarrowString& name);

} // namespace qz::kel::osdep::path::detail
