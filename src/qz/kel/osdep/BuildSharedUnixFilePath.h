#pragma once

#include "qz/kel/StringBase.h"

namespace qz::kel::osdep {

/// The root under which processes meet for named objects: the bytes of QZKELTMPSHAREDFILEDIR as they stand, if it holds
/// an absolute path, else /var/tmp/tavorin/shared. The bytes are never converted, so processes in every locale meet in
/// one place, whatever the root holds. Since /var/tmp is a place that cleaners of temporary files may empty, a host
/// whose processes must keep meeting for as long as they run names a folder that no cleaner visits.
NarrowString SharedUnixRoot();

/// The path of the file at which processes meet for a named object: `<root>/<subdirectory>/<name>`, under the root that
/// SharedUnixRoot gives now.
///
/// Makes the subdirectory, and throws what CreateSharedUnixDir throws. A name that is not a plain file name throws
/// InvalidArgument, and a subdirectory or name that the locale cannot express exactly PosixError with EILSEQ, before
/// anything is made.
NarrowString BuildSharedUnixFilePath(const WideString& subdirectory, const WideString& name);

/// The same under a root that was read before, so that what an object was first opened on stays where it is.
NarrowString BuildSharedUnixFilePath(const NarrowString& root, const WideString& subdirectory, const WideString& name);

} // namespace qz::kel::osdep
