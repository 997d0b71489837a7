#include "qz/kel/osdep/ThreadSetDebugName.h"

#include <string>
#include <string_view>

#include <pthread.h>

namespace qz::kel::osdep {

void ThreadSetDebugName(unsigned long, unsigned long, const char* name)
{
    constexpr std::size_t kLongestName = 15;
    constexpr std::string_view kEllipsis = "...";
    constexpr std::size_t kKept = (kLongestName - kEllipsis.size()) / 2;

    if (!name)
        return;
    std::string shown = name;
    if (shown.size() > kLongestName)
        shown.replace(kKept, shown.size() - 2 * kKept, kEllipsis);
    pthread_setname_np(pthread_self(), shown.c_str());
}

} // namespace qz::kel::osdep
