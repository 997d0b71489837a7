#include "qzcom/qzmv/protocols/pubsub/HalvexClient.h"

#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/Receiver.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

constinit bool g_defaultCallbackThread = false;

namespace {

// Guarded by g_qzmvMutex. The receiver's reference is held by hand, since it must outlast the process's exit.
constinit bool g_halvexStartupInitialized = false;
constinit CMV_HalvexRealTimeReceiver* g_pHvRTRx = nullptr;

/// Lets every handler go of the stack, and gives the message that ends their connections once the news that the stack
/// has sent before have reached them; null if there are none. Without the memory for that message, each subscription is
/// cut off instead, and ends as one that missed a piece of news.
std::unique_ptr<HalvexMessage> LetSubscriptionsGo() noexcept
{
    try {
        const CHalvexConfManager::Subscriptions subscriptions = HvConfMgr().GetAll();
        if (subscriptions.empty())
            return nullptr;
        std::vector<HalvexCookie> cookies;
        cookies.reserve(subscriptions.size());
        for (const auto& [cookie, pHandler] : subscriptions)
            cookies.push_back(cookie);
        auto pEnd = std::make_unique<OnStackStoppedMsg>(std::move(cookies));
        // Under the engine mutex no handler can leave meanwhile.
        for (const auto& [cookie, pHandler] : subscriptions)
            pHandler->LetGoOfStack();
        return pEnd;
    } catch (const std::bad_alloc&) {
        HvConfMgr().CutOffAll();
        return nullptr;
    }
}

} // namespace

IHalvexRealTimeReceiverSync* HalvexReceiver() noexcept
{
    return g_pHvRTRx;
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
        std::unique_ptr<HalvexMessage> pEnd = LetSubscriptionsGo();
        std::exchange(g_pHvRTRx, nullptr)->Release();
        HvSessionRTMgr().ClearRealTimeEntryMap();
        // The news that it hands over, such as the confirmations of writes in flight, are queued before the thread is
        // asked to leave, so it delivers them first, and the end of the connections after them.
        HalvexSocketCleanup();
        if (pEnd)
            QZMVHVThreadAddQueueRequest(std::move(pEnd));
    }
    QZMVHVStopCallbackThread();
}
