#include "qz/kel/osdep/ThreadSetDebugName.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <pthread.h>

namespace qz::kel::osdep {

void ThreadSetDebugName(unsigned long, unsigned long, const char* name) noexcept
{
    constexpr std::size_t kLongestName = 15;
    constexpr std::string_view kEllipsis = "...";
    constexpr std::size_t kKept = (kLongestName - kEllipsis.size()) / 2;

    if (!name)
        return;
    // A new thread calls this first, where a failed allocation would end the process.
    std::array<char, kLongestName + 1> shown{};
    const std::string_view whole = name;
    if (whole.size() <= kLongestName) {
        std::ranges::copy(whole, shown.data());
    } else {
        char* next = shown.data();
        for (const std::string_view part : {whole.substr(0, kKept), kEllipsis, whole.substr(whole.size() - kKept)})
            next = std::ranges::copy(part, next).out;
    }
    pthread_setname_np(pthread_self(), shown.data());
}

} // namespace qz::kel::osdep
