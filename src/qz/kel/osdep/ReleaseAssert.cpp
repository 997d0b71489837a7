#include "qz/kel/osdep/ReleaseAssert.h"

#include "qz/kel/osdep/INIFileManager.h"

#include <cstdio>

namespace qz::kel::osdep {
namespace {

bool ReadSetting()
{
    const INIFileManager settings("halvex.ini", "OXE");
    bool show = false;
    return settings.read(settings.getSectionName(), "ShowReleaseAsserts", show) && show;
}

// Read at load time, before the host may change its working directory. It is false until then.
const bool k_showAssertDialog = ReadSetting();

} // namespace

void OutputReleaseAssertion(const char* expression, const char* message, const char* file, unsigned int line)
{
    if (!k_showAssertDialog)
        return;
    std::fprintf(stderr, "%s(%d): Release Assertion failed: %s\a\n", file, static_cast<int>(line),
                 *message ? message : expression);
    std::fflush(stderr);
}

} // namespace qz::kel::osdep
