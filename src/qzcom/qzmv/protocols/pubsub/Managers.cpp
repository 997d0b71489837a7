#include "qzcom/qzmv/protocols/pubsub/Managers.h"

#include "common/NoDestructor.h"
#include "marvane/ComPtr.h"

CHalvexConfManager& HvConfMgr()
{
    static qz::NoDestructor<CHalvexConfManager> g_HvConfMgr;
    return *g_HvConfMgr;
}

CSessionRealTimeManager& HvSessionRTMgr()
{
    static qz::NoDestructor<CSessionRealTimeManager> g_HvSessionRTMgr;
    return *g_HvSessionRTMgr;
}

bool CHalvexConfManager::Remove(HalvexCookie cookie)
{
    const CQZAutoLock lock(m_mtx);
    return m_map.erase(cookie) > 0 || m_cutOff.erase(cookie) > 0;
}

void CHalvexConfManager::CutOff(HalvexCookie cookie)
{
    const CQZAutoLock lock(m_mtx);
    m_cutOff.insert(m_map.extract(cookie));
}

CMV_VRProtocol* CHalvexConfManager::FindCutOff()
{
    const CQZAutoLock lock(m_mtx);
    return m_cutOff.empty() ? nullptr : m_cutOff.begin()->second;
}

CHalvexConfManager::Subscriptions CHalvexConfManager::GetAll()
{
    const CQZAutoLock lock(m_mtx);
    Subscriptions all(m_map.begin(), m_map.end());
    all.insert(all.end(), m_cutOff.begin(), m_cutOff.end());
    return all;
}

void CHalvexConfManager::CutOffAll()
{
    const CQZAutoLock lock(m_mtx);
    m_cutOff.merge(m_map);
}

HRESULT RealTimeEntry::QueryInterface(const _GUID& iid, void** ppv)
{
    if (!ppv || *ppv)
        return E_INVALIDARG;
    if (iid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

HRESULT CSessionRealTimeManager::InitRealTime(IHalvexSession* const& pSession, IHalvexRealTimeReceiverSync* pReceiver,
                                              IHalvexRealTime** ppRealTime)
{
    *ppRealTime = nullptr;
    const CQZAutoLock lock(m_mtx);
    auto it = m_map.find(pSession);
    if (it != m_map.end()) {
        it->second.AddRef();
    } else {
        IHalvexRealTime* pMade = nullptr;
        if (!NewHalvexRealTime(pSession, pReceiver, &pMade))
            return E_FAIL;
        auto pOwned = CQZComPtr<IHalvexRealTime>::Adopt(pMade);
        it = m_map.try_emplace(pSession, pMade).first;
        static_cast<void>(pOwned.Detach());
    }
    QZ_CHECK(it->second.GetRealTime());
    *ppRealTime = CQZComPtr(it->second.GetRealTime()).Detach();
    return S_OK;
}

void CSessionRealTimeManager::RemoveRealTimeEntry(IHalvexSession* pSession)
{
    const CQZAutoLock lock(m_mtx);
    if (const auto it = m_map.find(pSession); it != m_map.end())
        DropUse(it);
}

void CSessionRealTimeManager::ClearRealTimeEntryMap()
{
    const CQZAutoLock lock(m_mtx);
    for (auto it = m_map.begin(); it != m_map.end();)
        DropUse(it++);
}

bool CSessionRealTimeManager::IsEmpty()
{
    const CQZAutoLock lock(m_mtx);
    return m_map.empty();
}

void CSessionRealTimeManager::DropUse(Map::iterator it)
{
    if (it->second.Release() > 0)
        return;
    const auto pRealTime = CQZComPtr<IHalvexRealTime>::Adopt(it->second.GetRealTime());
    m_map.erase(it);
}
