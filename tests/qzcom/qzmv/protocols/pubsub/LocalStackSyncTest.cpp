// The synchronous calls on publish-subscribe sockets, with the bundled stack.

#include "marvane/HalvexSession.h"
#include "support/SessionSocket.h"
#include "support/SyncLoops.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;

constexpr const wchar_t* kPath = L"plant/boiler/level";
const std::string kUrl = "halvex://plant/boiler/level?sync=true";

class LocalStackSync : public testing::Test {
protected:
    LocalStackSync() { QZ_CHECK(HalvexCreateLocalSession(session.Out()) == S_OK); }

    void Define() const { EXPECT_EQ(session->DefineItem(kPath, kHalvexReadWrite, kHalvexNumeric), S_OK); }
    void Publish(double number) const { EXPECT_EQ(session->Publish(kPath, {Number(number).Get()}), S_OK); }

    /// A socket in queued read mode.
    SessionSocket Queued() const
    {
        SessionSocket socket(session.Get());
        socket->SetReadMode(krmvReadQueued);
        return socket;
    }

    CQZComPtr<IHalvexLocalSession> session;
};

TEST_F(LocalStackSync, ARefusedCallLeavesTheSubscriptionAsItWas)
{
    Define();
    Publish(0);
    const FarEnd farEnd{
        .connect =
            [&](KRMVAccessModes mode) {
                const SessionSocket socket = Queued();
                socket.Connect(kUrl, mode);
                EXPECT_TRUE(socket.heard->WaitForState(krmvActive));
                return socket;
            },
        .send = [&](double number) { Publish(number); },
        .bEchoes = true,
    };
    ExpectRefusedCallsToLeaveTheConnection(farEnd, {kBoth, kReading, kWriting});
}

TEST_F(LocalStackSync, AReadWaitsForAnItemThatIsDefinedAfterTheConnect)
{
    for (const std::int32_t timeout : {krmvWaitForever, 3000}) {
        SCOPED_TRACE(timeout);
        const SessionSocket socket = Queued();
        socket.Connect(kUrl, kReading);
        ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        EXPECT_EQ(socket.LastStatus(), CantConnect(kRefused));
        // The stack subscribes the item once it is there.
        EXPECT_TRUE(WaitsAsleep(socket, 300));

        auto reading = std::async(std::launch::async, [&] { return socket.SyncRead(timeout); });
        Define();
        Publish(1);
        if (reading.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready)
            socket->Disconnect();
        EXPECT_TRUE(reading.get());
        EXPECT_EQ(socket.CurrentNumber(), 1);
        EXPECT_EQ(socket.LastStatus(), kSubscribed);
        EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    }
}

TEST_F(LocalStackSync, AConnectThatHeardOfAnItemNotThereYetLetsTheHostHearOfTheSubscription)
{
    for (const std::int32_t timeout : {0, 3000}) {
        SCOPED_TRACE(timeout);
        const SessionSocket socket = Queued();
        socket.SyncConnect(kUrl, kReading, timeout);
        ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        // The host heard that the item could not be reached, and so must hear that it now is.
        Define();
        EXPECT_TRUE(socket.heard->WaitForState(krmvActive));
        EXPECT_EQ(socket.heard->Statuses().back(), kSubscribed);
        EXPECT_EQ(socket.LastStatus(), kSubscribed);
        EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    }
}

TEST_F(LocalStackSync, AConnectOnAConnectedSocketWaitsForItsOwnSubscription)
{
    Define();
    const SessionSocket socket = Queued();
    ASSERT_TRUE(socket.SyncConnect(kUrl, kBoth));
    // The goodbye of the last subscription is no answer to it.
    EXPECT_TRUE(socket.SyncConnect(kUrl, kBoth));
    EXPECT_EQ(socket.heard->Statuses().back(), kSubscribed);
}

TEST_F(LocalStackSync, TerminationEndsTheConnectionAndEveryWaitOnItUntilTheNextConnect)
{
    const Status stopped{krmvConnectionError, kRefused, "Error: Disconnected from Server."};
    for (const bool bItemThere : {true, false}) {
        SCOPED_TRACE(bItemThere ? "active" : "item not there yet");
        if (bItemThere)
            Define();
        const SessionSocket socket = Queued();
        socket.Connect(kUrl, kBoth);
        ASSERT_TRUE(socket.heard->WaitForState(bItemThere ? krmvActive : krmvConnectionError));

        auto reading = std::async(std::launch::async, [&] { return socket.SyncRead(krmvWaitForever); });
        QZMVTerminateApp();
        if (reading.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready)
            socket->Disconnect();
        EXPECT_FALSE(reading.get());
        EXPECT_EQ(socket.LastStatus(), stopped);

        // Nothing can come any more, so nothing waits.
        ExpectNothingMoreToRead(socket);
        EXPECT_TRUE(ReturnsInTime(socket, [&] { EXPECT_FALSE(socket.SyncWrite(Number(1), krmvWaitForever)); }));

        // A new connect starts the client again.
        if (!bItemThere)
            Define();
        ASSERT_TRUE(socket.SyncConnect(kUrl, kBoth));
        EXPECT_TRUE(socket.SyncWrite(Number(2)));
        EXPECT_TRUE(ReadsUntil(socket, 2));
        EXPECT_EQ(std::ranges::count(socket.heard->Statuses(), stopped), 1);
        EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    }
}

TEST_F(LocalStackSync, AHostThatReadsForEverSleepsWhileTheItemIsAwayAndReadsOnOnceItIsBack)
{
    Define();
    Publish(1);
    const SessionSocket socket = Queued();
    socket.Connect(kUrl + "&maxpackets=10", kReading);
    ASSERT_TRUE(socket.SyncRead());

    std::atomic<int> returns = 0;
    auto host = std::async(std::launch::async, [&] {
        std::vector<double> numbers;
        while (numbers.size() < 2 && returns < kMostTurns) {
            ++returns;
            if (socket.SyncRead(krmvWaitForever))
                numbers.push_back(socket.CurrentNumber());
        }
        return numbers;
    });
    EXPECT_EQ(session->RemoveItem(kPath), S_OK);
    ASSERT_TRUE(socket.heard->WaitForText(CantConnect(kRefused).text));
    // The stack subscribes the item again once it is back.
    EXPECT_TRUE(WaitsAsleep(socket, 300));
    Define();
    Publish(2);
    Publish(3);
    if (host.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready)
        socket->Disconnect();

    EXPECT_THAT(host.get(), ElementsAre(2, 3));
    // One return for each value: the loop never spun.
    EXPECT_EQ(returns, 2);
    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(kParsing, kSubscribed, CantConnect(kRefused), kConnecting, kSubscribed));
}

} // namespace
