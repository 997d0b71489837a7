#pragma once

#include "qz/kel/StringBase.h"

namespace qz::kel::osdep {

/// Opens a file for reading and writing, creating it if need be, and gives it the mode 0666 unless it is another
/// user's. The caller owns the descriptor, which is closed on exec.
///
/// Throws PosixError; also for a link, a file with a second name, or anything else but a plain file, since whoever put
/// that there may want it opened with our rights.
int CreateSharedUnixFile(const NarrowString& path);

} // namespace qz::kel::osdep
