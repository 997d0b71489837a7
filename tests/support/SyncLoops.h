#pragma once

#include "support/Socket.h"

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {

/// The loops that hosts write against the synchronous calls. Each is bounded, so that a loop that would spin or wait
/// for ever shows as a failure of the test instead of a test that never ends.

/// More turns than any of these loops should take.
inline constexpr int kMostTurns = 1000;

/// The time-outs of the three drains that hosts write: one that never waits, one that waits for ever, one in between.
inline constexpr std::int32_t kDrainTimeouts[] = {0, krmvWaitForever, 5000};

/// Takes values with SyncRead until it times out, and gives their numbers (-1 for a value that is none). Each value
/// that SyncRead hands out as not timed out must be a new one.
inline std::vector<double> DrainUntilTimedOut(const Socket& socket, std::int32_t timeout)
{
    std::vector<double> numbers;
    for (int turn = 0; turn < kMostTurns; ++turn) {
        std::int32_t timedOut = -1;
        EXPECT_EQ(socket->SyncRead(timeout, &timedOut), S_OK);
        if (timedOut)
            return numbers;
        EXPECT_EQ(socket->GetDataUpdated(), 1) << "a value handed out as new that is not";
        numbers.push_back(socket.CurrentNumber());
    }
    ADD_FAILURE() << "SyncRead(" << timeout << ") never timed out";
    return numbers;
}

/// Whether the operation returns within the patience of the tests. If it does not, the socket is disconnected from
/// this thread, which ends any wait, so that a hang fails the test instead of stopping it.
template <class Operation>
bool ReturnsInTime(const Socket& socket, Operation operation)
{
    auto running = std::async(std::launch::async, operation);
    if (running.wait_for(std::chrono::milliseconds(kPatienceMs)) == std::future_status::ready)
        return true;
    socket->Disconnect();
    return false;
}

/// What a socket at its end must do: a SyncRead that waits for ever returns at once as timed out and leaves the value
/// and its flag as they are, and so does one that does not wait.
inline void ExpectNothingMoreToRead(const Socket& socket)
{
    const double current = socket.CurrentNumber();
    for (const std::int32_t timeout : kDrainTimeouts) {
        bool bTimedOut = false;
        EXPECT_TRUE(ReturnsInTime(socket, [&] { bTimedOut = !socket.SyncRead(timeout); })) << timeout;
        EXPECT_TRUE(bTimedOut) << timeout;
        EXPECT_EQ(socket->GetDataUpdated(), 0) << timeout;
        EXPECT_EQ(socket.CurrentNumber(), current) << timeout;
    }
}

/// The processor time that this thread has used so far.
inline std::chrono::nanoseconds ThreadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

/// Whether a SyncRead of so many milliseconds, on a socket that is live but gets nothing, waits for the whole time
/// while the thread sleeps for nearly all of it.
inline bool WaitsAsleep(const Socket& socket, std::int32_t timeout = 200)
{
    const auto began = std::chrono::steady_clock::now();
    const auto used = ThreadTime();
    const bool bTimedOut = !socket.SyncRead(timeout);
    const auto busy = ThreadTime() - used;
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(bTimedOut);
    EXPECT_GE(waited, std::chrono::milliseconds(timeout));
    return bTimedOut && busy * 10 < waited;
}

} // namespace support
