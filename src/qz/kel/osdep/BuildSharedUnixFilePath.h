#pragma once

#include "qz/kel/StringBase.h"

namespace qz::kel::osdep {

/// The path of the file at which processes meet for a named object: `<root>/<subdirectory>/<name>`. The root is
/// /var/tmp/tavorin/shared, unless QZKELTMPSHAREDFILEDIR holds an absolute path.
///
/// Makes the subdirectory, and throws what CreateSharedUnixDir throws. A name that is not a plain file name throws
/// InvalidArgument, and a path that the locale cannot express exactly PosixError with EILSEQ, before anything is made.
NarrowString BuildSharedUnixFilePath(const WideString& subdirectory, const WideString& name);

} // namespace qz::kel::osdep
