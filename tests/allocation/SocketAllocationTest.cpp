#include "allocation/FailingAllocator.h"
#include "allocation/WaitingHost.h"
#include "marvane/HalvexSession.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/socket/Marvane.h"
#include "support/ScriptedStack.h"
#include "support/SessionSocket.h"
#include "support/Socket.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace support;

/// Runs the steps with their first allocation failing, then their second, and so on until none is left to fail. Each
/// time, they must say that they failed, leave the socket in error, or pass the check.
void FailEachAllocation(const std::function<HRESULT(IMarvane&)>& steps, const std::function<bool(IMarvane&)>& check)
{
    for (int victim = 1, bFailed = true; bFailed; ++victim) {
        CQZComPtr<IMarvane> pSocket;
        AllocationFailure failure(victim, AllocationFailure::Of::ThisThread);
        HRESULT hr = QZMVCreateInstance(nullptr, nullptr, pSocket.Out());
        if (SUCCEEDED(hr))
            hr = steps(*pSocket);
        bFailed = failure.Disarm();

        KRMVStatus state = krmvConnectionError;
        if (SUCCEEDED(hr))
            pSocket->GetLastStatus(nullptr, &state, nullptr, nullptr);
        if (!bFailed || state != krmvConnectionError) {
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

CQZComPtr<WaitingHost> HostWith(IUnknown* pSession)
{
    auto pHost = QZMakeObject<WaitingHost>(WaitingHost::For::Value);
    pHost->onSession = Supply(pSession);
    return pHost;
}

TEST(OutOfMemory, NeverPassesForAValuePublished)
{
    CQZComPtr<IHalvexLocalSession> pSession;
    HalvexCreateLocalSession(pSession.Out());
    const auto pHost = HostWith(pSession.Get());
    const CQZStr url = "halvex://plant/level?sync=true";
    const Value value = TextValue("a text that needs memory of its own");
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

TEST(OutOfMemory, OnTheWayToASubscriberEndsTheSubscriptionInAnError)
{
    const auto pStack = QZMakeObject<ScriptedStack>();
    VarData vector;
    vector.SetElement(0, VarData::num(1));

    int failures = 0;
    int stillSubscribed = 0;
    for (int victim = 1, bFailed = true; bFailed; ++victim) {
        SCOPED_TRACE(victim);
        const auto pHost = HostWith(static_cast<IHalvexRealTimeSource*>(pStack.Get()));
        const Socket reader;
        reader->SetCallback(nullptr, pHost.Get());
        reader.Connect("halvex://plant/level", kReading);

        std::optional<AllocationFailure> failure;
        {
            // The lock holds the callback thread back, so that the allocations always come in the same order.
            const CQZAutoLock lock(g_qzmvMutex);
            failure.emplace(victim, AllocationFailure::Of::AllThreads);
            pStack->receiver->OnStatusChange(pStack->cookie, kItemSubscribed, S_OK, 0);
            pStack->receiver->OnDataChange(pStack->cookie, kChangeValue, &vector, 0, {});
        }
        const std::optional outcome = pHost->Wait();
        bFailed = failure->Disarm();

        ASSERT_TRUE(outcome);
        if (FAILED(*outcome)) {
            ++failures;
            EXPECT_EQ(outcome, E_OUTOFMEMORY);
            stillSubscribed += !HvSessionRTMgr().IsEmpty();
        }
    }
    // Two are of the messages, and the rest of the conversion on the callback thread.
    EXPECT_GT(failures, 2);
    // The last is the socket's own copy of the value, whose loss leaves the handler in step with the stack.
    EXPECT_EQ(stillSubscribed, 1);
}

} // namespace
