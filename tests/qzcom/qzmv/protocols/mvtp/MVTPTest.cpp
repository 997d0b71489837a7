// The "mvtp" scheme, against a server on loopback.

#include "marvane/BundledHost.h"
#include "marvane/SocketErrors.h"
#include "mvtpserver/Server.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Settings.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"
#include "support/Loopback.h"
#include "support/Packet.h"
#include "support/Socket.h"
#include "support/StoredValues.h"
#include "support/SyncLoops.h"

#include <algorithm>
#include <deque>
#include <future>
#include <numeric>
#include <set>
#include <thread>

#include <gmock/gmock.h>

namespace mvtpserver {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Request. Without it a failed comparison of requests would not show their fields in this form.
void PrintTo(const Request& request, std::ostream* out)
{
    *out << '{' << request.command << ", \"" << request.path << "\", " << request.number << ", "
         << testing::PrintToString(request.value.data) << '}';
}

} // namespace mvtpserver

namespace {

using namespace mvtpserver;
using support::Socket;
using support::Status;
using testing::ElementsAre;
using testing::IsEmpty;
using Requests = std::vector<Request>;

constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;
// The requests expected below carry kSubscribe as 3 and kBothWays as 7. A lone kPublish asks the
// server for 4, without the update flag.
constexpr KRMVAccessModes kPublish = krmvWrite | krmvAutoUpdate;
constexpr KRMVAccessModes kBothWays = kSubscribe | krmvWrite;
constexpr std::chrono::milliseconds kPatience{support::kPatienceMs};

// The client names version 3 in both opening messages, whatever the server speaks. An older server
// settles on its own version in its answer to the log-on.
const Request kHelloRequest{kHello, "", 3};
const Request kLogOnRequest{kLogOn, "", 3};

// The id is part of the comparison, so a test that uses this also fixes how many acknowledged
// writes came before on the link.
Request Write(const std::string& path, double number, std::uint32_t id)
{
    return {kSetValueAcknowledged, path, id, Value::Double(number)};
}

// Moves the client's clock instead of sleeping, so that limits of many seconds can be tested at
// once. The call that follows has the worker look at its time limits now rather than whenever it
// next wakes.
void LetTimePass(std::int64_t seconds)
{
    MVTPClock::Advance(seconds);
    MVTPWakeupAndChkOccProc(0);
}

/// A server that keeps what it is sent for the test to take, and that can be told to leave commands unanswered.
class MVTP : public testing::Test {
protected:
    MVTP()
    {
        // Done before a test can make its first socket, and before the server that the sockets
        // will look for.
        QZSetGXClassCreator(MarvaneHostCreateClass);
        Start(3);
    }

    // Replaces the server by one that speaks the given version. Requests already recorded, the
    // links seen and the commands to leave unanswered all carry over, so a test that restarts sets
    // these up again after the call where they matter.
    void Start(std::int32_t version)
    {
        // The old server has to be gone before the new one is built, since both listen at the same
        // address.
        server.reset();
        // The server calls this for each request and answers it only if the result is true. The
        // test's thread reads the same members, hence the lock, and each request is recorded
        // whether or not it gets an answer.
        server.emplace(Server::Options{m_host, version, [this](int link, const Request& request) {
                                           const std::lock_guard lock(m_mutex);
                                           m_links.insert(link);
                                           m_requests.push_back(request);
                                           m_changed.notify_all();
                                           const bool bHeld =
                                               m_unanswered.contains(request.command) &&
                                               (m_unansweredPath.empty() || request.path == m_unansweredPath);
                                           // Kept with its link, so that AnswerLate can send the
                                           // answer to where the request came from.
                                           if (bHeld)
                                               m_held.emplace_back(link, request);
                                           return !bHeld;
                                       }});
    }

    /// Those with a path leave only the requests for that path unanswered.
    void LeaveUnanswered(std::set<std::int32_t> commands, std::string path = {})
    {
        // The new set replaces the old one. With an empty set the server answers again from now
        // on, but what was held until then is dropped below and stays unanswered, which lets a
        // test send a reply of its own making instead.
        const std::lock_guard lock(m_mutex);
        m_unanswered = std::move(commands);
        m_unansweredPath = std::move(path);
        m_held.clear();
    }

    /// Has the server answer what it left unanswered, late, and all that comes from now on.
    void AnswerLate()
    {
        // The ban is lifted and the held requests are taken under one lock, so a request that
        // comes in meanwhile is either among those taken or answered in the usual way. They are
        // served after the lock is released, so that the handler can go on recording.
        std::vector<std::pair<int, Request>> held;
        {
            const std::lock_guard lock(m_mutex);
            m_unanswered.clear();
            held.swap(m_held);
        }
        for (const auto& [link, request] : held)
            server->Serve(link, request);
    }

    /// Waits for a request with the command, and the path if one is given, and takes it and those before it.
    Requests TakeThrough(std::int32_t command, std::optional<std::string> path = {})
    {
        // Requests before the wanted one are returned too, so comparing the whole result also
        // proves that nothing else was sent in between. Paths are compared exactly, case included.
        std::unique_lock lock(m_mutex);
        Requests taken;
        while (taken.empty() || taken.back().command != command || (path && taken.back().path != *path)) {
            // The patience applies to each wait for a further request, not to the whole call. The
            // exception ends the test, as a caller could do nothing useful with a partial list.
            if (!m_changed.wait_for(lock, kPatience, [&] { return !m_requests.empty(); }))
                throw std::runtime_error("no request " + std::to_string(command));
            taken.push_back(std::move(m_requests.front()));
            m_requests.pop_front();
        }
        return taken;
    }

    // Counts the links that have sent at least one request, including those closed since. A link
    // that is shared therefore adds nothing, and one that has ended still counts.
    std::size_t LinksSeen()
    {
        const std::lock_guard lock(m_mutex);
        return m_links.size();
    }

    std::string Url(const std::string& path) const { return "mvtp://" + m_host + '/' + path; }

    // Connects with the fixture's options, which is how a parameterized test gets its kind of
    // connection. It throws because the ASSERT macros cannot be used in a function that returns a
    // value.
    Socket Active(const std::string& path, KRMVAccessModes mode)
    {
        Socket socket(Url(path), mode, options);
        if (!socket.heard->WaitForState(krmvActive))
            throw std::runtime_error(path + " did not become active");
        return socket;
    }

    /// Returns when the client has dealt with all that the server has sent on the link that is up.
    void Settle()
    {
        // Messages on a link are handled in order, so once the value of a fresh marker item has
        // come, everything sent before it has been dealt with. The number makes each path new, so
        // no earlier marker's value can be mistaken for it. The server must be answering log-ons
        // and item requests for this to work.
        const std::string path = "marker" + std::to_string(++m_nMarkers);
        server->Publish(path, Value::Int32(0));
        ASSERT_TRUE(Active(path, kSubscribe).heard->WaitForValues(1));
        // The marker's socket is a temporary that ended with the line above, so its disconnect
        // request is on the way. Taking it also discards each request recorded before it: what a
        // test still wants to see must be taken before Settle.
        TakeThrough(kDisconnectItem, path);
    }

    // Passed along with each connect: 0 shares the connection between threads, krmvConnectSync
    // keeps it to the calling thread.
    std::int32_t options = 0;

private:
    const std::string m_host = support::OwnLoopbackAddress();
    int m_nMarkers = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request> m_requests;
    std::set<int> m_links;
    std::set<std::int32_t> m_unanswered;
    std::string m_unansweredPath;
    // Requests that were recorded but not answered, in order of arrival, each with the link that
    // it came on.
    std::vector<std::pair<int, Request>> m_held;

protected:
    std::optional<Server> server; // Last, since its thread uses the others.
};

/// Runs with the connection shared, and again with it thread-local.
class MVTPEitherWay : public MVTP, public testing::WithParamInterface<std::int32_t> {
protected:
    // Runs after the base has started its server and before the test body makes a socket, so the
    // body's sockets all see the parameter.
    MVTPEitherWay() { options = GetParam(); }
};

// In the name of a failed test, the ending /0 stands for the shared connection and /1 for the
// thread-local one.
INSTANTIATE_TEST_SUITE_P(, MVTPEitherWay, testing::Values(0, krmvConnectSync));

// The test plays the server by hand: it reads each message as raw bytes and replies only after
// those match, so both the encoding and the order of the exchange are fixed.
TEST_F(MVTP, MessagesAreExactToTheByte)
{
    using support::Cluster, support::I32;
    // Frees the port for the listener below.
    server.reset();
    support::TcpListener listener(support::OwnLoopbackAddress(), kPort);
    Socket socket("mvtp://" + support::OwnLoopbackAddress() + ":4000/Odd", kBothWays);
    support::TcpPeer peer = listener.Accept();
    const auto expect = [&](const std::string& bytes) { EXPECT_EQ(peer.Receive(bytes.size()), bytes); };
    const support::Packet path = support::Text("Odd");

    expect(support::Hex("1c000000 0108 0200 06000000 0003 06000000 0003 01000000 03000000"));
    expect(Cluster({I32(2), I32(3)}).Bytes());
    peer.Send(Cluster({I32(9), I32(3)}).Bytes());
    expect(Cluster({I32(4), path, I32(7)}).Bytes());
    // The confirmation spells the item in capitals and in wide characters, while the request had
    // "Odd" in narrow ones. The socket still becomes active, so the client matches names without
    // regard to case or character width.
    peer.Send(Cluster({I32(12), support::WideText(u"ODD"), I32(7)}).Bytes());
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));

    // A value travels with its attributes, in both directions.
    const support::Packet value = support::F64(1.5).With("unit", I32(7));
    peer.Send(Cluster({I32(6), path, value}).Bytes());
    ASSERT_TRUE(socket.heard->WaitForValues(1));
    // Writes back the very value that was received, so the attribute has to survive decoding and
    // encoding. The 1 at the end of the expected message is the id of this first write.
    socket->SetFlexData(socket.Current().Get());
    expect(Cluster({I32(13), path, value, support::U32(1)}).Bytes());

    socket.marvane.Reset();
    // Releasing the last socket gives up the item, now named in lower case, then logs off and
    // closes the link, in that order.
    expect(Cluster({I32(5), support::Text("odd")}).Bytes() + Cluster({I32(3)}).Bytes());
    EXPECT_TRUE(peer.SeesClose());
}

// Follows one socket through a whole session: the first value, an acknowledged write, an update
// and the disconnect, seen both from the callbacks and from the server.
TEST_P(MVTPEitherWay, Version3ConfirmsItemsAndAcknowledgesWrites)
{
    server->Publish("tank", Value::Double(1));
    const Socket socket = Active("Tank", kBothWays);
    ASSERT_TRUE(socket.heard->WaitForValues(1));
    EXPECT_EQ(socket.Write(2), S_OK);
    // The 3 is published only after the write has ended. Otherwise it could overtake the 2 that
    // the socket hears of its own write, and the order 1, 2, 3 would not be certain.
    ASSERT_TRUE(socket.heard->WaitForText("Write end: 1"));
    server->Publish("tank", Value::Double(3));
    ASSERT_TRUE(socket.heard->WaitForValues(3));
    socket->Disconnect();

    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 2, 3));
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Connecting: Parsing URL.", "Active:Connected", "Write ack: 1",
                            "Write begin: 1", "Write end: 1", "Unconnected."));
    // The item is connected under the name as the test wrote it, "Tank", but disconnected in lower
    // case.
    EXPECT_EQ(TakeThrough(kLogOff), (Requests{kHelloRequest,
                                              kLogOnRequest,
                                              {kConnectItem, "Tank", 7},
                                              Write("Tank", 2, 1),
                                              {kDisconnectItem, "tank"},
                                              {kLogOff}}));
}

// With version 2 there is no confirmation of items and no acknowledgement of writes: the socket is
// connected by the log-on alone, and its writes go out without an id, reported as 0.
TEST_P(MVTPEitherWay, Version2ConnectsAtLogonAndWritesAreEchoedAtOnce)
{
    Start(2);
    LeaveUnanswered({kLogOn});
    const Socket writer(Url("tank"), kPublish, options);
    TakeThrough(kLogOn);
    EXPECT_EQ(writer.Write(1), S_OK); // Kept until the socket is active.
    // The held log-on is answered by hand. That releases the item request, and the stored write
    // follows it.
    server->Send(Encode(kLoggedOn, {Value::Int32(2)}));
    EXPECT_EQ(TakeThrough(kSetValue), (Requests{{kConnectItem, "tank", 4}, {kSetValue, "tank", 0, Value::Double(1)}}));
    EXPECT_TRUE(writer.heard->WaitForText("Connected"));
    EXPECT_TRUE(writer.heard->WaitForText("Write begin: 0"));

    const Socket reader = Active("tank", kSubscribe);
    Settle();
    // Settle has made sure that the reader's earlier values are in, so what is heard after this
    // comes from the next write alone.
    reader.heard->Clear();
    writer.Write(2);
    // There is no wait here on purpose: the client itself passes the value to the item's readers,
    // before Write returns.
    EXPECT_THAT(reader.heard->Numbers(), ElementsAre(2));

    // Under version 3 a silence of 60 seconds ends the link, as a later test shows. Under version
    // 2 the socket has to stay active.
    LetTimePass(61);
    Settle();
    EXPECT_EQ(reader.LastStatus().state, krmvActive);
}

// There are two ways to go without an acknowledgement: the option in the address under version 3,
// and version 2 itself. The endless wait in SyncWrite would never end if it needed a reply, so it
// has to return once the write is sent.
TEST_P(MVTPEitherWay, AWriteThatTheServerWillNotConfirmIsDoneOnceItHasGone)
{
    const std::pair<std::int32_t, std::string> cases[] = {{3, "tank?writeack=false"}, {2, "tank"}};
    for (const auto& [version, path] : cases) {
        Start(version);
        const Socket socket = Active(path, kPublish);
        socket.heard->Clear();
        EXPECT_TRUE(socket.SyncWrite(support::Number(version), krmvWaitForever)) << version;
        // The option is for the client and is not part of the item's name, so the server sees
        // plain "tank" in both cases.
        EXPECT_EQ(TakeThrough(kSetValue).back(), (Request{kSetValue, "tank", 0, Value::Double(version)}));
        EXPECT_THAT(socket.heard->Texts(), ElementsAre("Write begin: 0"));
    }
}

// Names that differ in case, in the kind of slash or in client options such as writeack mean the
// same item. An option that the client does not know, here x=1, stays part of the name. The first
// socket's spelling is the one used in requests.
TEST_P(MVTPEitherWay, SocketsShareAnItemAndTheServerSeesTheUnionOfTheirModes)
{
    server->Publish("plant/tank?x=1", Value::Double(1));
    Socket first = Active("Plant\\Tank?WriteAck=FALSE&x=1", kSubscribe);
    ASSERT_TRUE(first.heard->WaitForValues(1));
    EXPECT_EQ(TakeThrough(kConnectItem).back(), (Request{kConnectItem, "Plant/Tank?x=1", 3}));

    // The second is served from the cache, and the third and fourth each widen the mode.
    const Socket second = Active("plant/tank?x=1", kSubscribe);
    Socket writer = Active("PLANT/TANK?x=1&writeack=false", kPublish);
    Socket buffered = Active("plant/tank?buffered=true&x=1", kSubscribe);
    ASSERT_TRUE(buffered.heard->WaitForValues(1));
    writer.Write(2);
    // The write is unacknowledged, so the readers already have the 2 when Write returns.
    for (const Socket* pReader : std::initializer_list<const Socket*>{&first, &second, &buffered})
        EXPECT_THAT(pReader->heard->Numbers(), ElementsAre(1, 2));

    // Modes narrow as sockets leave. The union is 15 with all four. Without the first it is still
    // 15, so nothing is sent; without the writer it is 11, and without the buffered reader 3.
    for (Socket* pLeaver : {&first, &writer, &buffered})
        pLeaver->marvane.Reset();
    second->Disconnect();
    const std::string path = "Plant/Tank?x=1";
    // The second socket left no request of its own, as its mode 3 was already covered. The writer
    // made it 7, and the buffered reader 15. The item is given up only when the last socket
    // disconnects.
    EXPECT_EQ(TakeThrough(kLogOff), (Requests{{kConnectItem, path, 7},
                                              {kConnectItem, path, 15},
                                              {kSetValue, path, 0, Value::Double(2)},
                                              {kConnectItem, path, 11},
                                              {kConnectItem, path, 3},
                                              {kDisconnectItem, "plant/tank?x=1"},
                                              {kLogOff}}));
    EXPECT_EQ(LinksSeen(), 1u);
}

// The poller asked for no updates and the skipper for no first value, so each misses one kind of
// value that the other gets.
TEST_P(MVTPEitherWay, AReaderGetsOnlyTheValuesThatItsModeAsksFor)
{
    server->Publish("polled", Value::Double(1));
    server->Publish("skipped", Value::Double(1));
    const Socket poller = Active("polled", krmvRead);
    const Socket skipper = Active("skipped", kSubscribe | krmvNoInitialRead);
    server->Publish("polled", Value::Double(2));
    // Sent straight to the client without being stored by the server. Even a value that arrives
    // unasked must not reach a reader without updates.
    server->Send(Encode(kSetValue, {Value::Text("polled"), Value::Double(-2)}));
    server->Publish("skipped", Value::Double(2));
    // That a value was not delivered can be judged only after everything sent has been handled.
    // This also clears the earlier requests, so the list taken below holds just the one for the
    // value.
    Settle();
    EXPECT_THAT(skipper.heard->Numbers(), ElementsAre(2));

    poller->Update(krmvRead);
    EXPECT_EQ(TakeThrough(kGetValue), (Requests{{kGetValue, "polled"}}));
    ASSERT_TRUE(poller.heard->WaitForValues(2));
    // The update fetched the server's present value, 2. Neither the publication before it nor the
    // -2 was heard.
    EXPECT_THAT(poller.heard->Numbers(), ElementsAre(1, 2));
}

TEST_P(MVTPEitherWay, AReaderWithoutUpdatesAsksForItsFirstValueOnceItsItemIsConnected)
{
    // Servers that connect the item without sending its value: one that confirms items, and one that does not.
    for (const std::int32_t version : {3, 2}) {
        SCOPED_TRACE(version);
        Start(version);
        server->Publish("tank", Value::Double(version));
        // Keeps the server from sending a value along with its answer, so the reader can get one
        // only by asking. Requests for the value itself are still answered.
        LeaveUnanswered({kConnectItem});
        const Socket reader(Url("tank"), krmvRead, options);
        TakeThrough(kConnectItem);
        // Under version 3 the reader asks once the item is confirmed. Under version 2 no
        // confirmation exists, so the request for the value has to come without one.
        if (version >= 3)
            server->Send(Encode(kItemConnected, {Value::Text("tank"), Value::Int32(krmvRead)}));

        EXPECT_EQ(TakeThrough(kGetValue).back().path, "tank");
        ASSERT_TRUE(reader.heard->WaitForValues(1));
        EXPECT_THAT(reader.heard->Numbers(), ElementsAre(version));
        EXPECT_THAT(reader.heard->Texts(), ElementsAre("Connecting: Parsing URL.", "Connecting: Parsing URL.",
                                                       version >= 3 ? "Active:Connected" : "Connected"));
    }
}

TEST_P(MVTPEitherWay, SocketsThatJoinBeforeTheServerAnswersShareItsConnectionRequest)
{
    LeaveUnanswered({kConnectItem});
    std::deque<Socket> sockets;
    sockets.emplace_back(Url("tank"), kSubscribe, options);
    EXPECT_EQ(TakeThrough(kConnectItem).back(), (Request{kConnectItem, "tank", kSubscribe}));
    // These modes are contained in the 3 that is already on its way, so none of the twenty sends a
    // request.
    for (int i = 0; i < 20; ++i)
        sockets.emplace_back(Url("tank"), i % 2 ? kSubscribe : krmvRead, options);
    // A mode that the request on its way lacks takes one of its own. The marker's request comes after all of theirs.
    sockets.emplace_back(Url("tank"), kBothWays, options);
    const Socket marker(Url("marker"), kSubscribe, options);
    // Exactly one request lies between the first and the marker's: the 7 for the socket that also
    // writes.
    EXPECT_EQ(TakeThrough(kConnectItem, "marker"), (Requests{{kConnectItem, "tank", 7}, {kConnectItem, "marker", 3}}));

    // One confirmation with 7 covers each of the waiting sockets, including those that asked for
    // less.
    server->Send(Encode(kItemConnected, {Value::Text("tank"), Value::Int32(7)}));
    for (const Socket& socket : sockets)
        EXPECT_TRUE(socket.heard->WaitForText("Active:Connected"));
}

// The readers of a large value share its bytes with the item: a change by one reaches neither the others nor a reader
// that comes later.
TEST_P(MVTPEitherWay, ReadersOfALargeValueKeepItAsItCameWhenOneChangesIt)
{
    std::vector<double> samples(1000);
    std::iota(samples.begin(), samples.end(), 0.5);
    server->Publish("wave", Value::Doubles(samples));
    const Socket first = Active("wave", kSubscribe);
    const Socket second = Active("wave", kSubscribe);
    ASSERT_TRUE(first.heard->WaitForValues(1) && second.heard->WaitForValues(1));

    // Changes the first element in place, in the value that the first socket holds, from 0.5 to
    // -1.
    support::Value pChanged;
    ASSERT_EQ(first->GetFDTarget(pChanged.Out()), S_OK);
    CQZComPtr<IFlexDataItr> pElement;
    ASSERT_EQ(pChanged->GetFlexDataItr(pElement.Out()), S_OK);
    ASSERT_EQ(pElement->SetF64(-1), S_OK);
    // Joins after the change, so it shows whether the value kept for later readers was touched.
    const Socket third = Active("wave", kSubscribe);
    ASSERT_TRUE(third.heard->WaitForValues(1));

    std::vector<double> changed = samples;
    changed[0] = -1;
    for (const auto& [pReader, expected] : {std::pair(&first, changed), {&second, samples}, {&third, samples}}) {
        std::vector<double> received(samples.size());
        pReader->Current()->GetScalarArray(kFD_R8, std::ssize(received) * sizeof(double), received.data(), 0, 0);
        EXPECT_TRUE(received == expected);
    }
}

// A buffered reader gets a link of its own only if the mode has the buffered flag without updates.
// The flag together with updates, or the option in the address, still shares the common link,
// which is why the count is 1 and then 3.
TEST_F(MVTP, BufferedReadersAndOtherThreadsGetLinksOfTheirOwn)
{
    const Socket shared = Active("tank", kSubscribe | krmvBuffered);
    const Socket sharedToo = Active("tank?buffered=true", krmvRead);
    EXPECT_EQ(LinksSeen(), 1u);
    const Socket buffered = Active("tank", krmvRead | krmvBuffered);
    const Socket bufferedToo = Active("tank", krmvRead | krmvBuffered);
    EXPECT_EQ(LinksSeen(), 3u);

    options = krmvConnectSync;
    // The two thread-local sockets of this thread share a fourth link, and the one made on the
    // other thread opens the fifth. That one is closed again by the time of the count, but still
    // counts.
    const Socket local = Active("tank", kSubscribe);
    const Socket localToo = Active("pump", kSubscribe);
    std::thread([&] { Active("tank", kSubscribe); }).join();
    EXPECT_EQ(LinksSeen(), 5u);
}

TEST_P(MVTPEitherWay, ARefusalReachesThoseItConcernsAndBarsNoLaterSocket)
{
    const struct {
        std::int32_t command;
        HRESULT hr;
        std::string text;
        // The modes that each refusal concerns. A socket that has one of them gets the error, and
        // one that has none stays active.
        std::int32_t refused;
    } kRefusals[] = {
        {50, E_ACCESSDENIED, "Not permitted to create new items.", krmvRead | krmvWrite},
        {51, E_ACCESSDENIED, "Not permitted to write data item.", krmvWrite},
        {52, E_ACCESSDENIED, "Not permitted to read data item.", krmvRead},
        {53, MakeHResult(0x8ABD0001), "Can't create data item, name has illegal characters.", krmvRead | krmvWrite},
        {55, MakeHResult(0x8ABD0002), "Can't create data item, server item limit exceeded.", krmvRead | krmvWrite},
        {56, MakeHResult(0x8ABD0004), "Can't connect to data item, another write connection exists. ", krmvWrite},
    };
    // Holds the link up between the rounds and shows at the end that a refusal for one item leaves
    // another alone.
    const Socket bystander = Active("other", kBothWays);
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.command);
        const Socket reader = Active("tank", kSubscribe);
        const Socket writer = Active("tank", kPublish);
        server->Send(Encode(refusal.command, {Value::Text("Tank")}));
        // Needed before the statuses are compared: a socket that should hear nothing can be
        // checked only after the refusal has been handled.
        Settle();

        const Status refused{krmvConnectionError, refusal.hr, "Error: " + refusal.text};
        const Status active{krmvActive, S_OK, "Active:Connected"};
        EXPECT_EQ(reader.LastStatus(), refusal.refused & krmvRead ? refused : active);
        EXPECT_EQ(writer.LastStatus(), refusal.refused & krmvWrite ? refused : active);

        const Socket later = Active("tank", kBothWays);
        // The later socket has to ask the server anew, for the full 7. A remembered refusal would
        // have kept it from doing so.
        EXPECT_EQ(TakeThrough(kConnectItem).back().number, 7u);
    }
    EXPECT_EQ(bystander.LastStatus().state, krmvActive);
}

TEST_P(MVTPEitherWay, AGrantThatFallsShortLeavesTheSocketConnectingAndKeepsItsWrite)
{
    const Socket bystander = Active("other", kSubscribe);
    // Takes the bystander's request, so that the next wait for an item request finds the one for
    // "tank".
    TakeThrough(kConnectItem);
    LeaveUnanswered({kConnectItem});
    const Socket socket(Url("tank?writeack=false"), kBothWays, options);
    TakeThrough(kConnectItem);
    // Drops the held request, so the only grants for "tank" are those sent by hand, while the
    // marker in Settle is answered again.
    LeaveUnanswered({});
    // The socket asked for 7 and is granted 3, which lacks writing. It has to go on waiting rather
    // than report that it is active.
    server->Send(Encode(kItemConnected, {Value::Text("tank"), Value::Int32(3)}));
    Settle();
    EXPECT_EQ(socket.LastStatus().state, krmvConnecting);

    EXPECT_EQ(socket.Write(1), S_OK);
    // Had the write gone out too early, it would be taken here, and the wait for it at the end
    // would fail.
    Settle();
    server->Send(Encode(kItemConnected, {Value::Text("tank"), Value::Int32(7)}));
    EXPECT_TRUE(socket.heard->WaitForText("Active:Connected"));
    EXPECT_EQ(TakeThrough(kSetValue), (Requests{{kSetValue, "tank", 0, Value::Double(1)}}));
}

// Each server holds back one answer, so that the values are stored at a known stage of connecting.
// Then the answer comes late, and the server must get each value once and in order.
TEST_P(MVTPEitherWay, ValuesStoredWhileConnectingAreWrittenOnceAndInOrderWhenTheServerIsLate)
{
    const struct {
        std::int32_t version;
        std::int32_t late; ///< The request that the server answers only after the values have been stored.
    } kServers[] = {{2, kLogOn}, {3, kLogOn}, {3, kConnectItem}};
    for (const auto& [version, late] : kServers) {
        const std::int32_t write = version >= 3 ? kSetValueAcknowledged : kSetValue;
        for (const support::StoringCase& storing : support::StoringCases(version >= 3)) {
            SCOPED_TRACE(testing::Message() << "version " << version << " late " << late << ' ' << storing.Name());
            Start(version);
            // A synchronous connect has a link of its own, which the marker of Settle then shares.
            options = storing.bSync ? krmvConnectSync : GetParam();
            // When item requests are held, only the one for "tank" may be, since Settle needs its
            // marker answered. An empty path holds the command for any path, as the log-on has
            // none of its own.
            const std::string path = late == kConnectItem ? "tank" : "";
            LeaveUnanswered({late}, path);
            const Socket socket;
            support::StoringHost host(socket, storing);
            if (storing.bSync) {
                // With a timeout of 0 the call gives up at once, but the connection attempt goes
                // on and is completed by the late answer.
                EXPECT_FALSE(socket.SyncConnect(Url("tank"), storing.mode, 0));
            } else {
                socket.Connect(Url("tank"), storing.mode, options);
            }
            TakeThrough(late, path);
            EXPECT_EQ(socket.Write(1), S_OK);
            EXPECT_EQ(socket.Write(2), S_OK);
            // Nothing goes out before the item is connected, or Settle takes it from the tally.
            if (late == kConnectItem) {
                Settle();
            }
            AnswerLate();

            // A lossy write may yet replace the one before it, until that has gone.
            std::vector<Value> written;
            // Keeps the values of the writes in order of arrival and passes over the other
            // requests taken on the way.
            const auto take = [&](std::int32_t command) {
                for (const Request& request : TakeThrough(command)) {
                    if (request.command == write)
                        written.push_back(request.value);
                }
            };
            take(write);
            ASSERT_TRUE(host.Stored());
            EXPECT_EQ(socket.LastStatus().state, krmvActive);
            EXPECT_EQ(socket.Write(3), S_OK);
            while (written.size() < storing.Written().size())
                take(write);
            socket->Disconnect();
            // Reads on to the log-off, so a value that was sent twice would also be in the tally
            // and make the comparison fail.
            take(kLogOff);

            std::vector<Value> expected;
            for (const double number : storing.Written())
                expected.push_back(Value::Double(number));
            EXPECT_EQ(written, expected);
            // After a synchronous connect that timed out, the host does not hear the late active report.
            if (!storing.bSync)
                ExpectActiveBeforeWrites(socket.heard->Statuses());
        }
    }
}

TEST_P(MVTPEitherWay, MalformedMessagesAreIgnored)
{
    const Socket socket = Active("tank", kBothWays);
    // Leaves write 1 pending, so that faulty replies have something they could wrongly end.
    LeaveUnanswered({kSetValueAcknowledged});
    socket.Write(1);
    TakeThrough(kSetValueAcknowledged);
    Settle();
    socket.heard->Clear();

    const Value path = Value::Text("tank");
    const support::Packet link = support::Text("test://").With("_ForwardURL", support::I32(0));
    // Each message breaks one expectation: too few fields, a wrong type, an unknown item or write
    // id, or content that is not a proper message. Two of the replies name the pending write 1 but
    // lack a usable result.
    for (const std::string& message :
         {Encode(kSetValue, {path}), Encode(kSetValue, {Value::Int32(1), Value::Int32(1)}), Encode(kSetValue),
          Encode(kSetValue, {Value::Text("unknown"), Value::Int32(1)}), Encode(kLoggedOn, {path}), Encode(kLogOff),
          Encode(kItemConnected, {path}), Encode(kSetValueReply, {Value::UInt32(1)}),
          Encode(kSetValueReply, {Value::UInt32(1), path}),
          Encode(kSetValueReply, {Value::UInt32(2), Value::Bool(true)}), Encode(50), Encode(54, {Value::Int32(1)}),
          Encode(57, {path}), support::I32(6).Bytes(), support::Cluster({}).Bytes(), link.Bytes()})
        server->Send(message);
    // Messages are handled in order, so the end of the write also proves that those before this
    // reply have been dealt with.
    server->Send(Encode(kSetValueReply, {Value::UInt32(1), Value::Bool(true)}));

    ASSERT_TRUE(socket.heard->WaitForText("Write end: 1"));
    EXPECT_THAT(socket.heard->Texts(), ElementsAre("Write end: 1"));
    // The writer hears its own value when the acknowledgement comes, after the list was cleared.
    // Exactly one value shows that none of the faulty messages caused it earlier.
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1));
}

TEST_F(MVTP, ALossyWriteReplacesOnlyItsOwnWritersQueuedOne)
{
    const Socket lossy = Active("lossy?lossywrites=true", kBothWays);
    const Socket plain = Active("plain", kBothWays);
    const Socket unacknowledged = Active("unacknowledged?writeack=false", kPublish | krmvLossyWrites);
    Settle();
    {
        // While this thread holds the mutex the worker cannot send, so all seven writes meet in
        // the queue and the replacing can be foreseen.
        const CQZAutoLock busyWorker(g_qzmvMutex);
        lossy.Write(1);
        plain.Write(10);
        unacknowledged.Write(20);
        unacknowledged.Write(21);
        lossy.Write(2);
        lossy.Write(3);
        plain.Write(11);
    }
    ASSERT_TRUE(plain.heard->WaitForText("Write end: 5"));
    plain->Disconnect();

    // The lossy 3 takes the place of the 1 at the head of the queue but brings its own id: the
    // acknowledged writes 1, 10, 2, 3 and 11 were numbered 1 to 5, so the 3 has id 4. The 21
    // likewise replaces the 20. The plain writer keeps both of its values.
    EXPECT_EQ(TakeThrough(kDisconnectItem), (Requests{Write("lossy", 3, 4),
                                                      Write("plain", 10, 2),
                                                      {kSetValue, "unacknowledged", 0, Value::Double(21)},
                                                      Write("plain", 11, 5),
                                                      {kDisconnectItem, "plain"}}));
    EXPECT_THAT(lossy.heard->Numbers(), ElementsAre(3));
    EXPECT_THAT(plain.heard->Numbers(), ElementsAre(10, 11));
    EXPECT_TRUE(lossy.heard->WaitForText("Write end: 4"));
}

TEST_F(MVTP, ABurstLongerThanTheIdsIsEchoedWholeAndInOrder)
{
    const Socket reader = Active("tank", kSubscribe);
    const Socket writer = Active("tank", kPublish);
    Settle();
    writer->SetCallback(nullptr, nullptr);
    // Ids run from 1 to 31,999 and then start again at 1, as 0 is the number of unacknowledged
    // writes. With 32,005 writes, the last six repeat the ids 1 to 6.
    std::vector<double> numbers(32'005);
    std::iota(numbers.begin(), numbers.end(), 1);
    {
        // Holding the worker back keeps the whole burst queued, so the repeated ids are in use
        // twice at the same time.
        const CQZAutoLock busyWorker(g_qzmvMutex);
        for (const double number : numbers)
            writer.Write(number);
    }
    ASSERT_TRUE(reader.heard->WaitForValues(numbers.size()));
    EXPECT_TRUE(reader.heard->Numbers() == numbers);

    writer->Disconnect();
    // When the writer leaves, the item's mode narrows and a new item request is sent. It comes
    // after the writes and so marks their end.
    const Requests requests = TakeThrough(kConnectItem);
    // Positions count from 0 and the values from 1, so the entry at 31,998 is the last before the
    // ids start again.
    EXPECT_EQ(requests.at(31'998), Write("tank", 31'999, 31'999));
    EXPECT_EQ(requests.at(31'999), Write("tank", 32'000, 1));
}

TEST_F(MVTP, SynchronousOperationsMoveLargeArraysBetweenLinks)
{
    const Socket reader, writer;
    reader->SetReadMode(krmvReadQueued);
    ASSERT_TRUE(writer.SyncConnect(Url("wave"), krmvWrite));
    // A synchronous connect belongs to the thread that makes it, so the reader gets another link
    // than the writer. The socket is then used from the main thread, after that thread has ended.
    std::thread([&] { EXPECT_TRUE(reader.SyncConnect(Url("wave?maxpackets=5"), kSubscribe)); }).join();

    // About a million numbers, or 8 MiB, which is far more than one receive is likely to bring.
    std::vector<double> samples(1 << 20);
    std::iota(samples.begin(), samples.end(), 0.5);
    const auto count = static_cast<std::int32_t>(samples.size());
    const support::Value wave = support::Number(0);
    wave->SetScalarArray(kFD_R8, 1, &count, 0, samples.data(), 0, 0);
    ASSERT_TRUE(writer.SyncWrite(wave));
    EXPECT_TRUE(server->ValueOf("wave") == Value::Doubles(samples));
    // Written before the reader has read anything. The reads below have to give first the array
    // and then the 2, which the queued mode ensures.
    ASSERT_TRUE(writer.SyncWrite(support::Number(2)));

    std::vector<double> received(samples.size());
    ASSERT_TRUE(reader.SyncRead());
    reader.Current()->GetScalarArray(kFD_R8, count * sizeof(double), received.data(), 0, 0);
    EXPECT_TRUE(received == samples);
    ASSERT_TRUE(reader.SyncRead());
    EXPECT_EQ(reader.CurrentNumber(), 2);
    EXPECT_TRUE(writer.SyncDisconnect());
}

TEST_P(MVTPEitherWay, ARefusedOrExpiredWriteEndsAnEndlessWaitWithoutAReport)
{
    LeaveUnanswered({kSetValueAcknowledged});
    // The two ways in which a write can fail while the link stays up: the server refuses it, or no
    // reply comes in 16 seconds.
    const std::function<void(std::uint32_t)> endings[] = {
        [&](std::uint32_t id) {
            server->Send(Encode(kSetValueReply, {Value::UInt32(id), Value::Bool(false)}));
        },
        [&](std::uint32_t) { LetTimePass(16); },
    };
    for (const auto& end : endings) {
        const Socket socket = Active("tank", kBothWays);
        socket.heard->Clear();
        // The call blocks without limit, so it runs on a thread of its own while this one brings
        // about its end.
        auto inTime = std::async(std::launch::async, [&] { return socket.SyncWrite(support::Number(1), -1); });
        // The write is known to have reached the server before it is refused or expires, and the
        // id is needed for the replies.
        const std::uint32_t id = TakeThrough(kSetValueAcknowledged).back().number;
        end(id);
        EXPECT_FALSE(inTime.get());

        // A favourable reply that comes after the write has ended must change nothing: no end is
        // reported, and the writer does not hear the value.
        server->Send(Encode(kSetValueReply, {Value::UInt32(id), Value::Bool(true)}));
        Settle();
        EXPECT_THAT(socket.heard->Texts(),
                    ElementsAre("Write ack: " + std::to_string(id), "Write begin: " + std::to_string(id)));
        EXPECT_THAT(socket.heard->Values(), IsEmpty());
    }
}

TEST_F(MVTP, ASocketWhoseServerLogsOnAfterItsWaitRanOutIsActive)
{
    server->Publish("tank", Value::Double(4));
    for (const KRMVAccessModes mode : {kSubscribe, kPublish}) {
        const Socket socket;
        socket->SetReadMode(krmvReadQueued);
        LeaveUnanswered({kLogOn});
        // The wait of 0 runs out while the log-on is unanswered. The attempt is not given up, and
        // the log-on sent below completes it.
        EXPECT_FALSE(socket.SyncConnect(Url("tank"), mode, 0));
        if (mode == kPublish) {
            socket.Write(7); // Kept until the connection is active.
        }
        TakeThrough(kLogOn);
        // The held log-on is dropped and answered by hand instead, and the item request that
        // follows is answered as usual.
        LeaveUnanswered({});
        server->Send(Encode(kLoggedOn, {Value::Int32(3)}));

        if (mode == kSubscribe) {
            ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
            EXPECT_EQ(socket.CurrentNumber(), 4);
        } else {
            const Requests requests = TakeThrough(kSetValueAcknowledged);
            EXPECT_EQ(requests.back().value, Value::Double(7));
            ASSERT_TRUE(socket.heard->WaitForText("Write end: 1"));
        }
        EXPECT_EQ(socket.LastStatus().state, krmvActive);
    }
}

// Each round reads what the round before it wrote, starting from the published 0: round 5 reads 5
// and writes 6. A call that ended on the report of an earlier one would break the sequence or
// hang.
TEST_F(MVTP, ConnectReadWriteDisconnectManyTimesEndsEachCallInTurn)
{
    constexpr int kRounds = 200;
    server->Publish("tank", Value::Double(0));
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(socket.SyncConnect(Url("tank"), kBothWays, krmvWaitForever));
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
        ASSERT_EQ(socket.CurrentNumber(), round);
        ASSERT_TRUE(socket.SyncWrite(support::Number(round + 1), krmvWaitForever));
        ASSERT_TRUE(socket.SyncDisconnect(krmvWaitForever));
        ASSERT_EQ(socket.LastStatus().state, krmvUnconnected);
    }
}

// A thread that waits in a synchronous call has to be woken by the loss of the link, whatever its
// timeout, and later calls must not wait for a link that is gone.
TEST_P(MVTPEitherWay, EveryLoopOfSynchronousCallsEndsWhenTheServerDropsItsLinks)
{
    for (const std::int32_t timeout : support::kDrainTimeouts) {
        SCOPED_TRACE(timeout);
        server->Publish("tank", Value::Double(timeout));
        const Socket socket;
        socket->SetReadMode(krmvReadQueued);
        socket.Connect(Url("tank?maxpackets=100"), kBothWays, options);
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
        EXPECT_EQ(socket.CurrentNumber(), timeout);
        // Checked only for the endless wait, and before the links drop, since afterwards there is
        // nothing left to wait for.
        if (timeout == krmvWaitForever) {
            EXPECT_TRUE(support::WaitsAsleep(socket));
        }
        server->DropLinks(Server::Ending::Close);
        // With a timeout of 0 the calls below do not wait, so the loss has to have arrived before
        // they are made.
        if (timeout == 0) {
            ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        }
        EXPECT_THAT(support::DrainUntilTimedOut(socket, timeout), IsEmpty());
        support::ExpectNothingMoreToRead(socket);
        EXPECT_EQ(socket.LastStatus().state, krmvConnectionError);
        bool bTimedOut = false;
        // Even an endless write has to return on a lost connection, and has to report failure.
        EXPECT_TRUE(support::ReturnsInTime(
            socket, [&] { bTimedOut = !socket.SyncWrite(support::Number(2), krmvWaitForever); }));
        EXPECT_TRUE(bTimedOut);
    }
}

// Each round loses the link in another way: an orderly close, a reset, and the server's message
// that it has too many connections. A new socket must then open a link of its own, while the old
// ones keep their error.
TEST_P(MVTPEitherWay, AfterAnyLossANewSocketLogsOnAfreshBesideTheOldOnes)
{
    const struct {
        std::function<void()> lose;
        Status heard;
    } kLosses[] = {
        {[&] { server->DropLinks(Server::Ending::Close); }, {krmvConnectionError, S_OK, "Error: Write failed"}},
        {[&] { server->DropLinks(Server::Ending::Reset); },
         {krmvConnectionError, kWSAAborted, "Error: Receive failed"}},
        {[&] { server->Send(Encode(54, {Value::Text("")})); },
         {krmvConnectionError, MakeHResult(0x8ABD0003),
          "Error: Can't connect to server, server connection limit exceeded."}},
    };
    double current = 0;
    server->Publish("tank", Value::Double(current));
    std::deque<Socket> old;
    for (const auto& loss : kLosses) {
        const Socket& socket = old.emplace_back(Active("tank", kSubscribe));
        // The hello and the log-on show that the new socket did not try to use the lost link.
        EXPECT_EQ(TakeThrough(kConnectItem), (Requests{kHelloRequest, kLogOnRequest, {kConnectItem, "tank", 3}}));
        ASSERT_TRUE(socket.heard->WaitForValues(1));
        loss.lose();
        ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        // Published after the loss, so it should reach the next socket and not the one that was
        // just cut off.
        server->Publish("tank", Value::Double(++current));
    }
    ASSERT_TRUE(old.emplace_back(Active("tank", kSubscribe)).heard->WaitForValues(1));

    // Socket i heard the number i and nothing later, although newer sockets read the same item. A
    // loss of these kinds does not bring old sockets back, unlike the silence tested further
    // below.
    for (std::size_t i = 0; i < old.size(); ++i)
        EXPECT_THAT(old[i].heard->Numbers(), ElementsAre(i));
    for (std::size_t i = 0; i < std::size(kLosses); ++i)
        EXPECT_EQ(old[i].LastStatus(), kLosses[i].heard);
}

TEST_P(MVTPEitherWay, ASocketCanFollowAServerThatGoesAwayAndComesBack)
{
    // Stays on the lost link and is not connected again, so the other socket has to find its way
    // back beside it.
    const Socket sitting = Active("other", kSubscribe);
    const Socket socket = Active("tank", kSubscribe);
    server.reset();
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));

    // No server is there yet, so this attempt has to fail with a report of its own and still leave
    // the socket fit for the next one.
    socket.Connect(Url("tank"), kSubscribe, options);
    ASSERT_TRUE(socket.heard->WaitForText("Error: Not Connected: Connection refused. No application on the host "
                                          "machine to service the connection."));
    Start(3);
    server->Publish("tank", Value::Double(5));
    socket.Connect(Url("tank"), kSubscribe, options);
    ASSERT_TRUE(socket.heard->WaitForValues(1));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(5));
}

TEST_F(MVTP, SilenceIsReportedAndTheNextSocketBringsEveryoneBack)
{
    server->Publish("tank", Value::Double(1));
    const Socket socket = Active("tank", kSubscribe);
    ASSERT_TRUE(socket.heard->WaitForValues(1));
    // These steps add up to 75 seconds, more than the silence that is allowed, but the traffic of
    // each Settle starts the count anew.
    for (int i = 0; i < 3; ++i) {
        LetTimePass(25);
        Settle();
    }
    EXPECT_EQ(socket.LastStatus().state, krmvActive);

    LetTimePass(60);
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
    EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, kSocketTimedOut, "No Traffic From Server"}));

    server->Publish("tank", Value::Double(2));
    // The new socket reads the same item as the silenced one. Its link serves both, so the old
    // socket hears the 2 as well without having been connected again.
    const Socket next = Active("tank", kSubscribe);
    ASSERT_TRUE(next.heard->WaitForValues(1));
    EXPECT_THAT(next.heard->Numbers(), ElementsAre(2));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 2));
    EXPECT_EQ(LinksSeen(), 2u);
}

TEST_P(MVTPEitherWay, ReconnectingTheOnlySocketHearsNothingOfTheLinkThatItLeft)
{
    const Socket socket = Active("tank", kSubscribe);
    socket.heard->Clear();
    socket.Connect(Url("pump"), kSubscribe, options);
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
    // Neither a disconnect nor an error of the old link may show up among the reports of the new
    // connection.
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Connecting: Parsing URL.", "Active:Connected"));
}

TEST_P(MVTPEitherWay, CallbacksMayWriteReleaseAndReconnect)
{
    Socket writer = Active("tank?writeack=false", kBothWays);
    Socket victim = Active("tank", kSubscribe);
    Socket reader = Active("tank", kSubscribe);
    {
        // Callbacks run under this mutex, so none can be running while the handlers are being
        // replaced.
        const CQZAutoLock noCallbacks(g_qzmvMutex);
        // The 1 makes the writer release the victim and write 2. That value comes back within the
        // same callback, as the write is unacknowledged, and there the writer releases itself. The
        // victim joined after the writer and so never hears the 1.
        writer.heard->onValue = [&](const IFlexData*) {
            victim.marvane.Reset();
            if (writer.CurrentNumber() == 1)
                writer.Write(2);
            else
                writer.marvane.Reset();
        };
        // Reconnects at the first error only, so that a second one could not start another
        // attempt.
        reader.heard->onStatus = [&, once = true](const Status& status) mutable {
            if (status.state == krmvConnectionError && std::exchange(once, false))
                reader.Connect(Url("tank"), kSubscribe, options);
        };
    }
    server->Publish("tank", Value::Double(1));
    ASSERT_TRUE(reader.heard->WaitForValues(2));
    // The server must have the 2 before the links drop, or the reader would find 1 on its return.
    // The item request taken next is sent because the writer has left and the mode narrows.
    TakeThrough(kSetValue);
    TakeThrough(kConnectItem);

    server->DropLinks(Server::Ending::Reset);
    ASSERT_TRUE(reader.heard->WaitForValues(3));
    EXPECT_THAT(reader.heard->Numbers(), ElementsAre(1, 2, 2));
    EXPECT_THAT(victim.heard->Values(), IsEmpty());
    reader.marvane.Reset();
}

TEST_P(MVTPEitherWay, TheLastSubscribersOfAnItemMayLeaveInTheMidstOfAStream)
{
    const Socket keeper = Active("pump", kSubscribe); // Holds the link up.
    Socket first = Active("tank", kSubscribe);
    Socket second = Active("tank", kSubscribe);
    {
        const CQZAutoLock noCallbacks(g_qzmvMutex);
        // At the 2 the first reader releases itself and the second while the value is being handed
        // out. The second joined later, so it has heard only the 1, and the 3 finds no subscriber
        // at all.
        first.heard->onValue = [&](const IFlexData*) {
            if (first.CurrentNumber() == 2) {
                first.marvane.Reset();
                second.marvane.Reset();
            }
        };
    }
    for (const double number : {1, 2, 3})
        server->Publish("tank", Value::Double(number));
    ASSERT_TRUE(first.heard->WaitForValues(2));
    // Lets the 3 be handled before the lists are compared.
    Settle();
    EXPECT_THAT(first.heard->Numbers(), ElementsAre(1, 2));
    EXPECT_THAT(second.heard->Numbers(), ElementsAre(1));
}

TEST_F(MVTP, TheWorkerSendsWhatIsQueuedBeforeItStopsAndStartsAgainWhenNeeded)
{
    const Socket socket = Active("tank?writeack=false", kPublish);
    {
        // The request to stop is made while both writes are still queued, so the worker finds all
        // three when it gets the mutex.
        const CQZAutoLock busyWorker(g_qzmvMutex);
        socket.Write(1);
        socket.Write(2);
        QZMVTerminateApp();
    }
    TakeThrough(kSetValue);
    TakeThrough(kSetValue);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The worker stops on its own thread, so its state is polled, with a deadline in case it never
    // does.
    while (MVTPGetThreadState() != MVTPThreadState::NotStarted) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }

    // This connect has to start the worker again. The 2 that it reads also proves that the last
    // queued write had reached the server.
    const Socket reader = Active("tank", kSubscribe);
    ASSERT_TRUE(reader.heard->WaitForValues(1));
    EXPECT_EQ(reader.CurrentNumber(), 2);
}

// The server is up and would accept the connection, so the error can come only from the option in
// the address.
TEST_F(MVTP, AnOptionSwitchesTheHostsSocketsOff)
{
    const Socket socket(Url("tank?TCP=qzmv"), kSubscribe);
    EXPECT_TRUE(socket.heard->WaitForText("Error: TCP/IP Socket Connect Failed"));
}

} // namespace
