#include "qzcom/qzmv/socket/ScriptedProtocol.h"
#include "support/StoredValues.h"
#include "support/TempFolder.h"

#include <algorithm>

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;
constexpr KRMVAccessModes kPublish = krmvWrite | krmvAutoUpdate;

const Status kUnconnected{krmvUnconnected, S_OK, "Unconnected."};
const Status kTooManyForwards{krmvConnectionError, E_FAIL, "Error: Can't read data."};

std::string AttributeText(IFlexData* pValue, const char* pszName)
{
    Value attribute;
    CQZStr text;
    pValue->GetAttribute(CQZStr(pszName), attribute.Out());
    attribute->GetQZStr(&text);
    return std::string(text.View());
}

TEST(Socket, ConnectsReadsAndDisconnects)
{
    // The writer is gone after this statement, but the loopback keeps the 0 for the read below.
    Socket("test://a", kPublish).Write(0);
    const Socket socket("TEST://a?maxpackets=4&x=1&lossywrites=true", krmvRead);
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Connecting: Parsing URL.", "Connecting: Connecting", "Active:Connection Active"));
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(0));

    CQZStr url;
    KRMVAccessModes mode{};
    long maxPackets = 0;
    void* pCookie = nullptr;
    socket->GetURL(&url);
    socket->GetAccessMode(&mode);
    socket->GetClientBufferMaxPackets(&maxPackets);
    socket->GetLastStatus(&pCookie, nullptr, nullptr, nullptr);
    // The URL is given back as it was passed in. The actual one lacks maxpackets and lossywrites,
    // which the socket has turned into settings of its own, and keeps x=1, which it does not know.
    EXPECT_EQ(url.View(), "TEST://a?maxpackets=4&x=1&lossywrites=true");
    EXPECT_EQ(socket.ActualUrl(), "TEST://a?x=1");
    EXPECT_EQ(mode, krmvRead | krmvLossyWrites);
    EXPECT_EQ(maxPackets, 4);
    EXPECT_EQ(pCookie, &socket);

    Socket("test://b", kPublish).Write(7);
    socket->Update(krmvRead);
    // The flag goes up with a new value and down again once the value has been fetched.
    EXPECT_EQ(socket->GetDataUpdated(), 1);
    EXPECT_EQ(socket.CurrentNumber(), 7);
    EXPECT_EQ(socket->GetDataUpdated(), 0);

    EXPECT_EQ(socket->Disconnect(), S_OK);
    EXPECT_EQ(socket.LastStatus(), kUnconnected);
    EXPECT_EQ(socket->GetStatusUpdated(), 1);
    EXPECT_EQ(socket.ActualUrl(), "");

    socket.heard->Clear();
    socket.Connect("test://a", krmvRead | krmvNoInitialRead);
    EXPECT_THAT(socket.heard->Values(), IsEmpty());
}

TEST(Socket, RefusesAModeWithoutATrace)
{
    const Socket socket;
    for (const std::int32_t mode : {0x00, 0x01, 0x12, 0x102, 0xE1, -1})
        EXPECT_EQ(socket.Connect("test://a", static_cast<KRMVAccessModes>(mode)), E_FAIL) << mode;
    // The mode is checked before anything is stored or reported, so a refused connect leaves
    // neither a URL nor a status.
    CQZStr url;
    socket->GetURL(&url);
    EXPECT_TRUE(url.IsEmpty());
    EXPECT_THAT(socket.heard->Statuses(), IsEmpty());
}

TEST(Socket, ReportsWhatIsWrongWithAUrl)
{
    const Status parsing{krmvConnecting, S_OK, "Connecting: Parsing URL."};
    // The first two fail before parsing is even reported, and an unknown scheme fails after it.
    // The URL without a scheme gets no error and stays connecting. ConnectTo returns S_OK for all
    // of them, so a caller learns of the failure from the status alone.
    const std::pair<const char*, std::vector<Status>> cases[] = {
        {"mvtp:item", {{krmvConnectionError, kErrBadUrl, "Error: Unrecognized URL format."}}},
        {"file:a.mvd#b", {{krmvConnectionError, E_FAIL, "Error: Anchor points in ULR (#) not supported."}}},
        {"http://a", {parsing, {krmvConnectionError, kErrUnknownProtocol, "Error: Unrecognized Protocol"}}},
        {"://a", {parsing}},
    };
    for (const auto& [pszUrl, statuses] : cases) {
        const Socket socket;
        EXPECT_EQ(socket.Connect(pszUrl, krmvRead), S_OK);
        EXPECT_EQ(socket.heard->Statuses(), statuses) << pszUrl;
    }
}

TEST(Socket, RefusesNullArguments)
{
    const Socket socket("test://a", krmvRead | krmvWrite);
    const CQZStr url = "test://a";
    std::int32_t timedOut = 0;
    // Calls with a second, valid argument are among them, such as the SyncDisconnect without a
    // place for its timeout flag. They must fail before they act, which the active state at the
    // end confirms.
    for (const HRESULT hr : {
             socket->ConnectTo(nullptr, krmvRead, 0),
             socket->GetFDTarget(nullptr),
             socket->SetFDTarget(nullptr),
             socket->SetFlexData(nullptr),
             socket->GetFlexData(nullptr),
             socket->GetURL(nullptr),
             socket->GetAccessMode(nullptr),
             socket->GetActualURL(nullptr),
             socket->SelectURL(nullptr, nullptr, 0, nullptr, nullptr, nullptr),
             socket->GetAvailableProtocols(nullptr),
             socket->SyncConnectTo(nullptr, krmvRead, 0, 0, &timedOut),
             socket->SyncConnectTo(&url, krmvRead, 0, 0, nullptr),
             socket->SyncDisconnect(0, nullptr),
             socket->SyncRead(0, nullptr),
             socket->SyncWrite(nullptr, 0, &timedOut),
             socket->SyncWrite(Number(1).Get(), 0, nullptr),
             socket->GetClientBufferMaxBytes(nullptr),
             socket->GetClientBufferUtilizationPackets(nullptr),
             socket->GetReadMode(nullptr),
             socket->QueryInterface(IID_IMarvane, nullptr),
         })
        EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(socket.LastStatus().state, krmvActive);
}

TEST(Socket, SubscriberOfTheLoopbackSeesWhatIsWritten)
{
    const Socket writer("test://a", kPublish);
    const Socket reader("test://b", kSubscribe);
    writer.heard->Clear();
    writer.Write(42);
    EXPECT_THAT(writer.heard->Texts(), ElementsAre("Write ack: 0", "Active:Write begin: 0", "Write end: 0"));
    EXPECT_THAT(writer.heard->Numbers(), ElementsAre(42));

    // Cleared after the write, so the two values waited for come without a further one: the
    // loopback keeps sending its value to a subscriber. How many arrive is not fixed, hence the
    // check of each.
    reader.heard->Clear();
    ASSERT_TRUE(reader.heard->WaitForValues(2));
    EXPECT_THAT(reader.heard->Numbers(), testing::Each(42));
}

TEST(Socket, DeliversIntoTheHostsOwnTarget)
{
    const Socket socket;
    const Value target = Number(0);
    // The copy points to the same object and hands its reference over to the socket, while target
    // keeps its own for the comparisons below.
    socket->SetFDTarget(Value(target).Detach());
    socket.heard->onValue = [&](const IFlexData* pValue) { EXPECT_EQ(pValue, target.Get()); };
    ConnectScripted(socket, krmvRead)->Deliver(Number(5));

    Value current;
    double number = 0;
    socket->GetFDTarget(current.Out());
    target->GetF64(&number);
    EXPECT_EQ(current.Get(), target.Get());
    // The delivered 5 has been written into the host's object instead of replacing it.
    EXPECT_EQ(number, 5);
}

TEST(Status, TextIsPutTogetherFromStateMessageAndResult)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, krmvRead);
    // The state gives the prefix, and an error adds the system's text for its result if there is
    // one: 0x80072AF9 has "Host not found.", E_FAIL has none. An unknown state such as 9 gets no
    // prefix, a verbatim report is left as it is, and a null message leaves the bare prefix.
    handler->Report(krmvIdle, "a");
    handler->Report(krmvConnectionError, "b", MakeHResult(0x80072AF9));
    handler->Report(krmvConnectionError, "c", E_FAIL);
    handler->Report(static_cast<KRMVStatus>(9), "d");
    ReportVerbatim(handler->client.Get(), krmvConnectionError, MakeHResult(0x80072AF9), "e");
    handler->client->ProtocolSetStatus(krmvActive, S_OK, nullptr, false);
    EXPECT_THAT(socket.heard->Texts(),
                ElementsAre("Idle: a", "Error: b: Host not found.", "Error: c", "d", "e", "Active:"));
}

TEST(Status, OfAWriteLeavesTheStateAloneExceptAtItsBeginning)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, krmvWrite);
    handler->Report(krmvIdle, "");
    // Recognised by its text, in whatever case. The callback is told krmvActive, but the stored
    // state stays krmvIdle and only the text changes. The beginning of a write, by contrast, does
    // set the state.
    handler->Report(krmvActive, "WRITE ACK: 7");
    EXPECT_EQ(socket.heard->Statuses().back(), (Status{krmvActive, S_OK, "WRITE ACK: 7"}));
    EXPECT_EQ(socket.LastStatus(), (Status{krmvIdle, S_OK, "WRITE ACK: 7"}));
    handler->Report(krmvActive, "Write begin: 7");
    EXPECT_EQ(socket.LastStatus(), (Status{krmvActive, S_OK, "Active:Write begin: 7"}));
}

TEST(Write, ReachesTheHandlerAndTheHostAsTheModeSays)
{
    struct Case {
        KRMVAccessModes mode;
        KRMVStatus state;
        int written;
        bool stored;
    };
    // Without krmvAutoUpdate a write is kept in the socket and not sent. With it, the write goes
    // out while the connection is up, idle included. With read access too, the value is not made
    // current by the write itself, because it is expected to come back from the other side.
    const Case cases[] = {
        {krmvWrite, krmvActive, 0, true},
        {kPublish, krmvIdle, 1, true},
        {kPublish, krmvConnectionError, 0, true},
        {kPublish | krmvRead, krmvConnecting, 0, false},
        {kPublish | krmvRead, krmvConnectionError, 0, false},
    };
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << url << " mode " << c.mode << " state " << c.state);
            const Socket socket;
            const auto handler = ConnectScripted(socket, c.mode, url);
            int written = 0;
            handler->onWrite = [&](const IFlexData*) { return ++written, S_OK; };
            handler->Report(c.state, "");
            EXPECT_EQ(socket.Write(3), S_OK);
            EXPECT_EQ(written, c.written);
            EXPECT_EQ(socket.CurrentNumber(), c.stored ? 3 : 0);
            // The flag serves as the count, so this is one 3 if the value was stored and an empty
            // list if not.
            EXPECT_EQ(socket.heard->Numbers(), std::vector<double>(c.stored, 3));
        }
    }
}

TEST(Write, WhileConnectingWaitsForTheActiveStateAndGoesOutInOrder)
{
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        for (const StoringCase& storing : StoringCases(true)) {
            // ConnectScripted connects asynchronously, so the synchronous cases do not apply here.
            if (storing.bSync)
                continue;
            SCOPED_TRACE(url + ' ' + storing.Name());
            const Socket socket;
            const auto handler = ConnectScripted(socket, storing.mode, url);
            StoringHost host(socket, storing);
            std::vector<double> written;
            int number = 0;
            handler->onWrite = [&](const IFlexData* pValue) {
                pValue->GetF64(&written.emplace_back());
                // Reporting from inside the write means that the socket is entered again while it
                // is still sending what it had stored.
                handler->Report(krmvActive, "Write ack: " + std::to_string(++number));
                return S_OK;
            };
            EXPECT_EQ(socket.Write(1), S_OK);
            EXPECT_EQ(socket.Write(2), S_OK);
            EXPECT_THAT(written, IsEmpty());
            // The first active report sends out what was stored; the second must not send it
            // again.
            handler->Report(krmvActive, "up");
            handler->Report(krmvActive, "still up");
            ASSERT_TRUE(host.Stored());
            EXPECT_EQ(socket.Write(3), S_OK);
            EXPECT_EQ(written, storing.Written());
            ExpectActiveBeforeWrites(socket.heard->Statuses());
            // With read as well, the value becomes current only when it comes back.
            EXPECT_EQ(socket.CurrentNumber(), storing.mode & krmvRead ? 0 : 3);
        }
    }
}

TEST(Write, StoredWhileTheLoopbackConnectsIsWrittenOnceAndInOrder)
{
    // Reads the loopback after each write.
    const Socket probe("test://b", krmvRead);
    for (const StoringCase& storing : StoringCases(true)) {
        SCOPED_TRACE(storing.Name());
        probe.heard->Clear();
        const Socket writer;
        StoringHost host(writer, storing);
        // Both reports that it connects come before the socket is active, the first even before it has a handler.
        double stored = 0;
        // Each report of connecting stores the next number, which makes 1 and 2, and the 3 is
        // written once the socket is active. The probe reads the loopback at the end of each
        // write, so a value that was lost, doubled or out of order would show in its list.
        host.alsoOnStatus = [&](const Status& status) {
            if (status.state == krmvConnecting) {
                EXPECT_EQ(writer.Write(++stored), S_OK);
            }
            if (status.text == "Write end: 0") {
                probe->Update(krmvRead);
            }
        };
        if (storing.bSync) {
            EXPECT_TRUE(writer.SyncConnect("test://a", storing.mode));
        } else {
            writer.Connect("test://a", storing.mode);
        }
        ASSERT_TRUE(host.Stored());
        EXPECT_EQ(writer.Write(3), S_OK);
        EXPECT_EQ(probe.heard->Numbers(), storing.Written());
        EXPECT_EQ(writer.LastStatus().state, krmvActive);
        ExpectActiveBeforeWrites(writer.heard->Statuses());
    }
}

TEST(Write, StoredFromTheCallbackOfAWritesReportFollowsIt)
{
    // The loopback tells that it has taken a write before it reads the value.
    const Socket probe("test://b", krmvRead);
    // Both ways of writing have to keep the order when their own report is what triggers the next
    // write.
    const struct {
        const char* name;
        std::function<bool(const Socket&)> write;
    } firstWrites[] = {
        {"SetFlexData", [](const Socket& socket) { return socket.Write(1) == S_OK; }},
        {"SyncWrite", [](const Socket& socket) { return socket.SyncWrite(Number(1)); }},
    };
    for (const KRMVAccessModes mode : {kPublish, kPublish | krmvRead}) {
        for (const std::string report : {"Write ack: 0", "Active:Write begin: 0"}) {
            for (const auto& [name, write] : firstWrites) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << report << ", " << name);
                const Socket writer("test://a", mode);
                probe.heard->Clear();
                bool bStored = false;
                writer.heard->onStatus = [&](const Status& status) {
                    // The exchange reacts to the first matching report alone. The 4 and the 5
                    // cause the same reports and would otherwise write again without end.
                    if (status.text == report && !std::exchange(bStored, true)) {
                        EXPECT_EQ(writer.Write(4), S_OK);
                        EXPECT_EQ(writer.Write(5), S_OK);
                    }
                    if (status.text == "Write end: 0")
                        probe->Update(krmvRead);
                };
                EXPECT_TRUE(write(writer));
                EXPECT_EQ(writer.Write(3), S_OK);
                // The 4 is stored before the loopback has read the 1, so sending it at once would
                // overtake the 1. The 3 comes last, since the first write returns after the stored
                // ones have gone out.
                EXPECT_THAT(probe.heard->Numbers(), ElementsAre(1, 4, 5, 3));
                writer->Disconnect();
                // The callback refers to bStored, which is destroyed before the socket.
                writer.heard->onStatus = nullptr;
            }
        }
    }
}

TEST(Write, KeptWhileConnectingGoesWithThatConnection)
{
    const TempFolder folder;
    for (const bool bDisconnect : {false, true}) {
        // A URL without a scheme stays connecting, so the 7 is stored and there is no handler to
        // take it.
        const Socket socket("://nowhere/x", kPublish);
        ASSERT_EQ(socket.LastStatus().state, krmvConnecting);
        EXPECT_EQ(socket.Write(7), S_OK);
        if (bDisconnect)
            socket->Disconnect();
        socket.Connect("file:" + folder.Path("a.flexpacket"), kPublish);
        EXPECT_EQ(socket.LastStatus(), (Status{krmvActive, S_OK, "Active:Connected"}));
        // The empty file shows that the 7 was dropped with its connection, both after a Disconnect
        // and when the new connect simply replaces the old one.
        EXPECT_EQ(folder.Read("a.flexpacket"), "") << bDisconnect;
    }
}

TEST(Write, ThatTheHandlerRefusesIsNotLostInSilence)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, kPublish);
    handler->onWrite = [](const IFlexData*) { return DISP_E_TYPEMISMATCH; };
    // Stored, as the socket is still connecting. The call has long returned when the handler
    // refuses the value, so a status has to carry the error. Once the connection is active, Write
    // returns the same error itself.
    socket.Write(1);
    handler->Report(krmvActive, "up");
    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(Status{krmvActive, S_OK, "Active:up"},
                            Status{krmvConnectionError, DISP_E_TYPEMISMATCH, "Error: Can't write data."}));
    handler->Report(krmvActive, "up");
    EXPECT_EQ(socket.Write(2), DISP_E_TYPEMISMATCH);
}

TEST(Socket, WithoutReadAccessRefusesAValue)
{
    const Socket socket;
    // A write-only socket still takes a link, which it follows to its target; a plain value is
    // refused and reported.
    EXPECT_EQ(ConnectScripted(socket, krmvWrite)->Deliver(Number(1)), E_FAIL);
    EXPECT_THAT(socket.heard->Statuses(),
                ElementsAre(Status{krmvConnectionError, E_FAIL, "Error: Data loaded is not a link. Data ignored."}));
}

TEST(Link, IsFollowedUnlessTheModeForbidsIt)
{
    Socket("test://a", kPublish).Write(8);
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        const Socket socket;
        const auto handler = ConnectScripted(socket, krmvRead, url);
        EXPECT_EQ(handler->Deliver(Link("test://there")), S_OK);
        EXPECT_FALSE(handler->connected);
        EXPECT_EQ(socket.heard->Texts().front(), "Connecting: Forwarding connection to new URL.");
        EXPECT_EQ(socket.ActualUrl(), "test://there");
        // The 8 comes from the loopback behind the link, so the socket has read again after
        // forwarding.
        EXPECT_THAT(socket.heard->Numbers(), ElementsAre(8));
    }

    const Socket socket;
    // With forwarding off, the link is an ordinary value: the URL stays and the link itself
    // becomes current.
    ConnectScripted(socket, krmvRead | krmvNoForward)->Deliver(Link("test://there"));
    EXPECT_EQ(socket.ActualUrl(), kLockedUrl);
    EXPECT_EQ(socket.Current()->GetTopType(), kFD_ASting);
}

TEST(Link, ToItselfEndsAfterSixteenForwards)
{
    const Socket writer("test://a", kPublish);
    writer->SetFlexData(Link("test://again").Get());
    const Socket socket("test://a", krmvRead);
    EXPECT_EQ(socket.LastStatus(), kTooManyForwards);
    // The first connect and sixteen forwards make 17 active connections; the link read on the last
    // one is refused.
    EXPECT_THAT(socket.heard->Texts(), testing::Contains("Active:Connection Active").Times(17));

    // A plain value between the links does not save a file that is read to its end on connecting.
    const TempFolder folder;
    const std::string url = "file:" + folder.Path("loop.flexpacket");
    {
        const Socket file(url + "?append=true", kPublish);
        // The file holds a 1 and then a link to itself. Reading it gives a plain value on every
        // pass, which must not reset the count, or the forwarding would not end.
        file.Write(1);
        file->SetFlexData(Link(url).Get());
    }
    EXPECT_EQ(Socket(url, kSubscribe).LastStatus(), kTooManyForwards);
    // The loopback would otherwise keep the link for whoever reads it next.
    writer.Write(0);
}

TEST(Link, CountsOnlyForwardsInARow)
{
    const Socket socket;
    auto handler = ConnectScripted(socket, krmvRead);
    // Makes 20 forwards, more than the limit of sixteen, but a plain value before each link starts
    // the count afresh.
    for (int i = 0; i < 20; ++i) {
        handler->Deliver(Number(i));
        handler->Deliver(Link(kLockedUrl));
        // The link has cut the old handler off, so the next value has to come from the new one.
        handler = ScriptedProtocol::Latest();
    }
    EXPECT_EQ(socket.heard->Values().size(), 20u);
    // The last link above already counts as one forward in a row. Fifteen of these bring it to
    // sixteen, and the sixteenth is one too many.
    for (int i = 0; i < 16; ++i)
        ScriptedProtocol::Latest()->Deliver(Link(kLockedUrl));
    EXPECT_EQ(socket.LastStatus(), kTooManyForwards);
    ScriptedProtocol::Forget();
}

TEST(Link, FromTheNetworkOpensNoFile)
{
    const TempFolder folder;
    const std::string path = folder.Write("precious.mvd", "precious");
    const std::pair<KRMVAccessModes, const char*> cases[] = {
        {krmvWrite, "Error: Not permitted to write data item."},
        {krmvRead, "Error: Not permitted to read data item."},
    };
    for (const auto& [mode, pszText] : cases) {
        for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
            const Socket socket;
            // The scheme is in capitals, so the check must not depend on case. The target is
            // refused before it is opened, in write mode as well, where opening could have emptied
            // the file.
            ConnectScripted(socket, mode, url)->Deliver(Link("FILE:" + path));
            EXPECT_EQ(socket.LastStatus(), (Status{krmvConnectionError, E_ACCESSDENIED, pszText}));
        }
    }
    EXPECT_EQ(folder.Read("precious.mvd"), "precious");
}

TEST(Protocols, ThatHaveAHandlerAreListed)
{
    Value list;
    ASSERT_EQ(Socket()->GetAvailableProtocols(list.Out()), S_OK);
    std::vector<std::string> entries;
    // The number of entries so far is the index of the next, so the loop asks for Elt-0, Elt-1 and
    // so on until one is missing.
    for (Value element; list->GetAttribute(CQZStr("Elt-" + std::to_string(entries.size())), element.Out()) == S_OK;) {
        EXPECT_EQ(element->HasAttribute(CQZStr("IsBrowsable")), S_OK);
        entries.push_back(AttributeText(element.Get(), "Protocol") + AttributeText(element.Get(), "Description"));
    }
    EXPECT_THAT(entries,
                ElementsAre("file:File system", "tcpip:", "demodata:Demo Server item", "mvtp:Measurement data"));
}

TEST(Protocols, ThatCannotBrowseSaySo)
{
    const auto select = [](const char* pszUrl) {
        return Socket()->SelectURL(CQZStr(pszUrl), nullptr, 0, nullptr, nullptr, nullptr);
    };
    EXPECT_EQ(select("file:"), E_NOTIMPL);
    EXPECT_EQ(select("nonsense"), E_NOTIMPL);
    // An anchor makes the URL itself invalid, which is told apart from a scheme that cannot
    // browse.
    EXPECT_EQ(select("mvtp:a#b"), E_INVALIDARG);
}

TEST(Protocols, GetTheirSessionAndBufferLimitsThroughTheSocket)
{
    const Socket socket;
    const auto handler = ConnectScripted(socket, krmvRead);
    socket->SetClientBufferMaxPackets(3);
    // Setting one limit passes on both: 104857600 bytes, which is 100 times 1024 times 1024, is in
    // force without having been set here.
    EXPECT_EQ(handler->limits, std::pair(104857600, 3));

    IUnknown* pSession = nullptr;
    EXPECT_EQ(handler->client->GetUserSession(CQZStr("halvex"), nullptr, &pSession), E_NOTIMPL);
    // The request for a session goes to the host's callback. With none set there is nobody to ask,
    // and the answer changes from E_NOTIMPL to E_FAIL.
    socket->SetCallback(nullptr, nullptr);
    EXPECT_EQ(handler->client->GetUserSession(CQZStr("halvex"), nullptr, &pSession), E_FAIL);
}

} // namespace
