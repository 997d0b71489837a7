#pragma once

#include <cerrno>

namespace qz {

/// Makes a system call that reports failure as -1, again for as long as a signal interrupts it.
template <class Call>
auto RetryOnEintr(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

} // namespace qz
