/*
 * Times a full cycle of connecting to a publish-subscribe item, writing a number and
 * disconnecting, and returns the median in microseconds. One socket serves all the cycles, and its
 * host answers every request for a session with the same one, made before the socket.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "marvane/BundledHost.h"
#include "marvane/HalvexSession.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

/// A host that gives its sockets one session of the bundled publish-subscribe stack. Any error ends the process.
struct SessionHost final : IMarvaneCallback {
    SessionHost()
    {
        // The item must be defined here under the name that the workload's URL uses, before a
        // socket asks for it.
        QZ_CHECK(HalvexCreateLocalSession(pSession.Out()) == S_OK);
        QZ_CHECK(pSession->DefineItem(L"bench/level", kHalvexReadWrite, kHalvexNumeric) == S_OK);
    }

    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    // The count is a constant because the host lives on the stack; it must outlive its socket, and
    // is therefore declared first.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnDataUpdated(void*, const IFlexData*) override { return S_OK; }

    HRESULT OnStatusUpdated(void*, KRMVStatus state, HRESULT, const IQZStr* pText) override
    {
        if (state == krmvConnectionError) {
            std::cerr << CHostStr::View(*pText) << '\n';
            std::abort();
        }
        return S_OK;
    }

    // The arguments are ignored. The caller gets a reference of its own to release, while pSession
    // keeps the host's.
    HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown** ppSession) override
    {
        *ppSession = CQZComPtr<IUnknown>(pSession.Get()).Detach();
        return S_OK;
    }

    CQZComPtr<IHalvexLocalSession> pSession;
};

} // namespace

double PubsubCycle(Effort effort)
{
    SessionHost host;
    const CHostStr url("halvex://bench/level?sync=true");
    const CQZComPtr pValue = NewValue();
    CQZComPtr<IMarvane> pSocket;
    QZ_CHECK(QZMVCreateInstance(&host, nullptr, pSocket.Out()) == S_OK);

    std::vector<double> seconds(effort.Of(2000));
    double number = 0;
    std::int32_t timedOut = 0;
    for (double& cycle : seconds) {
        pValue->SetF64(++number);
        const Stopwatch stopwatch;
        // A timeout is reported in timedOut as well as through the result, so both are checked at
        // each step.
        QZ_CHECK(pSocket->SyncConnectTo(&url, krmvWrite, 0, kPatience.count(), &timedOut) == S_OK && !timedOut);
        QZ_CHECK(pSocket->SyncWrite(pValue.Get(), kPatience.count(), &timedOut) == S_OK && !timedOut);
        QZ_CHECK(pSocket->SyncDisconnect(kPatience.count(), &timedOut) == S_OK && !timedOut);
        cycle = stopwatch.Seconds();
    }
    pSocket.Reset();

    const auto median = seconds.begin() + std::ssize(seconds) / 2;
    std::nth_element(seconds.begin(), median, seconds.end());
    return *median * 1e6;
}
