#include "qzcom/qzmv/socket/ClientBuffer.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"
#include "qzcom/qzmv/socket/ScriptedProtocol.h"
#include "support/Packet.h"
#include "support/SyncLoops.h"
#include "support/TempFolder.h"

#include <future>
#include <thread>

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;
using testing::IsEmpty;

CQZComPtr<ScriptedProtocol> ConnectQueued(const Socket& socket, const std::string& options = "")
{
    socket->SetReadMode(krmvReadQueued);
    return ConnectScripted(socket, krmvRead, kLockedUrl + options);
}

/// Whether an endless SyncWrite ends in time, when another thread does this after the handler has accepted write 7.
bool SyncWriteEndsInTime(const std::function<void(const Socket&, ScriptedProtocol&)>& answer)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, krmvWrite);
    handler->Report(krmvActive, "");
    std::future<void> answering;
    handler->onWrite = [&](const IFlexData*) {
        ReportWriteProgress(handler->client.Get(), kWriteAck, 7);
        answering = std::async(std::launch::async, [&] { answer(socket, *handler); });
        return S_OK;
    };
    return socket.SyncWrite(Number(1), krmvWaitForever);
}

TEST(SyncWrite, WaitsWithoutTheEngineMutexForTheEndOfItsOwnWrite)
{
    const auto endThenAbandon = [](std::uint32_t ended) {
        return SyncWriteEndsInTime([=](const Socket&, ScriptedProtocol& handler) {
            ReportWriteAbandoned(handler.client.Get(), 6);
            ReportWriteProgress(handler.client.Get(), kWriteEnd, ended);
            ReportWriteAbandoned(handler.client.Get(), 7);
        });
    };
    EXPECT_TRUE(endThenAbandon(7));
    EXPECT_FALSE(endThenAbandon(8));
}

TEST(SyncWrite, EndsWithAnErrorOrWithItsConnection)
{
    EXPECT_TRUE(SyncWriteEndsInTime([](auto&, auto& handler) { handler.Report(krmvConnectionError, "lost"); }));
    EXPECT_FALSE(SyncWriteEndsInTime([](auto& socket, auto&) { socket->Disconnect(); }));
    EXPECT_FALSE(SyncWriteEndsInTime([](auto& socket, auto&) { socket.Connect(kLockedUrl, krmvWrite); }));
    ScriptedProtocol::Forget();
}

TEST(SyncWrite, EndsThoughAnotherThreadGaveUpWaitingMeanwhile)
{
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    const auto handler = ConnectScripted(socket, krmvRead | krmvWrite);
    handler->Report(krmvActive, "");
    std::future<void> answering;
    handler->onWrite = [&](const IFlexData*) {
        answering = std::async(std::launch::async, [&] {
            // The acceptance of the write comes as the late answer to the read that timed out.
            EXPECT_FALSE(socket.SyncRead(1));
            ReportWriteProgress(handler->client.Get(), kWriteAck, 7);
            ReportWriteProgress(handler->client.Get(), kWriteEnd, 7);
        });
        return S_OK;
    };
    EXPECT_TRUE(socket.SyncWrite(Number(1), kPatienceMs));
    EXPECT_EQ(socket.LastStatus().text, "Write end: 7");
}

TEST(SyncWrite, ThatWritesNothingReturnsAtOnceAndSwallowsNothing)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, krmvWrite);
    EXPECT_FALSE(socket.SyncWrite(Number(1), krmvWaitForever));
    handler->Report(krmvActive, "up");
    EXPECT_EQ(socket.LastStatus().state, krmvActive);

    handler->onWrite = [](const IFlexData*) { return E_FAIL; };
    EXPECT_FALSE(socket.SyncWrite(Number(1), krmvWaitForever));
    handler->onWrite = [&](const IFlexData*) { return ReportWriteAbandoned(handler->client.Get()), S_OK; };
    EXPECT_FALSE(socket.SyncWrite(Number(1), krmvWaitForever));
}

TEST(Sync, WritesAFileTwiceAndReadsItBack)
{
    const TempFolder folder;
    const std::string url = "file:" + folder.Path("a.mvd");
    const Socket socket;
    ASSERT_TRUE(socket.SyncConnect(url, krmvWrite | krmvNoInitialRead, krmvWaitForever));
    EXPECT_EQ(socket.LastStatus().text, "Idle: Ready to write.");
    EXPECT_TRUE(socket.SyncWrite(Number(1)));
    EXPECT_TRUE(socket.SyncWrite(Number(2)));
    EXPECT_TRUE(socket.SyncDisconnect());

    socket->SetFlexData(Number(0).Get());
    socket->SetReadMode(krmvReadQueued);
    ASSERT_TRUE(socket.SyncConnect(url, krmvRead));
    EXPECT_THAT(DrainUntilTimedOut(socket, 0), ElementsAre(2));
}

TEST(SyncConnect, EndsWithAFailureInsideTheCallButNotWithAnOldOne)
{
    ScriptedProtocol::Install();
    const Socket socket;
    EXPECT_TRUE(socket.SyncConnect("file:/no/such/file.mvd", krmvRead, krmvWaitForever));
    EXPECT_EQ(socket.LastStatus().state, krmvConnectionError);
    EXPECT_FALSE(socket.SyncConnect("test://a", krmvAutoUpdate, krmvWaitForever));
    EXPECT_FALSE(socket.SyncConnect(kLockedUrl, krmvRead, 1));

    EXPECT_TRUE(socket.SyncConnect("test://a", krmvRead));
    EXPECT_EQ(socket.LastStatus().text, "Connecting: Synchronous connection already in progress.");
    ScriptedProtocol::Forget();
}

TEST(Sync, AConnectThatTimedOutHearsNotOfItsLateAnswerButTheStateIsSo)
{
    ScriptedProtocol::Install();
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    EXPECT_FALSE(socket.SyncConnect(kLockedUrl, krmvRead | krmvWrite | krmvAutoUpdate, 0));
    const auto handler = ScriptedProtocol::Latest();
    ScriptedProtocol::Forget();
    // A value stored while connecting is written once the connection is active, late answer or not.
    std::vector<double> written;
    handler->onWrite = [&](const IFlexData* pValue) {
        double number = 0;
        pValue->GetF64(&number);
        written.push_back(number);
        return S_OK;
    };
    socket.Write(5);
    socket.heard->Clear();

    handler->Report(krmvActive, "late");
    EXPECT_EQ(socket.LastStatus(), (Status{krmvActive, S_OK, "Active:late"}));
    EXPECT_THAT(written, ElementsAre(5));
    handler->Report(krmvActive, "next");
    EXPECT_THAT(socket.heard->Texts(), ElementsAre("Active:next"));

    // A read that times out owes nothing.
    EXPECT_FALSE(socket.SyncRead(1));
    handler->Report(krmvActive, "heard");
    EXPECT_THAT(socket.heard->Texts(), ElementsAre("Active:next", "Active:heard"));
}

TEST(SyncConnect, ThatWasAnsweredInsideTheCallOwesNothingThoughItDidNotWait)
{
    const TempFolder folder;
    const std::string urls[] = {"file:" + folder.Path("a.mvd"), "test://a"};
    for (const std::string& url : urls) {
        // What a host hears of two writes after a connect that waited for its answer, and after one that did not.
        std::vector<Status> heard[2];
        for (const std::int32_t timeout : {kPatienceMs, 0}) {
            const Socket socket;
            EXPECT_EQ(socket.SyncConnect(url, krmvWrite | krmvAutoUpdate, timeout), timeout != 0) << url;
            socket.heard->Clear();
            socket.Write(1);
            socket.Write(2);
            heard[timeout == 0] = socket.heard->Statuses();
        }
        EXPECT_EQ(heard[1], heard[0]) << url;
        EXPECT_EQ(heard[0].size(), url.starts_with("file") ? 10u : 6u) << url;
    }
}

TEST(Sync, ANewConnectionSwallowsNothingThatTheLastOneOwed)
{
    constexpr KRMVAccessModes kPolled = krmvRead | krmvNoInitialRead;
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    socket.Connect("test://a", kPolled);
    EXPECT_FALSE(socket.SyncRead(0));
    socket.heard->Clear();
    socket.Connect("test://b", kPolled);
    EXPECT_EQ(socket.LastStatus(), (Status{krmvActive, S_OK, "Active:Connection Active"}));
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Connecting: Connecting", "Active:Connection Active"));
}

TEST(SyncRead, ReturnsAtOnceAsTimedOutWhereNothingMoreCanCome)
{
    const TempFolder folder;
    const std::string file = "file:" + folder.Write("a.flexpacket", F64(1).Bytes() + F64(2).Bytes());
    const Socket socket;
    socket->SetReadMode(krmvReadQueued);
    EXPECT_FALSE(socket.SyncRead(krmvWaitForever));

    // At the end of the file the value and its flag stay as they are.
    socket.Connect(file + "?maxpackets=5", krmvRead | krmvAutoUpdate);
    std::vector<double> read;
    while (socket.SyncRead(krmvWaitForever)) {
        EXPECT_EQ(socket->GetDataUpdated(), 1);
        read.push_back(socket.CurrentNumber());
    }
    EXPECT_THAT(read, ElementsAre(1, 2));
    EXPECT_EQ(socket->GetDataUpdated(), 0);
    EXPECT_EQ(socket.CurrentNumber(), 2);
    EXPECT_EQ(socket.LastStatus(), (Status{krmvIdle, S_OK, "Idle: File Protocol End of File"}));

    socket.Connect("file:" + folder.Path("missing.mvd"), krmvRead);
    EXPECT_FALSE(socket.SyncRead(krmvWaitForever));
    EXPECT_EQ(socket.LastStatus().state, krmvConnectionError);

    socket->Disconnect();
    EXPECT_FALSE(socket.SyncRead(krmvWaitForever));
    // Nothing was owed, so nothing is swallowed.
    socket.Connect("test://a", krmvRead | krmvNoInitialRead);
    EXPECT_EQ(socket.LastStatus().state, krmvActive);
}

TEST(SyncRead, ThatADisconnectEndsFindsTheSocketUnconnected)
{
    constexpr int kRounds = 20;
    constexpr int kTurns = 10000;
    // Gives another thread every chance to run before this one goes on: the reader to begin its wait, and, inside the
    // handler's Disconnect, a reader woken too early to return and look at the state. Either order must pass.
    const auto yieldUntil = [](const std::atomic<bool>* pFlag) {
        for (int turn = 0; turn < kTurns && !(pFlag && *pFlag); ++turn)
            std::this_thread::yield();
    };
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        for (int round = 0; round < kRounds; ++round) {
            const Socket socket;
            socket->SetReadMode(krmvReadQueued);
            const auto handler = ConnectScripted(socket, krmvRead, url);
            handler->Report(krmvActive, "up");
            std::atomic<bool> bReturned = false;
            handler->onDisconnect = [&] { yieldUntil(&bReturned); };
            auto reading = std::async(std::launch::async, [&] {
                const bool bRead = socket.SyncRead(krmvWaitForever);
                const KRMVStatus seen = socket.LastStatus().state;
                bReturned = true;
                return std::pair(bRead, seen);
            });
            yieldUntil(nullptr);
            socket->Disconnect();
            ASSERT_EQ(reading.get(), std::pair(false, krmvUnconnected)) << url;
        }
    }
    ScriptedProtocol::Forget();
}

TEST(Sync, RefusesWhatItCannotDo)
{
    const Status badTimeout{krmvConnectionError, S_OK, "Error: Timeout value out of range."};
    const Status badMode{krmvConnectionError, S_OK, "Error: Incorrect access mode."};

    const Socket reader("test://a", krmvRead);
    reader.heard->Clear();
    reader->SetReadMode(krmvReadQueued);
    EXPECT_FALSE(reader.SyncRead(krmvWaitForever));
    EXPECT_TRUE(reader.SyncWrite(Number(1), -2));
    EXPECT_TRUE(reader.SyncConnect("test://b", krmvRead, -2));
    EXPECT_TRUE(reader.SyncDisconnect(-2));
    EXPECT_THAT(reader.heard->Statuses(), ElementsAre(badMode, badTimeout, badTimeout));
    EXPECT_EQ(reader.ActualUrl(), "test://a");
    EXPECT_FALSE(reader.SyncDisconnect(0));
    EXPECT_EQ(reader.LastStatus().state, krmvUnconnected);

    reader->SetReadMode(krmvReadQueued);
    reader.Connect("test://a", krmvWrite);
    EXPECT_FALSE(reader.SyncRead());
    EXPECT_EQ(reader.LastStatus(), badMode);
}

TEST(Sync, ARefusedCallLeavesTheLoopbackAndFilesAsTheyWere)
{
    constexpr KRMVAccessModes kReading = krmvRead | krmvAutoUpdate;
    const auto connected = [](const std::string& url) {
        return [=](KRMVAccessModes mode) {
            const Socket socket;
            socket->SetReadMode(krmvReadQueued);
            socket.Connect(url, mode);
            return socket;
        };
    };
    const Socket loopbackWriter("test://w", krmvWrite | krmvAutoUpdate);
    ExpectRefusedCallsToLeaveTheConnection({.connect = connected("test://a"),
                                            .send = [&](double number) { loopbackWriter.Write(number); },
                                            .bEchoes = true},
                                           {kReading | krmvWrite, kReading, krmvWrite | krmvAutoUpdate});

    const TempFolder folder;
    std::string values;
    for (int i = 1; i <= kValuesAfterRefusal; ++i)
        values += F64(i).Bytes();
    const std::string source = folder.Write("in.flexpacket", values);
    ExpectRefusedCallsToLeaveTheConnection({.connect = connected("file:" + source + "?maxpackets=100")}, {kReading});
    ExpectRefusedCallsToLeaveTheConnection(
        {.connect = connected("file:" + folder.Path("out.flexpacket")),
         .take = [&](double number) { EXPECT_EQ(folder.Read("out.flexpacket"), F64(number).Bytes()); }},
        {krmvWrite});
}

TEST(Sync, ARefusalIsToldUntilTheNextCallThatActs)
{
    constexpr KRMVAccessModes kMode = krmvRead | krmvWrite;
    const struct {
        const char* name;
        std::function<void(const Socket&)> act;
    } calls[] = {
        {"SetFlexData", [](const Socket& socket) { socket.Write(1); }},
        {"Update", [](const Socket& socket) { socket->Update(krmvRead); }},
        {"ConnectTo", [](const Socket& socket) { socket.Connect("test://b", kMode); }},
        {"Disconnect", [](const Socket& socket) { socket->Disconnect(); }},
        {"SyncConnectTo", [](const Socket& socket) { socket.SyncConnect("test://b", kMode); }},
        {"SyncDisconnect", [](const Socket& socket) { socket.SyncDisconnect(); }},
        {"SyncRead", [](const Socket& socket) { socket.SyncRead(0); }},
        {"SyncWrite", [](const Socket& socket) { socket.SyncWrite(Number(1)); }},
    };
    for (const auto& [name, act] : calls) {
        SCOPED_TRACE(name);
        const Socket socket;
        socket->SetReadMode(krmvReadQueued);
        socket.Connect("test://a", kMode);
        const Status before = socket.LastStatus();
        socket.heard->Clear();
        socket.SyncRead(-2);
        EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, S_OK, "Error: Timeout value out of range."}));
        act(socket);
        EXPECT_EQ(socket.LastStatus(), OwnStatus(before, socket.heard->Statuses()));
    }
}

TEST(Sync, InsideACallbackGivesTheOutcomeSoFar)
{
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        const Socket socket;
        const auto handler = ConnectScripted(socket, krmvRead, url);
        socket.heard->onValue = [](const IFlexData*) {
            EXPECT_TRUE(Socket().SyncConnect("test://a", krmvRead, krmvWaitForever));
            EXPECT_FALSE(Socket().SyncConnect(kLockedUrl, krmvRead, krmvWaitForever));
        };
        handler->Deliver(Number(1));
        EXPECT_EQ(socket.heard->Values().size(), 1u);
    }
    ScriptedProtocol::Forget();
}

TEST(SyncRead, TakesEveryValueOfAnotherThreadInOrder)
{
    constexpr int kCount = 2000;
    const Socket socket;
    const auto handler = ConnectQueued(socket, "?maxpackets=" + std::to_string(kCount));
    const auto delivering = std::async(std::launch::async, [&] {
        for (int i = 0; i < kCount; ++i)
            handler->Deliver(Number(i));
    });
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(socket.SyncRead(krmvWaitForever));
        ASSERT_EQ(socket.CurrentNumber(), i);
    }
    EXPECT_THAT(socket.heard->Values(), IsEmpty());
}

TEST(ClientBuffer, DropsItsOldestValuesToStayWithinTheLimits)
{
    int size = 0;
    QZMVCKRFlexGetSize(Number(0).Get(), &size);
    const std::pair<std::string, std::vector<double>> cases[] = {
        {"", {4}},
        {"?maxpackets=3", {2, 3, 4}},
        {"?maxpackets=9&maxbytes=" + std::to_string(2 * size), {3, 4}},
        {"?maxpackets=9&maxbytes=0", {4}},
        {"?maxpackets=-1", {4}},
    };
    for (const auto& [options, kept] : cases) {
        const Socket socket;
        const auto handler = ConnectQueued(socket, options);
        for (const double number : {1, 2, 3, 4})
            handler->Deliver(Number(number));
        EXPECT_EQ(socket.CurrentNumber(), 0);
        EXPECT_EQ(socket->GetDataUpdated(), 1);
        EXPECT_EQ(DrainUntilTimedOut(socket, 0), kept) << options;
    }
}

TEST(ClientBuffer, TellsHowFullItIsAndStartsAfreshWithEachConnection)
{
    const Socket socket;
    double packets = 0;
    double bytes = 0;
    socket->GetClientBufferUtilizationPackets(&packets);
    EXPECT_EQ(packets, 1.0);
    EXPECT_EQ(socket->SetClientBufferMaxBytes(2147483648), E_INVALIDARG);
    socket->SetClientBufferMaxBytes(8 * CKRFlexGetSize(Number(0).Get()));
    socket->SetClientBufferMaxPackets(4);

    const auto handler = ConnectQueued(socket);
    handler->Deliver(Number(1));
    handler->Deliver(Number(2));
    socket->GetClientBufferUtilizationPackets(&packets);
    socket->GetClientBufferUtilizationBytes(&bytes);
    EXPECT_EQ(std::pair(packets, bytes), std::pair(0.5, 0.25));

    ConnectQueued(socket);
    EXPECT_THAT(DrainUntilTimedOut(socket, 0), IsEmpty());
}

TEST(ClientBuffer, CanMarkEachValueWithWhatIsLeft)
{
    const auto pBuffer = MarvaneBufferMgr::CreateBuffer();
    pBuffer->ResetConstraints(1000, 4, true);
    for (const double number : {1, 2, 3})
        pBuffer->Enqueue(Number(number).Get());
    const Value value = Number(0);
    pBuffer->Dequeue(value.Get());

    Value attribute;
    double fraction = 0;
    value->GetAttribute(CQZStr("Utilization (Packets)"), attribute.Out());
    attribute->GetF64(&fraction);
    EXPECT_EQ(fraction, 0.5);
    EXPECT_EQ(value->HasAttribute(CQZStr("Utilization (Bytes)")), S_OK);
    EXPECT_TRUE(static_cast<FlexMarvaneBuffer&>(*pBuffer).SanityCheck());
}

} // namespace
