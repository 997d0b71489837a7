#pragma once

#include "common/RetryOnEintr.h"

#include <cerrno>
#include <cstddef>

#include <sys/types.h>

namespace qz {

/// Reads or writes (`transfer` is ::read or ::write) until all bytes have gone, the end of the file comes or a call
/// fails, and gives the number of bytes that went. Where it gives fewer, errno is 0 if the end of the file cut it
/// short.
template <class Transfer, class Byte>
std::size_t TransferAll(Transfer transfer, int descriptor, Byte* bytes, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t moved = RetryOnEintr([&] {
            errno = 0;
            return transfer(descriptor, bytes + done, count - done);
        });
        if (moved <= 0)
            break;
        done += static_cast<std::size_t>(moved);
    }
    return done;
}

} // namespace qz
