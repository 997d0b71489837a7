#include "qzcom/qzmv/protocols/pubsub/Receiver.h"

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/protocols/pubsub/CallbackThread.h"
#include "qzcom/qzmv/protocols/pubsub/Managers.h"

namespace {

template <class Message, class... Arguments>
HRESULT Post(HalvexCookie cookie, Arguments... arguments) noexcept
{
    const HRESULT hr = QZGuarded([&] {
        if (CMV_VRProtocol* pHandler = nullptr; HvConfMgr().Lookup(cookie, pHandler))
            QZMVHVThreadAddQueueRequest(std::make_unique<Message>(cookie, arguments...));
        return S_OK;
    });
    if (FAILED(hr))
        QZMVHVThreadReportLostMessage(cookie);
    return hr;
}

} // namespace

HRESULT CMV_HalvexRealTimeReceiver::QueryInterface(const _GUID& iid, void** ppv)
{
    QZ_CHECK(m_refCount > 0);
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (iid != IHalvexRealTimeReceiver2::kIID && iid != IHalvexRealTimeReceiverSync::kIID &&
        iid != IHalvexRealTimeReceiver::kIID && iid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IHalvexRealTimeReceiver2*>(this);
    return S_OK;
}

std::uint32_t CMV_HalvexRealTimeReceiver::AddRef()
{
    return static_cast<std::uint32_t>(m_refCount.increment());
}

std::uint32_t CMV_HalvexRealTimeReceiver::Release()
{
    const std::int32_t left = m_refCount.decrement();
    QZ_CHECK(left >= 0);
    if (left == 0)
        delete this;
    return static_cast<std::uint32_t>(left);
}

HRESULT CMV_HalvexRealTimeReceiver::OnDataChange(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue,
                                                 std::uint32_t quality, FILETIME time)
{
    return OnDataChangeEx(cookie, mask, pValue, quality, 0, time);
}

HRESULT CMV_HalvexRealTimeReceiver::OnAttributeChange(HalvexCookie cookie, const ITEMDETAILS* pDetails)
{
    return Post<OnAttributeChangeMsg>(cookie, pDetails);
}

HRESULT CMV_HalvexRealTimeReceiver::OnStatusChange(HalvexCookie cookie, ZESTATUS status, HRESULT hr,
                                                   std::uint32_t detail)
{
    switch (status) {
    case kItemConnecting:
    case kItemReconnecting:
    case kItemUnreachable:
    case kItemLost:
    case kItemSubscribing:
    case kItemSubscribed:
        return Post<OnStatusChangeMsg>(cookie, status, hr, detail);
    default:
        return S_OK;
    }
}

HRESULT CMV_HalvexRealTimeReceiver::OnInSync(HalvexCookie cookie, FILETIME, HRESULT hr)
{
    return Post<OnInSyncMsg>(cookie, hr);
}

HRESULT CMV_HalvexRealTimeReceiver::OnDataChangeEx(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue,
                                                   std::uint64_t quality, std::uint32_t status, FILETIME time)
{
    return Post<OnDataChangeMsg>(cookie, mask, pValue, quality, status, time);
}
