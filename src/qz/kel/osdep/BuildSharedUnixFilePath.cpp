/*
 * Turns a subdirectory and an object name into one path under the shared root. The name is checked
 * first, then the parts are converted and joined, and the directory is made last.
 */
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"

#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/path.h"

#include <cstdlib>

namespace qz::kel::osdep {
namespace {

bool isPlainFileName(const WideString& name)
{
    // A name such as "../x" would lead out of the subdirectory, and an embedded null would cut the
    // path short at c_str().
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == WideString::npos &&
           !name.hasEmbeddedNull();
}

} // namespace

NarrowString SharedUnixRoot()
{
    const char* const chosen = std::getenv("QZKELTMPSHAREDFILEDIR");
    // A relative value counts as unset, since it would depend on each process's working directory.
    return chosen && chosen[0] == '/' ? chosen : "/var/tmp/tavorin/shared";
}

NarrowString BuildSharedUnixFilePath(const WideString& subdirectory, const WideString& name)
{
    return BuildSharedUnixFilePath(SharedUnixRoot(), subdirectory, name);
}

NarrowString BuildSharedUnixFilePath(const NarrowString& root, const WideString& subdirectory, const WideString& name)
{
    if (!isPlainFileName(name))
        Throw(exception::InvalidArgument());
    // Before anything is made, since two names that the locale turned into one would share one object.
    NarrowString file = path::Join(path::Join(root, PathBytes(subdirectory)), PathBytes(name));
    CreateSharedUnixDirOf(file.c_str());
    return file;
}

} // namespace qz::kel::osdep
