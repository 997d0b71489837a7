// The "tcpip" and "demodata" schemes.

#include "qzcom/qzmv/protocols/mvtp/Worker.h"
#include "support/FakeHost.h"
#include "support/Loopback.h"
#include "support/Packet.h"
#include "support/Socket.h"
#include "support/SyncLoops.h"

#include <future>
#include <numeric>

#include <gmock/gmock.h>

namespace {

using support::FakeSocket;
using support::Socket;
using support::Status;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;
constexpr KRMVAccessModes kBothWays = kSubscribe | krmvWrite;

// Compared as a whole, text included, by the refused connects of both schemes: the tcpip one
// against a real port, the demodata one through a fake OnConnect.
const Status kRefused{krmvConnectionError, kWSARefused,
                      "Error: Not Connected: Connection refused. No application on the host machine to service the "
                      "connection."};
const Status kNoSockets{krmvConnectionError, E_FAIL, "Error: TCP/IP Socket Connect Failed"};

// Keeps one text per value heard, empty ones too, in order of arrival, so an index here fits the
// same index in heard->Values().
std::vector<std::string> TextValues(const Socket& socket)
{
    std::vector<std::string> texts;
    for (const support::Value& value : socket.heard->Values()) {
        CHostStr text;
        value->GetQZStr(&text);
        texts.push_back(text.Text());
    }
    return texts;
}

/// Runs with the connection shared, and again with it thread-local.
class TCPIP : public testing::TestWithParam<std::int32_t> {
protected:
    // Tests outside this fixture put FakeSocket in as the class creator, so the host's own creator
    // is set again before each test here.
    TCPIP() { QZSetGXClassCreator(MarvaneHostCreateClass); }

    support::TcpListener listener;
    // Reads listener and so has to stay declared after it: members are initialised in the order of
    // their declaration.
    const std::string url = "tcpip://" + listener.Address() + "/[flexpacket]";
};

INSTANTIATE_TEST_SUITE_P(, TCPIP, testing::Values(0, krmvConnectSync));

TEST_P(TCPIP, CarriesPacketsBothWaysUntilThePeerCloses)
{
    const Socket socket(url, kBothWays, GetParam());
    support::TcpPeer peer = listener.Accept();
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));

    EXPECT_EQ(socket.Write(2.5), S_OK);
    // An F64 packet takes 14 bytes, so this reads the whole of one write.
    EXPECT_EQ(peer.Receive(14), support::F64(2.5).Bytes());

    // Longer than the 10,240-byte chunk in which an arrival reaches the parser: 25,000 characters
    // need at least three chunks and have to be joined again before they count as one value.
    const std::string large(25'000, 'x');
    peer.Send(support::F64(1).Bytes() + support::Text(large).Bytes() + support::F64(3).Bytes());
    peer.Close();
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
    // The text counts as -1 among the numbers, which shows that it kept its place between 1 and 3.
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, -1, 3));
    EXPECT_EQ(TextValues(socket)[1], large);
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Active:Connected", "Error: Write failed"));
    // A close by the peer is a connection error with S_OK as its result, so the end of a
    // connection has to be told by the state and not by hr.
    EXPECT_EQ(socket.LastStatus().hr, S_OK);
}

TEST_P(TCPIP, ALengthThatNoPacketCanHaveHoldsUpNoValueBehindIt)
{
    const Socket socket(url, kSubscribe, GetParam());
    support::TcpPeer peer = listener.Accept();
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
    // Each bad count stands right before a good packet. Taken as a length, 0x40140001 would make
    // the parser wait for more than a billion bytes, and the 2 behind it would not come through.
    peer.Send(support::Count(1001) + support::F64(1).Bytes() + support::Count(0x40140001) + support::F64(2).Bytes());
    ASSERT_TRUE(socket.heard->WaitForValues(2));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 2));
    EXPECT_EQ(socket.LastStatus().state, krmvActive);
}

TEST_P(TCPIP, EveryLoopOfSynchronousCallsEndsWhenThePeerCloses)
{
    for (const std::int32_t timeout : support::kDrainTimeouts) {
        SCOPED_TRACE(timeout);
        const Socket socket;
        // Set before the connect, so that both values are queued until the drain takes them;
        // maxpackets=100 leaves ample room for the two.
        socket->SetReadMode(krmvReadQueued);
        socket.Connect(url + "?maxpackets=100", kBothWays, GetParam());
        support::TcpPeer peer = listener.Accept();
        ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
        // The peer has sent nothing yet, so an endless wait can be watched here while it has
        // nothing to return.
        if (timeout == krmvWaitForever) {
            EXPECT_TRUE(support::WaitsAsleep(socket));
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(socket.SyncWrite(support::Number(i), krmvWaitForever));
        // Three packets of 14 bytes make 42, whatever numbers they carry, so the size alone tells
        // that the writes have all arrived.
        EXPECT_EQ(peer.Receive(3 * support::F64(0).Bytes().size()).size(), 3 * support::F64(0).Bytes().size());

        peer.Send(support::F64(1).Bytes() + support::F64(2).Bytes());
        peer.Close();
        // Without waiting, the drain would end before the values are in.
        if (timeout == 0) {
            ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        }
        EXPECT_THAT(support::DrainUntilTimedOut(socket, timeout), ElementsAre(1, 2));
        support::ExpectNothingMoreToRead(socket);
        EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, S_OK, "Error: Write failed"}));
        // Starts as false, so the check below passes only if the call has really come back and
        // reported a timeout. A write that may wait forever must still end once the connection is
        // gone.
        bool bTimedOut = false;
        EXPECT_TRUE(support::ReturnsInTime(
            socket, [&] { bTimedOut = !socket.SyncWrite(support::Number(3), krmvWaitForever); }));
        EXPECT_TRUE(bTimedOut);
    }
}

TEST_P(TCPIP, ConnectReadDisconnectManyTimesTakesEachValueOnce)
{
    constexpr int kRounds = 100;
    // One socket serves all the rounds, so a value or a state left over from one of them would
    // show up in the next.
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(socket.SyncConnect(url, kSubscribe));
        // Accept may follow the finished connect, because the system completes a connection in the
        // listener's backlog.
        support::TcpPeer peer = listener.Accept();
        ASSERT_EQ(socket.LastStatus().state, krmvActive);
        peer.Send(support::F64(round).Bytes());
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
        ASSERT_EQ(socket.CurrentNumber(), round);
        // The round sent a single value, so a second read must find the queue empty; a value taken
        // twice would be seen here.
        ASSERT_FALSE(socket.SyncRead(0));
        ASSERT_TRUE(socket.SyncDisconnect());
        ASSERT_EQ(socket.LastStatus().state, krmvUnconnected);
    }
}

TEST_P(TCPIP, APeerThatClosesATextStreamDeliversItsLastValueFirst)
{
    // What follows the last delimiter becomes a value when the peer closes, as "c" does in
    // "a;b;c". Nothing follows it in "a;b;", so no empty value is added, whereas the two
    // delimiters of "a;;" do enclose an empty one.
    const struct {
        std::string sent;
        std::vector<std::string> values;
    } kStreams[] = {{"a;b;c", {"a", "b", "c"}}, {"a;b;", {"a", "b"}}, {"a;;", {"a", ""}}};
    for (const auto& stream : kStreams) {
        SCOPED_TRACE(stream.sent);
        const Socket socket("tcpip://" + listener.Address() + "/[text]?delimiter=;", kSubscribe, GetParam());
        support::TcpPeer peer = listener.Accept();
        ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
        std::size_t valuesBeforeError = 0;
        // Counts the values at the moment the error is reported. Looking after the wait would not
        // tell whether the last value came before the error or behind it.
        socket.heard->onStatus = [&](const Status& status) {
            if (status.state == krmvConnectionError)
                valuesBeforeError = socket.heard->Values().size();
        };

        peer.Send(stream.sent);
        peer.Close();
        ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        EXPECT_EQ(TextValues(socket), stream.values);
        EXPECT_EQ(valuesBeforeError, stream.values.size());
        EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, S_OK, "Error: Write failed"}));
    }
}

TEST_P(TCPIP, ASynchronousWriteIsDoneOnceItsBytesHaveGone)
{
    const Socket socket(url, kBothWays, GetParam());
    support::TcpPeer peer = listener.Accept();
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
    // Drops the reports of the connect, so that the last check sees what the write alone causes:
    // no status at all, since the result of SyncWrite already tells the outcome.
    socket.heard->Clear();
    EXPECT_TRUE(socket.SyncWrite(support::Number(2.5), krmvWaitForever));
    EXPECT_EQ(peer.Receive(14), support::F64(2.5).Bytes());
    EXPECT_THAT(socket.heard->Statuses(), IsEmpty());
}

TEST_P(TCPIP, ReportsARefusedConnection)
{
    // Relies on nothing listening on port 1 of this address.
    const Socket socket("tcpip://" + support::OwnLoopbackAddress() + ":1/[flexpacket]", kSubscribe, GetParam());
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
    EXPECT_EQ(socket.LastStatus(), kRefused);
}

TEST_P(TCPIP, TheHostMayUseAndReleaseTheSocketBesideDeliveries)
{
    // 2,000 packets of 14 bytes are 28,000 bytes, which is more than two chunks, so deliveries are
    // likely to be still under way when the host starts to call in after the first value.
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += support::F64(i).Bytes();

    for (int round = 0; round < 20; ++round) {
        Socket socket(url, kBothWays, GetParam());
        support::TcpPeer peer = listener.Accept();
        peer.Send(burst);
        ASSERT_TRUE(socket.heard->WaitForValues(1));

        auto other = std::async(std::launch::async, [&] { return socket.Write(1), socket.LastStatus(); });
        socket.Write(1);
        EXPECT_GE(socket.CurrentNumber(), 0);
        // Even rounds disconnect while the other thread may still be writing; odd rounds leave the
        // closing to the release alone.
        if (round % 2 == 0)
            socket->Disconnect();
        // The task works on socket by reference, so it has to be finished before the pointer is
        // cleared.
        other.get();
        socket.marvane.Reset();

        // Two writes give at most 28 bytes, so asking for 100 takes in whatever was sent. This
        // thread writes before it disconnects, so one packet is certain; the other thread's write
        // may come too late and be missing.
        const std::string written = peer.Receive(100);
        EXPECT_THAT(written,
                    testing::AnyOf(support::F64(1).Bytes(), support::F64(1).Bytes() + support::F64(1).Bytes()));
    }
}

TEST(TCPIPEvents, DelimitedTextDoesNotDependOnHowItWasCut)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    // Holds a lone "<" inside a value and two delimiters in a row. With a cut of 4 the first
    // arrivals are "one<" and ">t<w", so a delimiter has to be recognised across arrivals; with a
    // cut of 30 the whole stream arrives at once.
    const std::string stream = "one<>t<wo<><>three<>unfinished";
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
        const Socket socket("tcpip://peer:7/[text]?delimiter=<>", kSubscribe, krmvConnectSync);
        FakeSocket::Latest()->events->OnConnect(S_OK);
        for (std::size_t at = 0; at < stream.size(); at += cut)
            FakeSocket::Latest()->Arrive(stream.substr(at, cut));
        EXPECT_THAT(TextValues(socket), ElementsAre("one", "t<wo", "", "three")) << cut;
        // The text without a closing delimiter is held back until now, since more of it could have
        // followed.
        FakeSocket::Latest()->events->OnDisconnect(S_OK);
        EXPECT_THAT(TextValues(socket), ElementsAre("one", "t<wo", "", "three", "unfinished")) << cut;
    }
}

TEST(TCPIPEvents, ALongArrivalReachesTheParserChunkByChunk)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    // Each letter fills exactly one chunk: 25 of 10,240 bytes and a last one of 4,520, together
    // 260,520 bytes. As the URL names no delimiter, every chunk becomes a value of its own, and a
    // wrong boundary would mix two letters.
    std::vector<std::string> chunks;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        chunks.emplace_back(letter == 'z' ? 4520 : 10240, letter);

    const Socket socket("tcpip://peer:7/[text]", kSubscribe, krmvConnectSync);
    FakeSocket::Latest()->events->OnConnect(S_OK);
    FakeSocket::Latest()->Arrive(std::accumulate(chunks.begin(), chunks.end(), std::string()));
    // Compared inside EXPECT_TRUE, so that a failure does not print the quarter of a million
    // characters.
    EXPECT_TRUE(TextValues(socket) == chunks);
}

TEST(TCPIPEvents, EachFailureHasItsReportAndNoneFollowsADisconnect)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    const Socket socket("tcpip://peer?0x10:7/[flexpacket]", kSubscribe, krmvConnectSync);
    // Keeps the fake alive past the Disconnect, so that late events can still be sent through it.
    const CQZComPtr host = FakeSocket::Latest();
    EXPECT_EQ(host->remote, "peer:7");
    socket.heard->Clear();

    // A good write, a write that timed out and a failed accept are passed over without a report.
    // The three failures after them are reported one by one, and what follows the Disconnect is
    // dropped.
    host->events->OnWrite(S_OK);
    host->events->OnWrite(kSocketTimedOut);
    host->events->OnAccept(E_FAIL);
    host->events->OnReceive(kWSANetworkDown);
    host->events->OnWrite(kSocketNotConnected);
    host->events->OnWrite(kSocketAborted);
    socket->Disconnect();
    host->events->OnConnect(S_OK);
    host->Arrive(support::F64(1).Bytes());

    EXPECT_TRUE(host->disconnected);
    EXPECT_THAT(socket.heard->Values(), IsEmpty());
    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(Status{krmvConnectionError, kWSANetworkDown, "Error: Receive failed: Network is down."},
                            Status{krmvConnectionError, kSocketNotConnected, "Error: Write failed"},
                            Status{krmvConnectionError, kSocketAborted, "Error: Write failed"},
                            Status{krmvUnconnected, S_OK, "Unconnected."}));
}

TEST_P(TCPIP, WithoutAWorkerBytesThatArriveInsideACallbackWaitTheirTurn)
{
    // Sockets are the one kind of class on offer here; a request for any other gets null, which
    // leaves the connection without a worker.
    QZSetGXClassCreator(
        [](std::int32_t kind) { return kind == kGXAsyncSocket ? FakeSocket::CreateClass(kind) : nullptr; });
    const Socket socket(url, kBothWays, GetParam());
    FakeSocket& host = *FakeSocket::Latest();
    host.events->OnConnect(S_OK);
    host.onWrite = [&](std::string_view bytes) { return host.Arrive(bytes), S_OK; };
    // The flag lets the first value alone write. Without it each 3 that came back would write
    // another 3, without end.
    socket.heard->onValue = [&, once = true](const IFlexData*) mutable {
        if (std::exchange(once, false))
            socket.Write(3);
    };
    // The 3 arrives while the 1 is being delivered and the 2 is still unread. It has to queue up
    // behind the 2, which gives 1, 2, 3.
    host.Arrive(support::F64(1).Bytes() + support::F64(2).Bytes());
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 2, 3));
}

TEST(NoHost, EveryNetworkSchemeFailsAtOnce)
{
    // These connects come before this test sets a class creator, so it needs a process in which
    // none has been set earlier.
    for (const char* url : {"tcpip://peer:7/[flexpacket]", "demodata:", "mvtp://server/item"})
        EXPECT_EQ(Socket(url, kSubscribe).LastStatus(), kNoSockets) << url;

    // A worker that could not be had takes the sockets with it, for good.
    EXPECT_EQ(MVTPGetThreadState(), MVTPThreadState::Failed);
    QZSetGXClassCreator(MarvaneHostCreateClass);
    EXPECT_EQ(Socket("mvtp://server/item", kSubscribe).LastStatus(), kNoSockets);
}

TEST(Demo, ConnectionsShareOneRampThatOnlyGoodArrivalsAdvance)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    const Socket first("demodata:", kBothWays);
    const CQZComPtr firstHost = FakeSocket::Latest();
    const Socket second("demodata://ignored/too", kSubscribe);
    const CQZComPtr secondHost = FakeSocket::Latest();
    EXPECT_THAT(secondHost->remote, testing::EndsWith(":2345"));
    // The connection counts as active before any OnConnect has come, which E_GXINPROGRESS as the
    // result gives away.
    EXPECT_EQ(first.LastStatus(), (Status{krmvActive, E_GXINPROGRESS, "Active: Connected"}));

    firstHost->onWrite = [](std::string_view) { return ADD_FAILURE() << "a write was sent", S_OK; };
    EXPECT_EQ(first.Write(1), S_OK);
    EXPECT_FALSE(first.SyncWrite(support::Number(1), krmvWaitForever)); // Dropped, so there is nothing to wait for.
    // An arrival moves the shared ramp on by 0.1, however many bytes it has: "a" gives 0.1 to the
    // first, "bc" gives 0.2 to the second. "late" comes after the disconnect and does not count,
    // so "d" gives 0.1 + 0.1 + 0.1, which is 0.30000000000000004 as a double.
    firstHost->Arrive("a");
    secondHost->Arrive("bc");
    first->Disconnect();
    firstHost->Arrive("late");
    secondHost->Arrive("d");
    secondHost->events->OnReceive(kWSAAborted);

    EXPECT_TRUE(firstHost->disconnected);
    EXPECT_THAT(first.heard->Numbers(), ElementsAre(0.1));
    EXPECT_THAT(second.heard->Numbers(), ElementsAre(0.2, 0.30000000000000004));
    EXPECT_EQ(second.LastStatus(), (Status{krmvConnectionError, kWSAAborted, "Error: Receive failed"}));
}

TEST(Demo, ReportsAFailedConnect)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    const Socket socket("demodata:", kSubscribe);
    FakeSocket::Latest()->events->OnConnect(kWSARefused);
    EXPECT_EQ(socket.LastStatus(), kRefused);
}

TEST(Demo, AServerThatClosesEndsTheConnectionAndEveryWait)
{
    QZSetGXClassCreator(FakeSocket::CreateClass);
    for (const std::int32_t timeout : support::kDrainTimeouts) {
        SCOPED_TRACE(timeout);
        const Socket socket;
        socket->SetReadMode(krmvReadQueued);
        socket.Connect("demodata:?maxpackets=100", kSubscribe);
        const CQZComPtr host = FakeSocket::Latest();
        host->Arrive("a");
        host->Arrive("b");
        host->events->OnDisconnect(S_OK);
        EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, S_OK, "Error: Write failed"}));
        // The ramp is shared, so the values may depend on earlier arrivals; their number does not.
        EXPECT_EQ(support::DrainUntilTimedOut(socket, timeout).size(), 2u);
        support::ExpectNothingMoreToRead(socket);
    }
}

} // namespace
