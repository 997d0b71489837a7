// Values that the host stores while a "tcpip" socket connects.

#include "support/FakeHost.h"
#include "support/Packet.h"
#include "support/StoredValues.h"

#include <future>

#include <gtest/gtest.h>

namespace {

using support::FakeSocket;
using support::Socket;

// Connects a socket to a fake peer, stores values while the link is pending, and checks the exact
// bytes that go out once the peer reports OnConnect. The fake's onWrite collects what is sent, and
// each case's Written() says which values are due. The second test writes from another thread
// while the stored value is being sent.
TEST(TCPIPEvents, ValuesStoredWhileConnectingGoOutInOrderOnceTheLinkIsUp)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    for (const support::StoringCase& storing : support::StoringCases(false)) {
        SCOPED_TRACE(storing.Name());
        const Socket socket;
        support::StoringHost host(socket, storing);
        const std::string url = "tcpip://peer:7/[flexpacket]";
        if (storing.bSync) {
            // Gives up at once with a timeout of 0, but the attempt goes on and OnConnect
            // completes it below.
            EXPECT_FALSE(socket.SyncConnect(url, storing.mode, 0));
        } else {
            socket.Connect(url, storing.mode, krmvConnectSync);
        }
        const CQZComPtr peer = FakeSocket::Latest();
        std::string sent;
        peer->onWrite = [&](std::string_view bytes) { return sent += bytes, S_OK; };

        EXPECT_EQ(socket.Write(1), S_OK);
        EXPECT_EQ(socket.Write(2), S_OK);
        EXPECT_EQ(sent, "");
        peer->events->OnConnect(S_OK);
        ASSERT_TRUE(host.Stored());
        EXPECT_EQ(socket.Write(3), S_OK);
        std::string written;
        for (const double number : storing.Written())
            written += support::F64(number).Bytes();
        EXPECT_EQ(sent, written);
        EXPECT_EQ(socket.LastStatus(), (support::Status{krmvActive, S_OK, "Active:Connected"}));
    }
}

TEST(TCPIPEvents, AWriteFromAnotherThreadFollowsTheValueStoredWhileConnecting)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    for (const KRMVAccessModes mode : {krmvWrite | krmvAutoUpdate, krmvRead | krmvWrite | krmvAutoUpdate}) {
        SCOPED_TRACE(mode);
        const Socket socket("tcpip://peer:7/[flexpacket]", mode, krmvConnectSync);
        const CQZComPtr peer = FakeSocket::Latest();
        std::string sent;
        bool bFirst = true;
        peer->onWrite = [&](std::string_view bytes) {
            // The host writes again as soon as the socket is active, while the stored value is still on its way.
            if (std::exchange(bFirst, false)) {
                // The get() holds up the first send until this write returns, so Write must not
                // wait for that send. The nested onWrite finds bFirst already false.
                EXPECT_EQ(std::async(std::launch::async, [&] { return socket.Write(2); }).get(), S_OK);
            }
            // Added only after the nested write has returned: had 2 gone straight out, it would
            // stand before 1.
            sent += bytes;
            return S_OK;
        };
        EXPECT_EQ(socket.Write(1), S_OK);
        peer->events->OnConnect(S_OK);
        EXPECT_EQ(sent, support::F64(1).Bytes() + support::F64(2).Bytes());
    }
}

} // namespace
