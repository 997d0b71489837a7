/*
 * Does random things to a small set of shared sockets, from test threads and from within the
 * sockets' own callbacks. Act picks a place and fills it, reconnects its socket or uses it. The
 * callbacks lead back to Act through ActInCallback, where a flag for each thread bounds the depth
 * and a shared allowance bounds the number. MakeSocket keeps a weak pointer to each socket, by
 * which Finish tells whether all of them were destroyed.
 */
#include "stress/Mischief.h"

#include "common/ScopeExit.h"
#include "qzcom/qzmv/socket/Marvane.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

/// Long enough for an answer to come now and then, and short enough for the waits not to add up.
constexpr std::int32_t kBriefMs = 2;

/// Enough for a drain to take all that may be queued, and few enough for a feed that never stops.
constexpr int kMostDrained = 64;

// True while this thread acts from a callback, so that a callback raised by that act does not act
// in turn.
thread_local bool t_bInCallback = false;

// Returns a copy. The choices must not be empty, as RandomBelow needs a bound above zero.
template <class Choices>
auto OneOf(const Choices& choices)
{
    return choices[RandomBelow(std::size(choices))];
}

} // namespace

std::size_t RandomBelow(std::size_t bound)
{
    // Numbers the threads from 1 as they first come here, which gives each generator a seed of its
    // own.
    static std::atomic<unsigned> threads = 0;
    thread_local std::minstd_rand random(++threads);
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

HRESULT Mischief::OnDataUpdated(void*, const IFlexData* pValue)
{
    // Copied before the act, which may disconnect or release the very socket that the value came
    // from.
    support::Value copy;
    QZMVCKRFlexCopy(pValue, copy.Out());
    ActInCallback();
    return S_OK;
}

HRESULT Mischief::OnStatusUpdated(void*, KRMVStatus, HRESULT, const IQZStr*)
{
    ActInCallback();
    return S_OK;
}

// The caller gets a reference of its own, which Detach hands over from the temporary pointer.
HRESULT Mischief::GetUserSession(const IQZStr*, const IQZStr*, IUnknown** ppSession)
{
    ActInCallback();
    *ppSession = CQZComPtr(m_pSession).Detach();
    return S_OK;
}

void Mischief::ActInCallback()
{
    if (t_bInCallback || RandomBelow(2) == 0 || m_callbackAllowance <= 0)
        return;
    --m_callbackAllowance;
    t_bInCallback = true;
    const qz::ScopeExit leave([] { t_bInCallback = false; });
    Act();
}

void Mischief::Act()
{
    // Only an act outside callbacks earns an allowance. If acts in callbacks earned one too, each
    // would pay for the next.
    if (!t_bInCallback)
        ++m_callbackAllowance;

    auto& place = m_sockets[RandomBelow(kSockets)];
    // Holds a reference of its own, so the socket outlives this act even if another thread empties
    // the place meanwhile.
    const CQZComPtr pSocket = place.Load();
    // With a socket in place, one act in 16 replaces it, 15 in 96 connect it anew, and the rest
    // use it.
    if (!pSocket || RandomBelow(16) == 0)
        place.Exchange(MakeSocket());
    else if (RandomBelow(6) == 0)
        Connect(*pSocket);
    else
        Use(*pSocket);
}

CQZComPtr<IMarvane> Mischief::MakeSocket()
{
    CQZComPtr<IMarvane> pSocket;
    QZ_CHECK(QZMVCreateInstance(this, nullptr, pSocket.Out()) == S_OK);
    {
        // The lock ends before Connect, whose callbacks may make another socket on this same
        // thread and would then wait for the mutex for ever.
        const std::lock_guard lock(m_mutex);
        m_everMade.push_back(static_cast<CMarvane&>(*pSocket).weak_from_this());
    }
    pSocket->SetReadMode(RandomBelow(3) == 0 ? krmvReadQueued : krmvReadLatest);
    Connect(*pSocket);
    return pSocket;
}

void Mischief::Connect(IMarvane& socket) const
{
    constexpr KRMVAccessModes kReading[] = {krmvRead, krmvRead | krmvAutoUpdate, krmvRead | krmvBuffered,
                                            krmvRead | krmvAutoUpdate | krmvNoInitialRead};
    constexpr KRMVAccessModes kWriting[] = {krmvWrite, krmvWrite | krmvAutoUpdate | krmvLossyWrites,
                                            krmvWrite | krmvAutoUpdate | krmvRead};
    const Target target = OneOf(m_targets);
    const KRMVAccessModes mode = target.bMayWrite && RandomBelow(2) == 0 ? OneOf(kWriting) : OneOf(kReading);
    const CQZStr url = target.url;
    std::int32_t timedOut = 0;
    if (RandomBelow(3) == 0)
        socket.SyncConnectTo(&url, mode, 0, kBriefMs, &timedOut);
    else
        socket.ConnectTo(&url, mode, 0);
}

void Mischief::Use(IMarvane& socket) const
{
    // The mischief writes 1 unless a read has put something else here, and the values are new for
    // each call.
    const support::Value value = support::Number(1);
    CQZStr text;
    std::int32_t timedOut = 0;
    const std::function<HRESULT()> uses[] = {
        [&] { return socket.SetFlexData(value.Get()); },
        [&] { return socket.GetFlexData(value.Get()); },
        [&] { return socket.Update(krmvRead | krmvWrite); },
        [&] { return socket.SyncWrite(value.Get(), kBriefMs, &timedOut); },
        // Every write ends or fails, and every failure ends its wait.
        [&] {
            HRESULT hr = S_OK;
            // A write that fails early is fine. Only one that times out after the full patience
            // fails the test.
            EXPECT_FALSE(WaitsOutItsPatience([&] {
                hr = socket.SyncWrite(value.Get(), support::kPatienceMs, &timedOut);
                return timedOut != 0;
            })) << "A write neither ended nor failed";
            return hr;
        },
        [&] { return socket.SyncRead(kBriefMs, &timedOut); },
        [&] {
            // As a host that polls takes what has come: the drain ends when SyncRead times out.
            for (int i = 0; i < kMostDrained; ++i) {
                if (socket.SyncRead(0, &timedOut) != S_OK || timedOut)
                    break;
                socket.GetFlexData(value.Get());
            }
            return S_OK;
        },
        [&] { return RandomBelow(2) == 0 ? socket.Disconnect() : socket.SyncDisconnect(kBriefMs, &timedOut); },
        [&] { return socket.GetLastStatus(nullptr, nullptr, nullptr, &text); },
        [&] { return socket.GetActualURL(&text); },
        [&] { return socket.SetClientBufferMaxPackets(static_cast<long>(RandomBelow(4))); },
    };
    OneOf(uses)();
}

bool Mischief::Finish()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(support::kPatienceMs);
    // So far below zero that late acts cannot raise it to where callbacks act again, yet far
    // enough from the minimum not to overflow.
    m_callbackAllowance = std::numeric_limits<int>::min() / 2;

    // A callback that is still running may make one more socket, and a thread on its way out may hold another.
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& place : m_sockets)
            place.Exchange(nullptr);
        // The lock lasts for this statement only, so a late MakeSocket can take it while this
        // thread yields.
        if (const std::lock_guard lock(m_mutex); std::ranges::all_of(m_everMade, &std::weak_ptr<CMarvane>::expired))
            return true;
        std::this_thread::yield();
    }
    return false;
}
