// A value that the host stores while a "tcpip" socket connects.

#include "support/FakeHost.h"
#include "support/Packet.h"
#include "support/Socket.h"

#include <future>

#include <gtest/gtest.h>

namespace {

using support::FakeSocket;
using support::Socket;

TEST(TCPIPEvents, AValueStoredWhileConnectingGoesOutOnceTheLinkIsUp)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    const KRMVAccessModes kModes[] = {
        krmvWrite | krmvAutoUpdate,
        krmvRead | krmvWrite | krmvAutoUpdate,
        krmvRead | krmvWrite | krmvAutoUpdate | krmvBuffered | krmvNoInitialRead | krmvLossyWrites,
    };
    for (const KRMVAccessModes mode : kModes) {
        for (const bool bSync : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (bSync ? " synchronous" : ""));
            const Socket socket;
            const std::string url = "tcpip://peer:7/[flexpacket]";
            if (bSync) {
                EXPECT_FALSE(socket.SyncConnect(url, mode, 0));
            } else {
                socket.Connect(url, mode, krmvConnectSync);
            }
            const CQZComPtr peer = FakeSocket::Latest();
            std::string sent;
            peer->onWrite = [&](std::string_view bytes) { return sent += bytes, S_OK; };

            EXPECT_EQ(socket.Write(1), S_OK);
            EXPECT_EQ(sent, "");
            peer->events->OnConnect(S_OK);
            EXPECT_EQ(sent, support::F64(1).Bytes());
            EXPECT_EQ(socket.Write(2), S_OK);
            EXPECT_EQ(sent, support::F64(1).Bytes() + support::F64(2).Bytes());
            EXPECT_EQ(socket.LastStatus().state, krmvActive);
        }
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
                EXPECT_EQ(std::async(std::launch::async, [&] { return socket.Write(2); }).get(), S_OK);
            }
            sent += bytes;
            return S_OK;
        };
        EXPECT_EQ(socket.Write(1), S_OK);
        peer->events->OnConnect(S_OK);
        EXPECT_EQ(sent, support::F64(1).Bytes() + support::F64(2).Bytes());
    }
}

} // namespace
