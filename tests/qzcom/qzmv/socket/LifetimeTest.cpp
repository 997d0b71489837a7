/*
 * Checks what may be released, disconnected or reconnected while a socket is busy, and that
 * nothing is left behind afterwards. Most of the tests drive a ScriptedProtocol, whose Deliver and
 * Report enter the socket on a thread of the test's choice, and let the host's callback interfere
 * from inside that call. Many run once per URL, because one scheme works under the engine mutex
 * and the other does not. Leaks are found by counting sockets, idle handlers and scripted
 * connections, which requires that the test has first let go of its own references.
 */
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/null/NoProtocol.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "qzcom/qzmv/socket/ScriptedProtocol.h"
#include "support/TempFolder.h"

#include <future>
#include <latch>
#include <random>
#include <thread>

#include <gmock/gmock.h>

namespace {

using namespace support;
using testing::ElementsAre;
using testing::IsEmpty;

/// Nothing tells of a thread's end, so this asks until patience runs out.
bool EverythingIsFreed()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    // The two counts are added up because either kind of object may be the last to go.
    while (CMarvane::CookieJar().GetCount() + CMV_NoProtocol::CookieJar().GetCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    // Read once and not waited for: with the sockets gone, their handlers must already have been
    // disconnected.
    return ScriptedProtocol::gm_connections == 0;
}

TEST(IdleHandler, IsHeldFromADisconnectUntilTheLastRelease)
{
    {
        const Socket socket("test://a", krmvRead);
        socket->Disconnect();
        // A second Disconnect must not add a second idle handler, so the count below is still 1.
        socket->Disconnect();
        socket.heard->Clear();
        EXPECT_EQ(socket->Update(krmvRead), S_OK);
        EXPECT_TRUE(socket.heard->Values().empty());
        EXPECT_EQ(CMV_NoProtocol::CookieJar().GetCount(), 1u);
    }
    EXPECT_EQ(CMV_NoProtocol::CookieJar().GetCount(), 0u);
}

TEST(LastRelease, EndsTheConnectionSilentlyAndLeavesTheHandlerDeaf)
{
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        Socket socket;
        const auto handler = ConnectScripted(socket, krmvRead, url);
        socket.marvane.Reset();
        EXPECT_FALSE(handler->connected);
        // The test still holds the handler, as a real one might outlive its socket. A value is
        // refused with an error, while a status is dropped without a word.
        EXPECT_EQ(handler->Deliver(Number(1)), E_FAIL);
        handler->Report(krmvActive, "late");
        EXPECT_THAT(socket.heard->Statuses(), IsEmpty());
        // AddRef followed by Release reads the reference count. A result of 1 is the test's own
        // reference, so the socket has let go of the callback.
        socket.heard->AddRef();
        EXPECT_EQ(socket.heard->Release(), 1u);
    }
    // A temporary that is released at the end of this statement, right after its subscription has
    // begun.
    Socket("test://a", krmvRead | krmvAutoUpdate);
    EXPECT_TRUE(EverythingIsFreed());
}

TEST(LastRelease, WaitsForACallbackOnAnotherThread)
{
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        Socket socket;
        const auto handler = ConnectScripted(socket, krmvRead, url);
        std::latch entered(1);
        // A plain bool is enough, since it is read after Reset, which must not return before the
        // callback has.
        bool bLeft = false;
        socket.heard->onValue = [&](const IFlexData*) {
            entered.count_down();
            // The callback is let go of first of all, so this ends once the Release has begun.
            for (socket.heard->AddRef(); socket.heard->Release() > 2; socket.heard->AddRef())
                std::this_thread::yield();
            bLeft = true;
        };
        // The future has to be kept. If it were discarded, its destructor would wait here for
        // Deliver, which cannot end before the Reset below. Being declared last, it also joins the
        // thread before the locals that the thread uses are destroyed.
        const auto delivering = std::async(std::launch::async, [&] { handler->Deliver(Number(1)); });
        entered.wait();
        socket.marvane.Reset();
        EXPECT_TRUE(bLeft);
        EXPECT_EQ(socket.heard->Values().size(), 1u);
    }
}

TEST(LastRelease, InACallbackLeavesTheDeliveryWholeWhenOnlyTheCallHoldsTheSocket)
{
    for (const std::string& url : {kLockedUrl, kUnlockedUrl}) {
        Socket socket;
        const auto handler = ConnectScripted(socket, krmvRead, url);
        // Takes the reference out of the handler's pointer, so that the callback can give it back
        // by hand. The handler's client is null from here on, which is why the value is passed to
        // pClient directly and not through Deliver.
        IMarvaneProtocolClient* const pClient = handler->client.Detach();
        socket.heard->onValue = [&](const IFlexData*) {
            socket.marvane.Reset();
            pClient->Release();
        };
        // Once the callback has dropped both references, the running call alone keeps the socket
        // alive, and it still has to finish and return S_OK.
        EXPECT_EQ(pClient->ProtocolSetValue(Number(1).Get()), S_OK);
        EXPECT_EQ(socket.heard->Values().size(), 1u);
    }
    EXPECT_TRUE(EverythingIsFreed());
}

TEST(Reconnect, CutsTheOldHandlerOff)
{
    const Socket socket;
    const auto old = ConnectScripted(socket, krmvRead);
    const auto current = ConnectScripted(socket, krmvRead);
    old->Report(krmvConnectionError, "late");
    // If the old handler were still heard, this link would redirect the socket and cut off the
    // current one as well.
    old->Deliver(Link("test://a"));
    current->Deliver(Number(2));
    EXPECT_FALSE(old->connected);
    EXPECT_EQ(old->client->GetStatus(), krmvUnconnected);
    EXPECT_THAT(socket.heard->Statuses(), IsEmpty());
    EXPECT_THAT(socket.heard->Numbers(), ElementsAre(2));
}

TEST(Callback, MayDisconnectOnlyASynchronousOrTcpipConnection)
{
    // The sockets below connect in their constructor and not through ConnectScripted, so the
    // factories must be in place first.
    ScriptedProtocol::Install();
    const std::tuple<std::string, std::int32_t, HRESULT> cases[] = {
        {kLockedUrl, 0, E_FAIL}, {kLockedUrl, krmvConnectSync, S_OK}, {kUnlockedUrl, 0, S_OK}};
    for (const auto& [url, options, result] : cases) {
        const Socket socket(url, krmvRead, options);
        HRESULT hr = E_UNEXPECTED;
        socket.heard->onValue = [&](const IFlexData*) { hr = socket->Disconnect(); };
        ScriptedProtocol::Latest()->Deliver(Number(1));
        EXPECT_EQ(hr, result);
        // The scripted handler does not report itself active, so a refused Disconnect leaves the
        // socket connecting.
        EXPECT_EQ(socket.LastStatus().state, SUCCEEDED(result) ? krmvUnconnected : krmvConnecting);
    }
    ScriptedProtocol::Forget();
}

/// Runs a connect, a write and a read, and lets the callback of that number interfere. False if there were fewer.
bool InterfereAt(int victim, const std::string& url, KRMVAccessModes mode, const std::function<void(Socket&)>& act)
{
    Socket socket;
    int calls = 0;
    // Statuses and values share one counter, so victim numbers the callbacks in the order in which
    // they come, whatever their kind. Callbacks that act itself sets off are counted too, but do
    // not trigger it again.
    const auto maybeAct = [&](const auto&) {
        if (calls++ == victim)
            act(socket);
    };
    socket.heard->onStatus = maybeAct;
    socket.heard->onValue = maybeAct;
    socket.Connect(url, mode);
    // The callback may have released the socket, so the pointer is checked before each further
    // step.
    if (socket.marvane)
        socket.Write(1);
    if (socket.marvane)
        socket->Update(krmvRead);
    return calls > victim;
}

TEST(Callback, MayReleaseReconnectOrDisconnectItsSocketAtAnyPoint)
{
    const TempFolder folder;
    const std::string data = "file:" + folder.Path("a.flexpacket");
    {
        // Two values in the file give a reader more than one delivery to interfere with. The scope
        // closes the file before it is read.
        const Socket writer(data + "?append=true", krmvWrite | krmvAutoUpdate);
        writer.Write(1);
        writer.Write(2);
    }
    // Besides plain reading and writing, these cover a shortcut that forwards to the data file,
    // and a scheme without a handler, which ends in an error report.
    const std::pair<std::string, KRMVAccessModes> connections[] = {
        {"test://a", krmvRead | krmvWrite},
        {"test://a", krmvWrite | krmvAutoUpdate},
        {data, krmvRead | krmvAutoUpdate},
        {"file:" + folder.Write("a.mvl", "[InternetShortcut]\nURL=" + data), krmvRead},
        {"file:" + folder.Path("b.mvd"), krmvWrite | krmvAutoUpdate},
        {"http://a", krmvRead},
    };
    const std::function<void(Socket&)> acts[] = {
        [](Socket& socket) { socket.marvane.Reset(); },
        [](Socket& socket) { socket.SyncDisconnect(); },
        [](Socket& socket) { socket.Connect("test://other", krmvRead); },
        [](Socket& socket) { socket->SetCallback(nullptr, nullptr); },
        [](Socket& socket) { socket->SetFDTarget(Number(9).Detach()); },
    };
    for (const auto& [url, mode] : connections) {
        for (const auto& act : acts) {
            // Tries callback 0, 1, 2 and so on until a run has too few of them. With three
            // callbacks, victims 0 to 2 interfere and victim 3 ends the loop.
            for (int victim = 0; InterfereAt(victim, url, mode, act);)
                ++victim;
        }
    }
    EXPECT_TRUE(EverythingIsFreed());
}

TEST(Callback, ThatReconnectsHasTheLastWord)
{
    const TempFolder folder;
    const Socket socket;
    socket.heard->onValue = [&](const IFlexData*) { socket.Connect("test://b", krmvWrite); };
    socket.Connect("file:" + folder.Write("a.text", "a"), krmvRead);
    // This is the loopback's wording; a file reports "Active:Connected". So nothing that the
    // file's connect still had to do has overwritten the new connection.
    EXPECT_EQ(socket.LastStatus().text, "Active:Connection Active");
    EXPECT_EQ(socket.ActualUrl(), "test://b");
}

TEST(EngineMutex, IsNotNeededByATcpipSocketNorToLookAtAnother)
{
    const Socket tcpip;
    const Socket other("test://a", krmvRead);
    const auto handler = ConnectScripted(tcpip, krmvRead | krmvWrite, kUnlockedUrl);

    // Held by this thread until the other one has been joined, so a call in there that needed the
    // engine mutex would hang the test.
    const CQZAutoLock lock(g_qzmvMutex);
    std::thread([&] {
        other.Current();
        other.LastStatus();
        other->SetCallback(nullptr, nullptr);
        handler->Report(krmvActive, "");
        handler->Deliver(Number(1));
        tcpip.Write(2);
        tcpip->Update(krmvWrite);
        tcpip->Disconnect();
    }).join();
    EXPECT_THAT(tcpip.heard->Numbers(), ElementsAre(1, 2));
}

void DoSomething(const Socket& socket, std::uint32_t choice)
{
    // Different digits of choice pick the action and its arguments. With 320, 320 % 10 picks the
    // Connect, 320 / 16 % 4 = 0 the locked URL, 320 / 64 % 3 = 2 the last mode and 320 / 256 % 2 =
    // 1 the options. Entries that occur twice, here and among the actions, are picked twice as
    // often.
    const std::string urls[] = {kLockedUrl, kUnlockedUrl, kUnlockedUrl, "test://a"};
    const KRMVAccessModes modes[] = {krmvRead | krmvWrite, krmvRead | krmvWrite | krmvAutoUpdate,
                                     krmvWrite | krmvAutoUpdate};
    const std::string text(choice % 200, 'x');
    const std::function<void()> actions[] = {
        [&] { socket.Connect(urls[choice / 16 % 4], modes[choice / 64 % 3], choice / 256 % 2); },
        [&] { socket->Disconnect(); },
        [&] { socket->SetFlexData(TextValue(text).Get()); },
        [&] { socket->SetFlexData(TextValue(text).Get()); },
        [&] { socket->Update(krmvRead | krmvWrite); },
        [&] { socket.SyncWrite(TextValue(text), 0); },
        [&] { socket.Current(); },
        [&] { socket.LastStatus(); },
        [&] { socket->SetCallback(nullptr, socket.heard.Get()); },
        [&] { Socket(urls[choice / 16 % 4], krmvRead); },
    };
    actions[choice % std::size(actions)]();
}

// The sanitizers are the judges here.
TEST(Sockets, StandManyThreadsAndCallbacksAtOnce)
{
    constexpr int kSteps = 4000;
    ScriptedProtocol::Install();
    {
        const std::array<Socket, 2> sockets;
        // One generator per thread, so that drawing a number neither needs a lock nor is itself a
        // race.
        thread_local std::minstd_rand random;
        const auto meddle = [&] { DoSomething(sockets[random() / 7 % sockets.size()], random()); };
        std::atomic<bool> bMeddling = true;
        for (const Socket& socket : sockets) {
            socket.heard->onValue = [&](const IFlexData* pValue) {
                // A view, which links itself to the value, and a look at the value after others have had a turn.
                Value view;
                const_cast<IFlexData*>(pValue)->GetAttribute(CQZStr("a"), view.Out());
                if (bMeddling && random() % 4 == 0)
                    meddle();
                CQZStr text;
                pValue->GetQZStr(&text);
            };
        }
        // Latest may still be null, as no thread need have connected a scripted URL yet. About one
        // value in 50 is a link, which makes the socket reconnect in the middle of a delivery.
        const auto deliver = [&] {
            const auto handler = ScriptedProtocol::Latest();
            if (!handler)
                return;
            const Value value = random() % 50 == 0 ? Link(kUnlockedUrl) : TextValue(std::string(random() % 200, 'y'));
            QZMVCKRFlexSetAttribute(value.Get(), "a", Number(1).Get());
            handler->Report(krmvActive, "up");
            handler->Deliver(value);
        };

        std::vector<std::jthread> threads;
        // Threads 1 and 2 deliver, 3 to 5 use the sockets as a host would, each for 4,000 steps.
        // The fixed seeds repeat the choices, though not the way the threads interleave.
        for (const std::uint32_t seed : {1, 2, 3, 4, 5}) {
            threads.emplace_back([&, seed] {
                random.seed(seed);
                for (int step = 0; step < kSteps; ++step)
                    seed <= 2 ? deliver() : meddle();
            });
        }
        // Destroying a jthread joins it, so all five have ended after this.
        threads.clear();
        const CQZAutoLock lock(g_qzmvMutex);
        bMeddling = false;
    }
    // The static pointer still holds the last handler, and through it the client, which has to go
    // before the count.
    ScriptedProtocol::Forget();
    EXPECT_TRUE(EverythingIsFreed());
}

} // namespace
