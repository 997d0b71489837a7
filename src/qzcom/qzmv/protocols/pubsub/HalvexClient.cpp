#include "qzcom/qzmv/protocols/pubsub/HalvexClient.h"

#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/Receiver.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include <new>
#include <utility>

constinit bool g_defaultCallbackThread = false;

namespace {

// Guarded by g_qzmvMutex. The receiver's reference is held by hand, since it must outlast the process's exit.
constinit bool g_halvexStartupInitialized = false;
constinit CMV_HalvexRealTimeReceiver* g_pHvRTRx = nullptr;

} // namespace

IHalvexRealTimeReceiverSync* HalvexReceiver() noexcept
{
    return g_pHvRTRx;
}

bool HalvexStarted() noexcept
{
    return g_halvexStartupInitialized;
}

HRESULT CMV_VRProtocol::StartHalvex() noexcept
{
    if (!g_halvexStartupInitialized) {
        g_pHvRTRx = new (std::nothrow) CMV_HalvexRealTimeReceiver;
        if (!g_pHvRTRx)
            return E_OUTOFMEMORY;
        HalvexSocketStartup();
        g_halvexStartupInitialized = true;
        g_defaultCallbackThread = false;
    }
    return QZMVHVStartCallbackThread();
}

void HalvexShutdown() noexcept
{
    if (std::exchange(g_halvexStartupInitialized, false)) {
        std::exchange(g_pHvRTRx, nullptr)->Release();
        HvSessionRTMgr().ClearRealTimeEntryMap();
        // The news that it hands over, such as the confirmations of writes in flight, are queued before the thread is
        // asked to leave, so it delivers them first.
        HalvexSocketCleanup();
    }
    QZMVHVStopCallbackThread();
}
