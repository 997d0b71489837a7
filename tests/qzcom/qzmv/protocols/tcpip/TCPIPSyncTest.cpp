// The synchronous calls on "tcpip" sockets that more than one thread drives.

#include "common/ScopeExit.h"
#include "marvane/BundledHost.h"
#include "support/Loopback.h"
#include "support/Packet.h"
#include "support/SyncLoops.h"

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using support::Socket;

// Runs real loopback connections and checks that synchronous calls end properly: a disconnect
// while another thread keeps connecting the same socket, and refused calls on a connection that
// must stay usable. In the first test a shared counter paces the connecting thread; in the second,
// callbacks give the shared checks a far end to send from and receive at.
constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;

TEST(TCPIPSync, ADisconnectReturnsOnceItsOwnIsDoneWhileAnotherThreadConnects)
{
    constexpr int kRounds = 1000;
    QZSetGXClassCreator(MarvaneHostCreateClass);
    // The peers are never accepted: a connection that waits in the backlog is made all the same.
    const support::TcpListener listener;
    const std::string url = "tcpip://" + listener.Address() + "/[flexpacket]";
    for (const std::int32_t timeout : {1000, krmvWaitForever}) {
        SCOPED_TRACE(timeout);
        const Socket socket(url, kSubscribe);
        std::atomic<int> disconnects = 0;
        std::atomic<bool> bDone = false;
        auto connecting = std::async(std::launch::async, [&] {
            // One connect as each disconnect begins, so that the two meet.
            for (int connects = 0; !bDone;) {
                // Waits until a further disconnect has been counted, so connects never outnumber
                // disconnects.
                if (connects >= disconnects)
                    std::this_thread::yield();
                else
                    socket.Connect(url, kSubscribe), ++connects;
            }
        });
        // Declared after `connecting`, so it runs first when an ASSERT leaves the scope; the
        // future's destructor then waits for a loop that has been told to stop.
        const qz::ScopeExit stop([&] { bDone = true; });
        int timedOut = 0;
        for (int round = 0; round < kRounds; ++round) {
            bool bTimedOut = true;
            // Counted before the call, which lets the other thread's connect overlap it.
            ++disconnects;
            ASSERT_TRUE(support::ReturnsInTime(socket, [&] { bTimedOut = !socket.SyncDisconnect(timeout); })) << round;
            timedOut += bTimedOut;
        }
        bDone = true;
        connecting.wait();
        EXPECT_EQ(timedOut, 0);
        // The last connect may have come after the last disconnect, so one more is needed with the
        // other thread finished.
        EXPECT_TRUE(socket.SyncDisconnect(timeout));
        EXPECT_EQ(socket.LastStatus().state, krmvUnconnected);
    }
}

TEST(TCPIPSync, ARefusedCallLeavesTheConnectionAsItWas)
{
    QZSetGXClassCreator(MarvaneHostCreateClass);
    support::TcpListener listener;
    std::optional<support::TcpPeer> peer;
    const support::FarEnd farEnd{
        .connect =
            [&](KRMVAccessModes mode) {
                const Socket socket;
                socket->SetReadMode(krmvReadQueued);
                socket.Connect("tcpip://" + listener.Address() + "/[flexpacket]", mode);
                // Each connect replaces the peer of the one before, and `take` and `send` use the
                // latest.
                peer.emplace(listener.Accept());
                EXPECT_TRUE(socket.heard->WaitForState(krmvActive));
                return socket;
            },
        .take = [&](double number) { EXPECT_EQ(peer->Receive(14), support::F64(number).Bytes()); },
        .send = [&](double number) { peer->Send(support::F64(number).Bytes()); },
    };
    support::ExpectRefusedCallsToLeaveTheConnection(farEnd, {kSubscribe | krmvWrite, kSubscribe, krmvWrite});
}

} // namespace
