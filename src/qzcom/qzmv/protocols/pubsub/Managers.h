#pragma once

#include "halvex/HalvexStack.h"
#include "qz/kel/osdep/AtomicInt.h"
#include "qzcom/qzcore/Mutex.h"
#include "qzcom/qzmv/CookieJar.h"

#include <map>
#include <utility>
#include <vector>

// What all publish-subscribe handlers share. Both managers have locks of their own, taken alone or inside the engine
// mutex.

class CMV_VRProtocol;

/// The handler of each live subscription. A handler leaves in its Disconnect, so one that is looked up under the engine
/// mutex is alive; without that mutex, only the answer whether it is there may be used.
class CHalvexConfManager : private CQZMVCookieJar<HalvexCookie, CMV_VRProtocol*> {
public:
    using CQZMVCookieJar::Add;
    using CQZMVCookieJar::GetCount;
    using CQZMVCookieJar::Lookup;
    /// Whether the subscription was there, cut off or not.
    bool Remove(HalvexCookie cookie);

    /// Sets aside a subscription that has missed a piece of news, so that Lookup no longer finds it. This needs no
    /// memory.
    void CutOff(HalvexCookie cookie);
    /// The handler of a subscription that is cut off and not yet removed, or null.
    CMV_VRProtocol* FindCutOff();

    using Subscriptions = std::vector<std::pair<HalvexCookie, CMV_VRProtocol*>>;
    /// Every subscription, cut off or not. It may throw std::bad_alloc.
    Subscriptions GetAll();
    /// Cuts off every subscription, without memory.
    void CutOffAll();

private:
    // Guarded by m_mtx.
    Map m_cutOff;
};

CHalvexConfManager& HvConfMgr();

/// A session's real-time object, with the number of handlers that use it. The count is of uses: the entry neither
/// deletes itself nor releases the object.
class RealTimeEntry final : public IUnknown {
public:
    explicit RealTimeEntry(IHalvexRealTime* pRealTime = nullptr) noexcept : m_pRealTime(pRealTime) {}
    RealTimeEntry(const RealTimeEntry& other) noexcept : RealTimeEntry(other.m_pRealTime) {}

    /// The slot must be empty.
    HRESULT QueryInterface(const _GUID& iid, void** ppv) override;
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(m_useCount.increment()); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(m_useCount.decrement()); }
    virtual ~RealTimeEntry() = default;

    IHalvexRealTime* GetRealTime() const noexcept { return m_pRealTime; }

private:
    IHalvexRealTime* const m_pRealTime;
    qz::kel::osdep::AtomicInt m_useCount{1};
};

/// Lets the handlers of a session share one real-time object of the stack.
class CSessionRealTimeManager {
public:
    /// Takes one use of the session's object, which is made if need be, and gives the caller a reference of its own.
    /// E_FAIL and null if the stack refuses the session.
    HRESULT InitRealTime(IHalvexSession* const& pSession, IHalvexRealTimeReceiverSync* pReceiver,
                         IHalvexRealTime** ppRealTime);
    /// Gives one use back. The last one releases the object.
    void RemoveRealTimeEntry(IHalvexSession* pSession);
    /// Gives back one use of every object.
    void ClearRealTimeEntryMap();
    bool IsEmpty();

private:
    using Map = std::map<IHalvexSession*, RealTimeEntry>;

    void DropUse(Map::iterator it);

    CQZMutex m_mtx;

    // Guarded by m_mtx. The manager holds one reference to the object of each entry.
    Map m_map;
};

CSessionRealTimeManager& HvSessionRTMgr();
