// The library and the bundled stack together, as a host uses them.

#include "common/ScopeExit.h"
#include "marvane/HalvexSession.h"
#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "support/SessionSocket.h"
#include "support/SyncLoops.h"

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

#include <pthread.h>

#include <gmock/gmock.h>

using namespace std::literals;
using namespace support;
using testing::ElementsAre;

namespace {

// Connects sockets to a bundled local session and checks what they are told against what the
// session and other sockets do. The fixture gives each test its own session with one numeric,
// read-write item at kPath; tests change that item through the session and reach it through URLs
// that name the same path. What a socket hears is collected in its `heard` record while a callback
// thread delivers, so tests wait for a state, text or value, or call Settle, before they compare.
// QZMVTerminateApp ends the client under live sockets, and a later connect starts it again.
constexpr const wchar_t* kPath = L"plant/boiler/level";
const std::string kUrl = "halvex://plant/boiler/level";

class LocalStack : public testing::Test {
protected:
    LocalStack()
    {
        // GoogleTest's ASSERT macros return from the function they stand in, so a constructor
        // cannot use them.
        QZ_CHECK(HalvexCreateLocalSession(session.Out()) == S_OK);
        Define(kHalvexReadWrite);
    }

    // Also works on an item that exists already: tests call it again to change the rights, or to
    // announce the same rights a second time.
    void Define(HalvexRights rights) const { EXPECT_EQ(session->DefineItem(kPath, rights, kHalvexNumeric), S_OK); }
    void Publish(double number) const { EXPECT_EQ(session->Publish(kPath, {Number(number).Get()}), S_OK); }

    /// Waits until the sockets have been told all that has happened so far. A new subscription's news come last.
    void Settle() const
    {
        // The marker is an item of its own, so waiting for it adds nothing to what the sockets on
        // kPath have recorded. Its socket is a temporary that goes at the end of the statement. A
        // failed ASSERT leaves only Settle, not the test that called it.
        session->DefineItem(L"test/marker", kHalvexRead, kHalvexAnyKind);
        ASSERT_TRUE(SessionSocket(session.Get(), "halvex://test/marker", kReading).heard->WaitForState(krmvActive));
    }

    CQZComPtr<IHalvexLocalSession> session;
};

TEST_F(LocalStack, EverySchemeDeliversValuesWithQualityStatusAndTime)
{
    // Published before any socket exists, so each subscription must bring the item's present value
    // by itself. The quality needs more than 32 bits: cut to 32 it would read 2. The time is split
    // into halves, 0x1234 high and 0x5678 low.
    session->Publish(kPath, {Number(1.5).Get(), 0x1'0000'0002, 7, 0x1234'0000'5678});
    for (const std::string scheme : {"halvex", "vrp", "sentrel", "terravo"}) {
        SCOPED_TRACE(scheme);
        const SessionSocket socket(session.Get(), scheme + "://plant/boiler/level", kReading);
        ASSERT_TRUE(socket.heard->WaitForValues(1));
        const Value value = socket.heard->Values()[0];
        EXPECT_EQ(BareBytes(value), F64(1.5).Bytes());
        EXPECT_EQ(AttributeOf(value, "Quality"), 0x1'0000'0002u);
        EXPECT_EQ(AttributeOf(value, "Status"), 7u);
        EXPECT_EQ(AttributeOf(value, "TimeHigh"), 0x1234u);
        EXPECT_EQ(AttributeOf(value, "TimeLow"), 0x5678u);

        socket->Disconnect();
        // Read without waiting, so both closing texts must have been recorded by the time
        // Disconnect returns.
        EXPECT_THAT(socket.heard->Texts(), ElementsAre(kParsing.text, kSubscribed.text,
                                                       "Unconnected.Disconnected from Server.", "Unconnected."));
    }
    // The sockets are gone but the fixture's session still lives, so an entry left here would come
    // from a disconnect that did not clean up.
    EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
    EXPECT_EQ(HvConfMgr().GetCount(), 0u);
}

TEST_F(LocalStack, WritesReachTheSubscribersOfThatSessionOnly)
{
    CQZComPtr<IHalvexLocalSession> otherSession;
    // The second session defines the same path, so only the session tells the two items apart.
    HalvexCreateLocalSession(otherSession.Out());
    otherSession->DefineItem(kPath, kHalvexReadWrite, kHalvexAnyKind);
    const SessionSocket stranger(otherSession.Get(), kUrl, kReading);
    const SessionSocket reader(session.Get(), "vrp://plant/boiler/level?halvexCallbacks=subscribingThread", kReading);
    // The writer reads too, and must hear each of its own writes back.
    const SessionSocket writer(session.Get(), kUrl + "?blockAndFlushOnWrite=true", kBoth);
    Settle();

    // The item was defined as numeric, yet texts, blobs, arrays and an empty value are expected to
    // pass as well. The sv suffix keeps the zero inside "a\0b", where a plain C string would end
    // after the first letter.
    const std::vector<Packet> packets = {
        I8(-5),
        I16(-5),
        I32(-5),
        U32(4'000'000'000),
        Scalar(kFD_R4, 0.5f),
        Scalar(kFD_I8, -1L),
        F64(0.1),
        Bool(true),
        Text(""),
        Text("a\0b"sv),
        WideText(u"\u20AC"),
        Blob("\xFF\x01"),
        Empty(),
        Time(-2, 1234),
        Array({I8(1)}),
        I32(1).With("unit", Text("m")),
    };
    for (const Packet& packet : packets)
        EXPECT_EQ(writer->SetFlexData(ValueOf(packet).Get()), S_OK);
    Settle();

    const std::vector<Value> values = reader.heard->Values();
    // Must stop the test on a mismatch, because the loop below indexes values by the position in
    // packets.
    ASSERT_EQ(values.size(), packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(BareBytes(values[i]), packets[i].Bytes()) << i;
    EXPECT_EQ(writer.heard->Values().size(), packets.size());
    EXPECT_TRUE(stranger.heard->Values().empty());

    // The stack stamps a write with the present time.
    const auto ticks = *AttributeOf(values[0], "TimeHigh") << 32 | *AttributeOf(values[0], "TimeLow");
    // Dividing by 1e7 turns the ticks into seconds, and the subtraction moves them to the epoch of
    // std::time. The clocks may differ by ten minutes.
    EXPECT_NEAR(static_cast<double>(ticks) / 1e7 - 11'644'473'600, static_cast<double>(std::time(nullptr)), 600);
}

TEST_F(LocalStack, SyncOptionConfirmsEachWrite)
{
    const SessionSocket socket(session.Get());
    ASSERT_TRUE(socket.SyncConnect(kUrl + "?sync=true", krmvWrite));
    EXPECT_TRUE(socket.SyncWrite(Number(1)));
    EXPECT_TRUE(socket.SyncWrite(Number(2)));
    Settle();
    // Each write leaves three texts, and the number in them counts the writes of this connection.
    // The second write's texts start only after the first has ended.
    EXPECT_THAT(socket.heard->Texts(), ElementsAre(kParsing.text, kSubscribed.text, "Write ack: 1", "Write begin: 1",
                                                   "Write end: 1", "Write ack: 2", "Write begin: 2", "Write end: 2"));
}

TEST_F(LocalStack, WriteAfterTerminationEndsAtOnceAndIsNotAnnounced)
{
    const SessionSocket socket(session.Get());
    ASSERT_TRUE(socket.SyncConnect(kUrl + "?sync=true", krmvWrite));
    QZMVTerminateApp();
    // The socket may not have heard yet that its connection has ended, but nothing will confirm the write.
    EXPECT_FALSE(socket.SyncWrite(Number(1)));
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
    EXPECT_FALSE(socket.SyncWrite(Number(2)));
    // Neither write left an ack, begin or end text: not the one made right after termination, nor
    // the one made once the socket knew.
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre(kParsing.text, kSubscribed.text, "Error: Disconnected from Server."));
}

TEST_F(LocalStack, WriteInFlightWhenTheClientStopsIsConfirmedBeforeTheCallbackThreadLeaves)
{
    /// Holds the callback thread, so that the write's confirmation is still queued when the client stops.
    struct Gate final : HalvexMessage {
        Gate() : HalvexMessage(0) {}
        void Process() override
        {
            // Reported before blocking, so that the test goes on only when the callback thread is
            // certainly held here.
            reached.set_value();
            opened.wait();
        }
        std::promise<void> reached;
        std::future<void> opened;
    };
    const SessionSocket socket(session.Get());
    ASSERT_TRUE(socket.SyncConnect(kUrl + "?sync=true", krmvWrite));
    std::promise<void> open;
    auto pGate = std::make_unique<Gate>();
    // Both futures are taken before the message is posted, since the move leaves pGate empty.
    pGate->opened = open.get_future();
    const std::future<void> reached = pGate->reached.get_future();
    PostHalvexMessage(nullptr, std::move(pGate));
    reached.wait();
    std::future<bool> writes;
    {
        // Opens the gate on every way out of the block, including the return inside ASSERT_TRUE.
        // That happens before `writes` is destroyed, whose destructor waits for the task.
        const qz::ScopeExit opens([&] { open.set_value(); });
        writes = std::async(std::launch::async, [&] { return socket.SyncWrite(Number(1)); });
        // The ack and the begin are heard although the callback thread is held, so only the end of
        // the write still depends on that thread.
        ASSERT_TRUE(socket.heard->WaitForText("Write begin: 1"));
        QZMVTerminateApp();
    }
    // Not timed out: the client stopped after the stack had confirmed the write. The end of the connection follows.
    EXPECT_TRUE(writes.get());
    ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));

    // Nothing of the old client is left over to end the next connection's write.
    ASSERT_TRUE(socket.SyncConnect(kUrl + "?sync=true", krmvWrite));
    EXPECT_TRUE(socket.SyncWrite(Number(2)));
    // The second connection counts its writes from 1 again.
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre(kParsing.text, kSubscribed.text, "Write ack: 1", "Write begin: 1", "Write end: 1",
                            "Error: Disconnected from Server.", "Unconnected.Disconnected from Server.", kParsing.text,
                            kSubscribed.text, "Write ack: 1", "Write begin: 1", "Write end: 1"));
}

TEST_F(LocalStack, SubscriptionFailsWithoutASessionOrAnItemPath)
{
    // A plain value, handed over where a session is expected.
    const Value notASession = Number(0);
    EXPECT_THAT(Socket(kUrl, kReading).heard->Statuses(), ElementsAre(kParsing, SubscriptionFailed(E_FAIL)));
    EXPECT_EQ(SessionSocket(notASession.Get(), kUrl, kReading).LastStatus(), SubscriptionFailed(E_FAIL));

    // A path of one part is refused outright. An item that is merely absent gives CantConnect
    // instead, and is subscribed when it appears.
    const SessionSocket socket(session.Get(), "halvex://plant", kWriting);
    EXPECT_EQ(socket.LastStatus(), SubscriptionFailed(kRefused));
    EXPECT_EQ(socket->Update(krmvWrite), E_FAIL);
    EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
}

TEST_F(LocalStack, UnsuitableRightsAreReportedOnce)
{
    // With no rights the outcome is kNoAccess whatever the mode. A socket that wants both is told
    // which half is missing: kNoRead on a write-only item, kNoWrite on a read-only one.
    const struct {
        HalvexRights rights;
        KRMVAccessModes mode;
        Status outcome;
    } cases[] = {
        {kHalvexNoRights, kReading, kNoAccess}, {kHalvexNoRights, kWriting, kNoAccess},
        {kHalvexWrite, kReading, kNoRead},      {kHalvexWrite, kBoth, kNoRead},
        {kHalvexRead, kBoth, kNoWrite},         {kHalvexRead, kReading, kSubscribed},
        {kHalvexWrite, kWriting, kSubscribed},
    };
    for (const auto& [rights, mode, outcome] : cases) {
        Define(rights);
        const SessionSocket socket(session.Get(), kUrl, mode);
        // Repeats the rights unchanged, which must not bring a second status.
        Define(rights);
        Settle();
        EXPECT_THAT(socket.heard->Statuses(), ElementsAre(kParsing, outcome)) << rights << ' ' << mode;
    }
}

TEST_F(LocalStack, ChangesOfRightsWithdrawAndRestoreTheSubscription)
{
    const SessionSocket socket(session.Get(), kUrl, kBoth);
    double number = 0;
    // Traced by round: 1 arrives under full rights. Read-only rights withdraw the whole
    // subscription of a socket that also writes, so 2 is not delivered, nor is 3 under no rights.
    // Restoring the rights delivers the item's present value, 3, and then 4 arrives live.
    for (const HalvexRights rights : {kHalvexReadWrite, kHalvexRead, kHalvexNoRights, kHalvexReadWrite}) {
        Define(rights);
        Settle();
        Publish(++number);
        Settle();
    }
    EXPECT_THAT(socket.heard->Statuses(), ElementsAre(kParsing, kSubscribed, kNoWrite, kNoAccess, kSubscribed));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 3, 4));
}

TEST_F(LocalStack, SocketFollowsItsItemAsItComesAndGoes)
{
    // Takes away the item that the fixture defined, so that the socket connects to a path with
    // nothing behind it.
    ASSERT_EQ(session->RemoveItem(kPath), S_OK);
    EXPECT_EQ(session->Publish(kPath, {Number(0).Get()}), E_INVALIDARG);
    const SessionSocket socket(session.Get(), kUrl, kReading);
    Define(kHalvexRead);
    session->Publish(kPath, {Number(1).Get(), 5});
    Settle();
    session->RemoveItem(kPath);
    Define(kHalvexRead);
    Publish(2);
    Settle();

    EXPECT_THAT(socket.heard->Statuses(), ElementsAre(kParsing, CantConnect(kRefused), kConnecting, kSubscribed,
                                                      CantConnect(kRefused), kConnecting, kSubscribed));
    ASSERT_THAT(socket.heard->Numbers(), ElementsAre(1, 2));
    // The second value was published without a quality, and must not inherit the 5 given before
    // the item was removed.
    EXPECT_EQ(AttributeOf(socket.heard->Values()[1], "Quality"), 0u);
}

/// Whether a SyncRead that waits for ever on a live socket that gets nothing goes on waiting, asleep, until the host
/// disconnects, which ends it as timed out.
bool WaitsAsleepUntilDisconnected(const Socket& socket)
{
    auto reading = std::async(std::launch::async, [&] {
        // Taken on the reading thread itself, so that the difference covers this one call and not
        // the waiting test.
        const auto used = ThreadTime();
        const bool bRead = socket.SyncRead(krmvWaitForever);
        return std::pair(bRead, ThreadTime() - used);
    });
    const bool bWaits = reading.wait_for(200ms) == std::future_status::timeout;
    // Has to come before get(), which would otherwise wait for a read that nothing ends.
    socket->Disconnect();
    const auto [bRead, busy] = reading.get();
    EXPECT_TRUE(bWaits);
    EXPECT_FALSE(bRead);
    // The read lasted at least 200ms, so a loop that polled without sleeping would have used far
    // more than 20ms.
    return bWaits && !bRead && busy < 20ms;
}

TEST_F(LocalStack, EveryDrainEndsAsItAsksWhileTheItemIsAway)
{
    for (const std::int32_t timeout : kDrainTimeouts) {
        SCOPED_TRACE(timeout);
        // The round before removed the item, so it is defined afresh.
        Define(kHalvexReadWrite);
        const SessionSocket socket(session.Get());
        socket->SetReadMode(krmvReadQueued);
        socket.Connect(kUrl + "?maxpackets=100", kReading);
        ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
        if (timeout == krmvWaitForever) {
            EXPECT_TRUE(WaitsAsleep(socket));
        }
        Publish(1);
        // Takes the only value, so that the queue is empty when the item goes and the drains below
        // find nothing to return.
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));

        session->RemoveItem(kPath);
        ASSERT_TRUE(socket.heard->WaitForState(krmvConnectionError));
        EXPECT_EQ(socket.LastStatus(), CantConnect(kRefused));
        // The stack subscribes the item again once it is back, so only the time-out or the host ends a wait.
        if (timeout == 0) {
            EXPECT_THAT(DrainUntilTimedOut(socket, timeout), testing::IsEmpty());
        } else if (timeout == krmvWaitForever) {
            EXPECT_TRUE(WaitsAsleepUntilDisconnected(socket));
        } else {
            EXPECT_TRUE(WaitsAsleep(socket));
        }
    }
}

TEST_F(LocalStack, ConnectReadWriteDisconnectManyTimesEndsEachCallInTurn)
{
    constexpr int kRounds = 1000;
    // Gives round 0 its value to read. After that each round reads what the one before wrote:
    // round 0 reads 0 and writes 1, round 1 reads 1 and writes 2.
    Publish(0);
    const SessionSocket socket(session.Get());
    socket->SetReadMode(krmvReadQueued);
    for (int round = 0; round < kRounds; ++round) {
        // Every call waits without limit, so a call whose end goes missing hangs the test instead
        // of passing as a time-out.
        ASSERT_TRUE(socket.SyncConnect(kUrl + "?sync=true", kBoth, krmvWaitForever));
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
        ASSERT_EQ(socket.CurrentNumber(), round);
        ASSERT_TRUE(socket.SyncWrite(Number(round + 1), krmvWaitForever));
        ASSERT_TRUE(socket.SyncDisconnect(krmvWaitForever));
        ASSERT_EQ(socket.LastStatus().state, krmvUnconnected);
    }
}

TEST_F(LocalStack, FullQueueDropsItsOldestMessages)
{
    const SessionSocket socket(session.Get());
    socket->SetReadMode(krmvReadQueued);
    // Twice the stack's limit, so that the socket's own buffer holds everything and any loss
    // happens in the stack's queue.
    socket->SetClientBufferMaxPackets(2 * kHalvexQueueLimit);
    // While the callback thread is in here, it takes nothing from the queue.
    socket.heard->onStatus = [&](const Status& status) {
        if (status != kSubscribed)
            return;
        // Five more than the queue holds.
        for (std::size_t i = 1; i <= kHalvexQueueLimit + 5; ++i)
            Publish(static_cast<double>(i));
        session->Flush();
    };
    socket.Connect(kUrl, kReading);
    ASSERT_TRUE(socket.heard->WaitForState(krmvActive));
    // With a limit of 32000, the values 1 to 32005 are published, 1 to 5 are dropped, and 6 to
    // 32005 must arrive without a gap.
    for (std::size_t i = 6; i <= 32005; ++i) {
        ASSERT_TRUE(socket.SyncRead());
        ASSERT_EQ(socket.CurrentNumber(), i);
    }
}

TEST_F(LocalStack, SocketMayBeReleasedInAnyCallback)
{
    Publish(1);
    // "session" and "value" are labels for two of the handlers below; the other two are status
    // texts, matched as they are heard.
    for (const std::string when : {"session", "Active:Subscription successful.", "value", "Write ack: 1"}) {
        SCOPED_TRACE(when);
        SessionSocket socket(session.Get());
        // Takes over the reference, so that the Release in the callback is the one that gives it
        // up and the wrapper does not release again.
        IMarvane* const pSocket = socket.marvane.Detach();
        std::promise<void> released;
        const auto releaseAt = [&](const std::string& now) {
            if (now == when) {
                pSocket->Release();
                released.set_value();
            }
        };
        // The supplier already installed is copied into the lambda before it is replaced, since
        // the socket still needs its session.
        socket.heard->onSession = [&, supply = socket.heard->onSession](const IQZStr* pName, IUnknown** ppSession) {
            releaseAt("session");
            return supply(pName, ppSession);
        };
        socket.heard->onStatus = [&](const Status& status) { releaseAt(status.text); };
        // The published 1 sets off a write unless the release is due at this point, and that write
        // brings on "Write ack: 1".
        socket.heard->onValue = [&](const IFlexData*) {
            when == "value" ? releaseAt("value") : static_cast<void>(pSocket->SetFlexData(Number(2).Get()));
        };
        pSocket->ConnectTo(CQZStr(kUrl + "?sync=true"), kBoth, 0);
        released.get_future().wait();
        // Lets the callback that released the socket finish before the locals its handlers refer
        // to go out of scope.
        Settle();
        EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
    }
}

TEST_F(LocalStack, WritersOnManyThreadsAreSeenInOneOrder)
{
    constexpr int kWriters = 4;
    constexpr int kWrites = 200;
    const SessionSocket first(session.Get(), kUrl, kReading);
    const SessionSocket second(session.Get(), kUrl, kReading);
    {
        // The jthreads join at the end of this block, so all writes have been made before Settle.
        std::vector<std::jthread> threads;
        for (int writer = 0; writer < kWriters; ++writer) {
            threads.emplace_back([&, writer] {
                const SessionSocket socket(session.Get());
                ASSERT_TRUE(socket.SyncConnect(kUrl, kWriting));
                // The ranges do not overlap: writer 2 covers 400 to 599. Odd numbers go through
                // the session and even ones through the socket, so both ways of writing compete.
                for (int i = writer * kWrites; i < (writer + 1) * kWrites; ++i)
                    i % 2 ? Publish(i) : static_cast<void>(socket.Write(i));
            });
        }
    }
    Settle();
    std::vector<double> all(kWriters * kWrites);
    std::iota(all.begin(), all.end(), 0);
    // The order between threads is left open, so only the set of numbers is fixed; both readers
    // must still agree on the order.
    EXPECT_TRUE(std::ranges::is_permutation(first.heard->Numbers(), all));
    EXPECT_EQ(first.heard->Numbers(), second.heard->Numbers());
}

/// A host that counts the threads which it has lent, and those of them that have ended.
class CountingThreads : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IQZAsyncSocketThreadProvider {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CountingThreads, IQZAsyncSocketThreadProvider>();
    }
    virtual ~CountingThreads() = default;

    // Ignores which class is asked for and hands its reference to the caller.
    static IUnknown* Create(std::int32_t) { return QZMakeObject<CountingThreads>().Detach(); }

    HRESULT CreateThread(ThreadProc pfnRun, void* pArgument, WakeProc, void*) override
    {
        // Counted before the thread is launched, so a thread that is running has already been
        // counted.
        ++started;
        std::thread([=] {
            // The thread is detached and touches only its copied arguments and the static counters
            // afterwards, so it may outlive this object.
            pfnRun(pArgument);
            ++ended;
            ended.notify_all();
        }).detach();
        return S_OK;
    }
    HRESULT CheckOccurrences() override { return S_OK; }
    HRESULT DestroyThread(THTHREADREC**) override { return S_OK; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    static inline std::atomic<int> started;
    static inline std::atomic<int> ended;
};

TEST_F(LocalStack, AfterTerminationANewConnectionHasExactlyOneCallbackThread)
{
    QZSetGXClassCreator(CountingThreads::Create);
    Publish(1);

    // Inside a callback, the thread has had no chance to leave.
    const SessionSocket old(session.Get());
    const SessionSocket atOnce(session.Get());
    old.heard->onStatus = [&](const Status& status) {
        if (status != kSubscribed)
            return;
        // Terminates and reconnects within one callback, so the running thread must go on to serve
        // the new connection; hence started stays 1.
        QZMVTerminateApp();
        atOnce.Connect(kUrl, kReading);
    };
    old.Connect(kUrl, kReading);
    ASSERT_TRUE(atOnce.heard->WaitForValues(1));
    EXPECT_EQ(CountingThreads::started, 1);

    QZMVTerminateApp();
    // Returns as soon as the count is no longer 0, at once if the thread has already ended. Only
    // then must the next connection start a second thread.
    CountingThreads::ended.wait(0);
    const SessionSocket later(session.Get(), kUrl, kReading);
    ASSERT_TRUE(later.heard->WaitForValues(1));
    EXPECT_EQ(CountingThreads::started, 2);
    EXPECT_EQ(CountingThreads::ended, 1);
}

void SetDefaultStackSize(std::size_t bytes)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, bytes);
    // Applies to the whole process, to threads created later without attributes of their own, as
    // std::thread does; running threads keep their stacks.
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

TEST_F(LocalStack, WantOfAThreadIsReportedAndTheNextConnectionTriesAgain)
{
    const SessionSocket socket(session.Get());
    for (const char* pszMissing : {"the callback thread", "the stack's thread"}) {
        // A stack of 2^60 bytes cannot be mapped, so any thread started during Connect fails. The
        // usable size is put back straight after, before anything else needs a thread.
        SetDefaultStackSize(std::size_t{1} << 60);
        socket.Connect(kUrl, kReading);
        SetDefaultStackSize(std::size_t{8} << 20);
        EXPECT_EQ(socket.LastStatus(), SubscriptionFailed(E_FAIL)) << pszMissing;
        // Having no session, this starts only the callback thread.
        const Socket starter(kUrl, kReading);
    }

    socket.Connect(kUrl, kReading);
    EXPECT_TRUE(socket.heard->WaitForState(krmvActive));
}

TEST_F(LocalStack, ProcessMayExitWhileValuesFlow)
{
    // This style runs the test binary afresh for the child instead of only forking, which matters
    // because a fork copies none of the other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitInFullFlow = [&] {
        const SessionSocket socket(session.Get());
        // The socket also reads, so each write comes back as a value and sets off the next; the
        // single Publish below starts the cycle.
        socket.heard->onValue = [&](const IFlexData*) { socket.Write(1); };
        socket.Connect(kUrl, kBoth);
        Publish(0);
        // std::exit does not destroy locals, so the socket and session are still live, with values
        // flowing, while static objects are torn down.
        std::exit(socket.heard->WaitForValues(100) ? 0 : 1);
    };
    EXPECT_EXIT(exitInFullFlow(), testing::ExitedWithCode(0), "");
}

} // namespace
