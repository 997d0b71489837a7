// The synchronous calls on "mvtp" sockets, against the bundled server.

#include "marvane/BundledHost.h"
#include "mvtpserver/Server.h"
#include "support/Loopback.h"
#include "support/SyncLoops.h"

#include <gtest/gtest.h>

namespace {

using mvtpserver::Server;
using mvtpserver::Value;

constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;
constexpr KRMVAccessModes kPublish = krmvWrite | krmvAutoUpdate;

// The shared check is given this protocol's own ways to connect, to confirm at the server what was
// written and to send a value back, and runs them in three modes: both ways, reading and writing.
TEST(MVTPSync, ARefusedCallLeavesTheConnectionAsItWas)
{
    QZSetGXClassCreator(MarvaneHostCreateClass);
    const std::string host = support::OwnLoopbackAddress();
    Server server({.address = host});
    server.Publish("tank", Value::Double(0));
    const support::FarEnd farEnd{
        .connect =
            [&](KRMVAccessModes mode) {
                const support::Socket socket;
                // Set before Connect, so that reading is already queued when the first value
                // arrives.
                socket->SetReadMode(krmvReadQueued);
                socket.Connect("mvtp://" + host + "/tank", mode);
                // Connect does not wait, so the socket is handed over only once it is active,
                // which gives the refused calls a settled connection to leave alone.
                EXPECT_TRUE(socket.heard->WaitForState(krmvActive));
                return socket;
            },
        .take = [&](double number) { EXPECT_EQ(server.ValueOf("tank"), Value::Double(number)); },
        .send = [&](double number) { server.Publish("tank", Value::Double(number)); },
        .bEchoes = true,
    };
    support::ExpectRefusedCallsToLeaveTheConnection(farEnd, {kSubscribe | krmvWrite, kSubscribe, kPublish});
}

} // namespace
