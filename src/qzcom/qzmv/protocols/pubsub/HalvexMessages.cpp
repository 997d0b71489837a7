#include "qzcom/qzmv/protocols/pubsub/HalvexMessages.h"

#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"
#include "qzcom/qzmv/protocols/pubsub/VRProtocol.h"

#include <utility>

template <class... Parameters, class... Arguments>
void HalvexMessage::CallHandlerOf(HalvexCookie cookie, void (CMV_VRProtocol::*operation)(Parameters...),
                                  Arguments... arguments)
{
    const CQZAutoLock lock(g_qzmvMutex);
    CMV_VRProtocol* pHandler = nullptr;
    if (!HvConfMgr().Lookup(cookie, pHandler))
        return;
    // The host may release the socket from inside its callback.
    const CQZComPtr<IMarvaneProtocol> pKeepAlive(pHandler);
    (pHandler->*operation)(arguments...);
}

OnDataChangeMsg::OnDataChangeMsg(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue, std::uint64_t quality,
                                 std::uint32_t status, FILETIME time) noexcept
    : HalvexMessage(cookie), m_mask(mask), m_value(pValue ? *pValue : VarData()), m_quality(quality), m_status(status),
      m_time(time)
{
}

void OnDataChangeMsg::Process()
{
    CallHandler(&CMV_VRProtocol::OnDataUpdate, m_mask, &m_value, m_quality, m_status, m_time);
}

OnStatusChangeMsg::OnStatusChangeMsg(HalvexCookie cookie, ZESTATUS itemStatus, HRESULT hr,
                                     std::uint32_t detail) noexcept
    : HalvexMessage(cookie), m_itemStatus(itemStatus), m_hr(hr), m_detail(detail)
{
}

void OnStatusChangeMsg::Process()
{
    CallHandler(&CMV_VRProtocol::OnStatusUpdate, m_itemStatus, m_hr);
}

OnInSyncMsg::OnInSyncMsg(HalvexCookie cookie, HRESULT hr) noexcept : HalvexMessage(cookie), m_hr(hr) {}

void OnInSyncMsg::Process()
{
    CallHandler(&CMV_VRProtocol::OnInSyncUpdate, m_hr);
}

OnAttributeChangeMsg::OnAttributeChangeMsg(HalvexCookie cookie, const ITEMDETAILS* pDetails) noexcept
    : HalvexMessage(cookie), m_details(pDetails ? *pDetails : ITEMDETAILS())
{
    m_details.pStackData1 = nullptr;
    m_details.pStackData2 = nullptr;
}

void OnAttributeChangeMsg::Process()
{
    CallHandler(&CMV_VRProtocol::OnAttributeUpdate, &m_details);
}

/// It stands for no subscription of its own.
OnStackStoppedMsg::OnStackStoppedMsg(std::vector<HalvexCookie> cookies) noexcept
    : HalvexMessage(0), m_cookies(std::move(cookies))
{
}

void OnStackStoppedMsg::Process()
{
    for (const HalvexCookie cookie : m_cookies)
        CallHandlerOf(cookie, &CMV_VRProtocol::OnStackStopped);
}
