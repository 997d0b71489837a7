#include "qz/kel/osdep/BuildSharedUnixFilePath.h"

#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/PathBytes.h"
#include "qz/kel/osdep/path.h"

#include <cstdlib>

namespace qz::kel::osdep {
namespace {

WideString sharedRoot()
{
    const WideString chosen = std::getenv("QZKELTMPSHAREDFILEDIR");
    return path::IsAbs(chosen) ? chosen : L"/var/tmp/tavorin/shared";
}

bool isPlainFileName(const WideString& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == WideString::npos &&
           !name.hasEmbeddedNull();
}

} // namespace

NarrowString BuildSharedUnixFilePath(const WideString& subdirectory, const WideString& name)
{
    if (!isPlainFileName(name))
        Throw(exception::InvalidArgument());
    WideString directory = path::Join(sharedRoot(), subdirectory);
    path::MakePathEndInSlash(directory);
    // Before anything is made, since two names that the locale turned into one would share one object.
    NarrowString bytes = PathBytes(path::Join(directory, name));
    CreateSharedUnixDir(directory);
    return bytes;
}

} // namespace qz::kel::osdep
