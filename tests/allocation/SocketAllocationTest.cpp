#include "marvane/HalvexSession.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/ScriptedStack.h"
#include "qzcom/qzmv/protocols/pubsub/SessionSocket.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "support/Socket.h"
#include "support/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#include <gtest/gtest.h>

// This program replaces operator new, so that a test can make any one allocation fail.

namespace {

/// The allocation that finds this at 1 fails.
thread_local int t_countdown = 0;

/// The same for all threads together.
std::atomic<int> g_countdown = 0;

void* Allocate(std::size_t size) noexcept
{
    const bool bFails = (t_countdown > 0 && --t_countdown == 0) || (g_countdown > 0 && --g_countdown == 0);
    return bFails ? nullptr : std::malloc(size > 0 ? size : 1);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace support;

/// Runs the steps with their first allocation failing, then their second, and so on until none is left to fail. Each
/// time, they must say that they failed, leave the socket in error, or pass the check.
void FailEachAllocation(const std::function<HRESULT(IMarvane&)>& steps, const std::function<bool(IMarvane&)>& check)
{
    for (int victim = 1, unused = 0; unused == 0; ++victim) {
        CQZComPtr<IMarvane> pSocket;
        t_countdown = victim;
        HRESULT hr = QZMVCreateInstance(nullptr, nullptr, pSocket.Out());
        if (SUCCEEDED(hr))
            hr = steps(*pSocket);
        unused = std::exchange(t_countdown, 0);

        KRMVStatus state = krmvConnectionError;
        if (SUCCEEDED(hr))
            pSocket->GetLastStatus(nullptr, &state, nullptr, nullptr);
        if (unused > 0 || state != krmvConnectionError) {
            EXPECT_TRUE(SUCCEEDED(hr) && check(*pSocket)) << "allocation " << victim;
        }
    }
    // A thread of the library may still be on its way out of the last socket.
    const CQZAutoLock lock(g_qzmvMutex);
    EXPECT_EQ(CMarvane::CookieJar().GetCount(), 0u);
}

bool Holds(IMarvane& socket, double number)
{
    const Value value = Number(-1);
    double held = 0;
    return SUCCEEDED(socket.GetFlexData(value.Get())) && SUCCEEDED(value->GetF64(&held)) && held == number;
}

TEST(OutOfMemory, NeverPassesForAValueReadOrWritten)
{
    const TempFolder folder;
    const std::string file = "file:" + folder.Path("a.mvd");
    const std::string link = "file:" + folder.Write("a.mvl", "[InternetShortcut]\nURL=" + file);
    const std::pair<CQZStr, CQZStr> roads[] = {{"test://a?maxpackets=2", "test://a"}, {file, link}};

    for (const auto& [writeUrl, readUrl] : roads) {
        const Value value = Number(5);
        std::int32_t timedOut = 0;
        FailEachAllocation(
            [&, &url = writeUrl](IMarvane& socket) {
                const HRESULT hr = socket.SyncConnectTo(&url, krmvWrite, 0, krmvWaitForever, &timedOut);
                return FAILED(hr) ? hr : socket.SyncWrite(value.Get(), krmvWaitForever, &timedOut);
            },
            [&, &url = readUrl](IMarvane&) { return Holds(*Socket(std::string(url.View()), krmvRead).marvane, 5); });

        for (const KRMVReadMode mode : {krmvReadLatest, krmvReadQueued}) {
            FailEachAllocation(
                [&, &url = readUrl](IMarvane& socket) {
                    socket.SetReadMode(mode);
                    const HRESULT hr = socket.SyncConnectTo(&url, krmvRead, 0, krmvWaitForever, &timedOut);
                    return FAILED(hr) ? hr : socket.SyncRead(0, &timedOut);
                },
                [](IMarvane& socket) { return Holds(socket, 5); });
        }
    }
}

/// Supplies a session and, unlike a recorder, allocates nothing.
struct SilentHost : Recorder {
    explicit SilentHost(IUnknown* pSession) { onSession = Supply(pSession); }
    HRESULT OnDataUpdated(void*, const IFlexData*) override { return S_OK; }
    HRESULT OnStatusUpdated(void*, KRMVStatus, HRESULT, const IQZStr*) override { return S_OK; }
};

TEST(OutOfMemory, NeverPassesForAValuePublished)
{
    CQZComPtr<IHalvexLocalSession> pSession;
    HalvexCreateLocalSession(pSession.Out());
    const auto pHost = QZMakeObject<SilentHost>(pSession.Get());
    const CQZStr url = "halvex://plant/level?sync=true";
    const Value value = Text(std::string("a text that needs memory of its own"));
    std::int32_t timedOut = 0;
    FailEachAllocation(
        [&](IMarvane& socket) {
            socket.SetCallback(nullptr, pHost.Get());
            pSession->RemoveItem(L"plant/level");
            HRESULT hr = pSession->DefineItem(L"plant/level", kHalvexReadWrite, kHalvexText);
            if (SUCCEEDED(hr))
                hr = socket.SyncConnectTo(&url, krmvWrite, 0, krmvWaitForever, &timedOut);
            return FAILED(hr) ? hr : socket.SyncWrite(value.Get(), krmvWaitForever, &timedOut);
        },
        [&](IMarvane&) {
            return SessionSocket(pSession.Get(), std::string(url.View()), kReading).heard->WaitForValues(1);
        });
}

/// Waits for a value or an error, whichever comes first.
struct WaitingHost : SilentHost {
    using SilentHost::SilentHost;

    HRESULT OnDataUpdated(void*, const IFlexData*) override { return End(S_OK); }
    HRESULT OnStatusUpdated(void*, KRMVStatus state, HRESULT hr, const IQZStr*) override
    {
        return state == krmvConnectionError ? End(hr) : S_OK;
    }

    HRESULT End(HRESULT hr)
    {
        if (!std::exchange(bEnded, true))
            outcome.set_value(hr);
        return S_OK;
    }

    bool bEnded = false;
    std::promise<HRESULT> outcome;
};

TEST(OutOfMemory, OnTheWayToASubscriberEndsTheSubscriptionInAnError)
{
    const auto pStack = QZMakeObject<ScriptedStack>();
    VarData vector;
    vector.SetElement(0, VarData::num(1));

    int failures = 0;
    for (int victim = 1, unused = 0; unused <= 0; ++victim) {
        SCOPED_TRACE(victim);
        const auto pHost = QZMakeObject<WaitingHost>(static_cast<IHalvexRealTimeSource*>(pStack.Get()));
        std::future<HRESULT> outcome = pHost->outcome.get_future();
        const Socket reader;
        reader->SetCallback(nullptr, pHost.Get());
        reader.Connect("halvex://plant/level", kReading);

        {
            // The lock holds the callback thread back, so that the allocations always come in the same order.
            const CQZAutoLock lock(g_qzmvMutex);
            g_countdown = victim;
            pStack->receiver->OnStatusChange(pStack->cookie, kItemSubscribed, S_OK, 0);
            pStack->receiver->OnDataChange(pStack->cookie, kChangeValue, &vector, 0, {});
        }
        const std::future_status waited = outcome.wait_for(std::chrono::milliseconds(kPatienceMs));
        unused = g_countdown.exchange(0);

        ASSERT_EQ(waited, std::future_status::ready);
        if (const HRESULT hr = outcome.get(); FAILED(hr)) {
            ++failures;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_TRUE(HvSessionRTMgr().IsEmpty());
        }
    }
    // Two are of the messages, and the rest of the conversion on the callback thread.
    EXPECT_GT(failures, 2);
}

} // namespace
