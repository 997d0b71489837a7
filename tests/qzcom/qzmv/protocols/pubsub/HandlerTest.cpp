// The handler against a stack that the test plays, which can say things that the bundled one never would.

#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"
#include "qzcom/qzmv/protocols/pubsub/HalvexUrl.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/StringAdapters.h"
#include "support/FlexDataBytes.h"
#include "support/ScriptedStack.h"
#include "support/SessionSocket.h"
#include "support/SyncLoops.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <future>

#include <gmock/gmock.h>

using namespace std::literals;
using namespace support;
using testing::ElementsAre;
using testing::FieldsAre;

namespace {

/// Waits until the callback thread has dealt with all that is queued.
void Settle()
{
    struct Marker final : HalvexMessage {
        Marker() : HalvexMessage(0) {}
        void Process() override { reached.set_value(); }
        std::promise<void> reached;
    };
    auto pMarker = std::make_unique<Marker>();
    const std::future<void> reached = pMarker->reached.get_future();
    PostHalvexMessage(nullptr, std::move(pMarker));
    reached.wait();
}

class Handler : public testing::Test {
protected:
    IUnknown* Session() const { return static_cast<IHalvexRealTimeSource*>(stack.Get()); }

    void Tell(ZESTATUS status, HRESULT hr = S_OK) const
    {
        stack->receiver->OnStatusChange(stack->cookie, status, hr, 0);
        Settle();
    }

    void Change(std::uint32_t mask, const VarData& value = {}, std::uint64_t quality = 0, std::uint32_t status = 0,
                std::uint32_t time = 0) const
    {
        stack->receiver->OnDataChangeEx(stack->cookie, mask, &value, quality, status, {time, 0});
        Settle();
    }

    void Subscribe(const std::string& url, KRMVAccessModes mode) const
    {
        socket.Connect(url, mode);
        Tell(kItemSubscribed);
        socket.heard->Clear();
    }

    std::vector<std::optional<std::uint64_t>> Delivered(const char* pszAttribute) const
    {
        std::vector<std::optional<std::uint64_t>> numbers;
        for (const Value& value : socket.heard->Values())
            numbers.push_back(AttributeOf(value, pszAttribute));
        return numbers;
    }

    const CQZComPtr<ScriptedStack> stack = QZMakeObject<ScriptedStack>();
    const SessionSocket socket{Session()};
};

TEST_F(Handler, PassesTheUrlAndTheAccessModeToTheStack)
{
    socket.Connect("vrp://server/a/b", kReading);
    EXPECT_EQ(stack->path, L"\\\\server\\a\\b");
    EXPECT_THAT(stack->attributes, FieldsAre(0x4D, 0x27, 0, 0, 0, 0, 0));

    socket.Connect("terravo://server\\c?updaterate=500&deadband=2&sync=true", kWriting);
    EXPECT_EQ(stack->path, L"\\\\server\\c");
    EXPECT_THAT(stack->attributes, FieldsAre(0x4D, 0x3F, 500, 2, 0, 0, 1));

    socket->SetBuffer(1000, 10);
    EXPECT_THAT(stack->attributes, FieldsAre(0x30, 0, 0, 0, 10, 1000, 0));

    for (const auto& [given, shown] : {std::pair(kHalvexErrSubscriptionRefused, kRefused), {E_NOTIMPL, E_NOTIMPL}}) {
        stack->hrSubscribe = given;
        socket.Connect("halvex://server/a", kReading);
        EXPECT_EQ(socket.LastStatus(), SubscriptionFailed(shown));
    }
}

TEST_F(Handler, SocketsOfASessionShareOneRealTimeObject)
{
    socket.Connect("halvex://server/a", kReading);
    SessionSocket(Session(), "halvex://server/b", kReading).marvane.Reset();
    const SessionSocket second(Session(), "halvex://server/c", kReading);
    EXPECT_EQ(stack->realTimesMade, 1);

    // Termination ends both subscriptions, each of which gives its use back at once and once only.
    QZMVTerminateApp();
    EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
    second->Disconnect();
    socket.Connect("halvex://server/d", kReading);
    EXPECT_EQ(stack->realTimesMade, 2);
    socket->Disconnect();
    EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
}

TEST_F(Handler, TurnsItemStatesIntoSocketStates)
{
    socket.Connect("halvex://server/a", kReading);
    Change(kChangeValue, VarData::num(1));
    Tell(kItemSubscribing, E_FAIL);
    EXPECT_TRUE(socket.heard->Values().empty());
    Tell(kItemSubscribed);
    Tell(static_cast<ZESTATUS>(6));
    Tell(kItemSubscribed);
    Tell(kItemLost, E_ACCESSDENIED);
    Change(kChangeValue, VarData::num(2));
    Change(kChangeValue, VarData::num(3));
    Tell(kItemSubscribed);
    // An interruption without a failure must not leave the socket connecting.
    Tell(kItemReconnecting);
    Tell(kItemSubscribed);
    // Nor must one after which the stack no longer vouches for the rights.
    Tell(kItemConnecting);
    stack->details.detailsMask = ITEMDETAILS::kDetailNativeKind;
    Tell(kItemSubscribed);
    Tell(kItemConnecting);
    Tell(kItemSubscribed);

    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(kParsing, kConnecting, kSubscribed, CantConnect(E_ACCESSDENIED), kSubscribed, kConnecting,
                            kSubscribed, kConnecting, kNoAccess, kConnecting, kNoAccess));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1, 3));
}

TEST_F(Handler, AReadWaitsThroughTheLossOfAnItemOnlyIfTheStackHadSubscribedIt)
{
    socket->SetReadMode(krmvReadQueued);
    socket.Connect("halvex://server/a", kReading);
    Tell(kItemLost, kHalvexErrConnectionClosed);
    ExpectNothingMoreToRead(socket);

    Subscribe("halvex://server/a", kReading);
    Tell(kItemLost, kHalvexErrConnectionClosed);
    EXPECT_TRUE(WaitsAsleep(socket));
    Tell(kItemSubscribed);
    Change(kChangeValue, VarData::num(1));
    EXPECT_TRUE(socket.SyncRead());
    EXPECT_THAT(socket.heard->Statuses(), ElementsAre(CantConnect(kRefused), kSubscribed));
}

TEST_F(Handler, LateNewsOfAnEarlierSubscriptionIsDropped)
{
    Subscribe("halvex://server/old", kReading);
    const HalvexCookie oldCookie = stack->cookie;
    const VarData late = VarData::num(1);
    for (int i = 0; i < 10; ++i) {
        Subscribe("halvex://server/new", kReading);
        stack->receiver->OnDataChange(oldCookie, kChangeValue, &late, 0, {});
        Change(kChangeValue, VarData::num(2));
        EXPECT_THAT(socket.heard->Numbers(), ElementsAre(2));
    }
}

TEST_F(Handler, GathersChangesUntilOneCallsForADelivery)
{
    Subscribe("halvex://server/a", kReading);
    Change(kChangeQuality, {}, 0);
    Change(kChangeStatus, {}, 0, 9);
    Change(kChangeQuality, {}, 4);
    Change(kChangeValue | kChangeTime, VarData::num(1), 99, 99, 50);
    Change(kChangeValue, VarData::num(2), 99, 99, 99);
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(0, 1, 2));
    EXPECT_THAT(Delivered("OdcFlags"), ElementsAre(10, 5, 1));
    EXPECT_THAT(Delivered("Quality"), ElementsAre(4, 4, 4));
    EXPECT_THAT(Delivered("Status"), ElementsAre(9, 9, 9));
    EXPECT_THAT(Delivered("TimeLow"), ElementsAre(std::nullopt, 50, 50));

    Subscribe("halvex://server/a?reportChangesIn=valueOnly", kReading);
    Change(kChangeValue, VarData::num(1));
    Change(kChangeQuality, {}, 4);
    Change(kChangeValue, VarData::num(2));
    EXPECT_THAT(Delivered("OdcFlags"), ElementsAre(1, 3));
}

TEST_F(Handler, ValueThatCannotBeConvertedIsDropped)
{
    Subscribe("halvex://server/a", kReading);
    VarData address;
    address.setVoidPointer(this);
    Change(kChangeValue | kChangeTime, VarData::num(1), 0, 0, 10);
    Change(kChangeValue | kChangeQuality | kChangeTime, address, 4, 0, 20);
    Change(kChangeValue | kChangeTime, VarData(L"\xD800"), 0, 0, 30);
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(1));

    Change(kChangeValue, VarData::num(2));
    EXPECT_THAT(Delivered("Quality"), ElementsAre(0, 4));
    EXPECT_THAT(Delivered("TimeLow"), ElementsAre(10, 10));
}

TEST_F(Handler, ConvertsArrivingValues)
{
    VarData vector;
    vector.SetElement(0, VarData::num(1));
    vector.SetElement(1, VarData::num(2));
    const Packet withUnit = I32(1).With("unit", Text("m"));
    const std::pair<VarData, Packet> cases[] = {
        {VarData::num(300, kVarDataUInt8), Scalar(kFD_UI1, std::uint8_t{44})},
        {VarData::num(-1.9, kVarDataUInt16), Scalar(kFD_UI2, std::uint16_t{0xFFFF})},
        {VarData::num(1e300, kVarDataInt32), I32(INT32_MAX)},
        {VarData::num(NAN, kVarDataInt16), I16(0)},
        {VarData::bitArray(5), U32(5)},
        {VarData(qz::kel::AbsTime::fromParts(-0x1'0000'0002, 0x3'0000'0004)), Time(-0x1'0000'0002, 0x3'0000'0004)},
        {VarData(L""), WideText(u"")},
        {vector, Array({F64(1), F64(2)})},
        {VarData(qz::kel::FlexData()), Empty()},
        {VarData(FlexDataFrom(withUnit)), withUnit},
        // These leave the last value in place.
        {VarData::brake(), I32(1)},
        {VarData::pulse(), I32(1)},
        {VarData::num(7, 12), I32(1)},
    };
    Subscribe("halvex://server/a", kReading);
    std::size_t count = 0;
    for (const auto& [value, expected] : cases) {
        Change(kChangeValue, value);
        ASSERT_EQ(socket.heard->Values().size(), ++count);
        EXPECT_EQ(BareBytes(socket.Current()), expected.Bytes()) << count;
    }
    EXPECT_THAT(socket.heard->Texts(), ElementsAre("Active:Break.", "Active:Pulse."));
}

TEST_F(Handler, WritesEachValueAsTheKindThatTheItemTakes)
{
    const struct {
        const char* pszPath;
        std::uint16_t nativeKind;
        Packet value;
        std::uint32_t kindWord;
    } cases[] = {
        {"a", 0, I16(-5), kVarDataNumeric | kVarDataInt16 << 16},
        {"a", 0, Bool(false), kVarDataLogical},
        {"a", 0, Text("x"), kVarDataAnsi},
        {"a", kVarDataRaw, Text("x"), kVarDataRaw},
        {"a", 0, Blob("x"), kVarDataRaw},
        {"a", 0, WideText(u"x"), kVarDataUnicode},
        {"TQ/Control/IniFile", 0, WideText(u"x"), kVarDataAnsi},
        {"a", 0, Time(1, 2), kVarDataFlexData},
        {"a", 0, I32(1).With("unit", Text("m")), kVarDataFlexData},
    };
    for (const auto& [pszPath, nativeKind, value, kindWord] : cases) {
        stack->details.nativeKind = nativeKind;
        stack->written.clear();
        Subscribe(std::string("terravo://server/") + pszPath, kWriting);
        socket->SetFlexData(ValueOf(value).Get());
        ASSERT_EQ(stack->written.size(), 1u);
        EXPECT_EQ(stack->written[0].kindWord(), kindWord);
    }
}

TEST_F(Handler, WriteBeforeTheSubscriptionWaitsForItUnlessAReaderIsToWriteAtOnce)
{
    socket.Connect("halvex://server/a", krmvRead | krmvWrite);
    EXPECT_EQ(socket->Update(krmvWrite), E_FAIL);
    Tell(kItemSubscribed);
    EXPECT_EQ(stack->calls, "");

    socket.Connect("halvex://server/a?blockAndFlushOnWrite=true", krmvWrite);
    for (const double number : {2, 3}) {
        socket.Write(number);
        EXPECT_EQ(socket->Update(krmvWrite), S_OK);
    }
    Tell(kItemSubscribed);
    ASSERT_EQ(stack->calls, "[w]");
    EXPECT_EQ(static_cast<double>(stack->written.back()), 3);

    // The socket itself writes the newer value as soon as it is active, in every mode.
    for (const KRMVAccessModes mode : {kWriting, kBoth}) {
        socket.Connect("halvex://server/a", mode);
        socket->Update(krmvWrite);
        EXPECT_EQ(socket.Write(mode), S_OK);
        Tell(kItemSubscribed);
        EXPECT_EQ(static_cast<double>(stack->written.back()), mode);
    }
    EXPECT_EQ(stack->calls, "[w]ww");

    stack->hrWrite = E_OUTOFMEMORY;
    socket.Connect("halvex://server/a", krmvWrite);
    socket->Update(krmvWrite);
    Tell(kItemSubscribed);
    EXPECT_EQ(socket.LastStatus().hr, E_OUTOFMEMORY);
}

TEST_F(Handler, ReportsEveryCompletionWithItsResult)
{
    Subscribe("halvex://server/a", kBoth);
    socket.Write(1);
    stack->receiver->OnInSync(stack->cookie, {}, E_ACCESSDENIED);
    Settle();
    EXPECT_THAT(socket.heard->Statuses(), ElementsAre(Status{krmvActive, E_ACCESSDENIED, "Write end: 0"}));
}

TEST_F(Handler, EachCompletionNamesTheWriteThatEnded)
{
    Subscribe("halvex://server/a?sync=true", kBoth);
    socket.Write(1);
    socket.Write(2);
    for (const HRESULT hr : {S_OK, E_ACCESSDENIED})
        stack->receiver->OnInSync(stack->cookie, {}, hr);
    Settle();
    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(Status{krmvActive, S_OK, "Write ack: 1"}, Status{krmvActive, S_OK, "Write begin: 1"},
                            Status{krmvActive, S_OK, "Write ack: 2"}, Status{krmvActive, S_OK, "Write begin: 2"},
                            Status{krmvActive, S_OK, "Write end: 1"},
                            Status{krmvActive, E_ACCESSDENIED, "Write end: 2"}));
}

TEST_F(Handler, WithoutSyncAWriteIsDoneOnceTheStackHasIt)
{
    Subscribe("halvex://server/a", kBoth);
    EXPECT_TRUE(socket.SyncWrite(Number(1), krmvWaitForever));
    EXPECT_EQ(stack->written.size(), 1u);
    EXPECT_TRUE(socket.heard->Statuses().empty());
}

const Status kStackStopped{krmvConnectionError, kRefused, "Error: Disconnected from Server."};

TEST_F(Handler, TerminationEndsTheWaitsThatTheStackLeftUnanswered)
{
    const struct {
        const char* pszName;
        std::function<bool()> wait;
        std::string waiting; ///< What the socket has heard once the stack has the request.
    } cases[] = {
        {"connect", [&] { return socket.SyncConnect("halvex://server/a", kReading, krmvWaitForever); }, kParsing.text},
        {"write",
         [&] {
             Subscribe("halvex://server/a?sync=true", kWriting);
             return socket.SyncWrite(Number(1), krmvWaitForever);
         },
         "Write begin: 1"},
    };
    for (const auto& [pszName, wait, waiting] : cases) {
        SCOPED_TRACE(pszName);
        socket.heard->Clear();
        auto waits = std::async(std::launch::async, wait);
        ASSERT_TRUE(socket.heard->WaitForText(waiting));
        QZMVTerminateApp();
        if (waits.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready)
            socket->Disconnect();
        // Nothing can answer it any more: it has timed out, and the socket says why.
        EXPECT_FALSE(waits.get());
        EXPECT_EQ(socket.LastStatus(), kStackStopped);
        EXPECT_EQ(socket.heard->Statuses().back(), kStackStopped);
    }
}

TEST_F(Handler, NewsOnTheirWayWhenTheStackStopsBringTheirValuesButNoStates)
{
    /// Holds the callback thread while news queue up behind it.
    struct Gate final : HalvexMessage {
        Gate() : HalvexMessage(0) {}
        void Process() override
        {
            reached.set_value();
            opened.get_future().wait();
        }
        std::promise<void> reached;
        std::promise<void> opened;
    };
    Subscribe("halvex://server/a", kReading);
    auto pGate = std::make_unique<Gate>();
    Gate& gate = *pGate;
    PostHalvexMessage(nullptr, std::move(pGate));
    gate.reached.get_future().wait();

    const VarData value = VarData::num(5);
    stack->receiver->OnStatusChange(stack->cookie, kItemReconnecting, S_OK, 0);
    stack->receiver->OnStatusChange(stack->cookie, kItemSubscribed, S_OK, 0);
    stack->receiver->OnDataChangeEx(stack->cookie, kChangeValue, &value, 0, 0, {});
    QZMVTerminateApp();
    gate.opened.set_value();
    // The end of the connection comes last. The callback thread may leave after it.
    ASSERT_TRUE(socket.heard->WaitForText(kStackStopped.text));
    EXPECT_THAT(socket.heard->Statuses(), ElementsAre(kStackStopped));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(5));
}

TEST(HalvexUrl, OptionsMatchExactlyAndBadOnesAreIgnored)
{
    const struct {
        const char* pszQuery;
        float updateRate;
        float deadband;
        std::uint32_t reportChangesIn;
        bool bSync;
    } cases[] = {
        {"", 0, 0, 7, false},
        {"updaterate=250&&deadband=x&reportChangesIn=valueOnly", 250, 0, 1, false},
        {"deadband=-2.5&reportChangesIn=valueAndQuality&sync=true", 0, -2, 3, true},
        {"UpdateRate=250&reportChangesIn=ValueOnly&sync=TRUE", 0, 0, 7, false},
        {"updaterate=1&updaterate=2147483648&deadband=3&deadband=&sync&=", 1, 3, 7, false},
        {"sync=true&sync=false", 0, 0, 7, false},
    };
    for (const auto& [pszQuery, updateRate, deadband, reportChangesIn, bSync] : cases) {
        const HalvexUrl url = ParseHalvexUrl(CQZStr("host"), CQZStr("/a?") + pszQuery);
        EXPECT_EQ(url.itemPath.view(), L"\\\\host\\a");
        EXPECT_THAT(std::tie(url.updateRate, url.deadband, url.reportChangesIn, url.bSync),
                    FieldsAre(updateRate, deadband, reportChangesIn, bSync))
            << pszQuery;
    }
}

TEST(HalvexUrl, KnowsTheConfigurationItems)
{
    for (const wchar_t* pszPath : {LR"(\\h\TQ\Control\AddIpAccess)", LR"(\\h\\TQ\Module\PowerupSettings\more)"})
        EXPECT_EQ(InferCanonicalTypeFromUrl(pszPath), kVarDataAnsi);
    for (const wchar_t* pszPath : {LR"(\\h\TQ\Control\PowerupSettings)", LR"(\\h\TQ\Module\IniFile)",
                                   LR"(\\h\tq\Control\IniFile)", LR"(\\h\TQ\Control)", L"\\", L""})
        EXPECT_EQ(InferCanonicalTypeFromUrl(pszPath), kVarDataNone);
    EXPECT_EQ(InferCanonicalTypeFromUrl(nullptr), kVarDataNone);
}

TEST(StringAdapters, FixedTextGrowsOnlyWithinItsBuffer)
{
    EXPECT_EQ(CQZCStr("constant").SetSize(3, true), E_FAIL);
    char buffer[4];
    CQZCStr room(buffer, sizeof buffer);
    EXPECT_EQ(CQZStr("four").AssignTo(&room), E_FAIL);
    EXPECT_EQ(CQZStr("two").AssignTo(&room), S_OK);
    EXPECT_STREQ(buffer, "two");
}

} // namespace
