#pragma once

#include "support/Socket.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <initializer_list>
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

/// A call that a socket refuses, and what the host hears of it.
struct RefusedCall {
    std::string name;
    std::function<void(const Socket&)> make;
    Status report;
};

/// The calls that a socket in queued read mode, connected in this mode, refuses: each with a time-out out of range,
/// and a read or a write that the mode does not allow.
inline std::vector<RefusedCall> RefusedCalls(KRMVAccessModes mode)
{
    const Status badTimeout{krmvConnectionError, S_OK, "Error: Timeout value out of range."};
    const Status badMode{krmvConnectionError, S_OK, "Error: Incorrect access mode."};
    const bool bReads = mode & krmvRead;
    const bool bWrites = mode & krmvWrite;
    return {
        {"SyncConnectTo(-2)", [](const Socket& socket) { socket.SyncConnect("test://a", krmvRead, -2); }, badTimeout},
        {"SyncDisconnect(-2)", [](const Socket& socket) { socket.SyncDisconnect(-2); }, badTimeout},
        {bReads ? "SyncRead(-2)" : "SyncRead without read access",
         [=](const Socket& socket) { socket.SyncRead(bReads ? -2 : krmvWaitForever); }, bReads ? badTimeout : badMode},
        {bWrites ? "SyncWrite(v, -2)" : "SyncWrite without write access",
         [=](const Socket& socket) { socket.SyncWrite(Number(0), bWrites ? -2 : krmvWaitForever); },
         bWrites ? badTimeout : badMode},
    };
}

/// How many values a connection carries in each direction after a refused call.
inline constexpr int kValuesAfterRefusal = 25;

/// The far end of a connection, as a test drives it.
struct FarEnd {
    /// A live socket in queued read mode.
    std::function<Socket(KRMVAccessModes)> connect;
    /// Checks that the write of this number has arrived.
    std::function<void(double)> take = [](double) {};
    /// Sends this number to the socket.
    std::function<void(double)> send = [](double) {};
    /// Whether what a socket writes comes back to it, so that a socket that reads and writes is sent nothing more.
    bool bEchoes = false;
};

/// Reads with SyncRead(-1) until the number comes. A value sent before it may come first.
inline bool ReadsUntil(const Socket& socket, double number)
{
    for (int turn = 0; turn < kMostTurns; ++turn) {
        bool bRead = false;
        if (!ReturnsInTime(socket, [&] { bRead = socket.SyncRead(krmvWaitForever); }) || !bRead)
            return false;
        if (socket.CurrentNumber() == number)
            return true;
    }
    return false;
}

/// What GetLastStatus tells of the connection itself: its last report, before or after the refusal that the host heard
/// first, where an acceptance or the end of a write keeps the state before it.
inline Status OwnStatus(Status own, const std::vector<Status>& heard)
{
    for (auto status = heard.begin() + std::min<std::size_t>(heard.size(), 1); status < heard.end(); ++status) {
        if (!status->text.starts_with("Write ack: ") && !status->text.starts_with("Write end: "))
            own.state = status->state;
        own.hr = status->hr;
        own.text = status->text;
    }
    return own;
}

/// Makes each refused call on a new connection of each mode, and shows that the connection goes on as before: each
/// value written arrives, and each value sent is read by a SyncRead that waits for it. The host hears the refusal, and
/// GetLastStatus tells it until the next call, and from then on the connection's own state, also after a read that
/// times out.
inline void ExpectRefusedCallsToLeaveTheConnection(const FarEnd& farEnd, std::initializer_list<KRMVAccessModes> modes)
{
    for (const KRMVAccessModes mode : modes) {
        for (const RefusedCall& refused : RefusedCalls(mode)) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + refused.name);
            const Socket socket = farEnd.connect(mode);
            const Status before = socket.LastStatus();
            socket.heard->Clear();
            refused.make(socket);
            EXPECT_EQ(socket.heard->Statuses(), std::vector{refused.report});
            EXPECT_EQ(socket.LastStatus(), refused.report);

            for (int i = 1; i <= kValuesAfterRefusal; ++i) {
                if (mode & krmvWrite) {
                    ASSERT_TRUE(socket.SyncWrite(Number(i))) << i;
                    EXPECT_EQ(socket.LastStatus(), OwnStatus(before, socket.heard->Statuses())) << i;
                    farEnd.take(i);
                }
                if (mode & krmvRead) {
                    if (!(mode & krmvWrite && farEnd.bEchoes))
                        farEnd.send(i);
                    ASSERT_TRUE(ReadsUntil(socket, i)) << i;
                    EXPECT_EQ(socket.LastStatus(), OwnStatus(before, socket.heard->Statuses())) << i;
                }
            }
            if (mode & krmvRead) {
                // What was sent has been read, and maybe an echo of it too.
                DrainUntilTimedOut(socket, 0);
                EXPECT_EQ(socket.LastStatus(), OwnStatus(before, socket.heard->Statuses()));
            }
        }
    }
}

} // namespace support
