/*
 * Connects the library's subscriptions and writes to the item table. NewHalvexRealTime obtains a
 * CRealTime from the session, SubscribeItem makes a CSubscribedItem from it, and that object's
 * lifetime is the subscription. Writes change the table at once, while the receivers hear of them
 * later through the queued notices.
 */
#include "halvex/hvrealt/RealTime.h"

#include "halvex/hvrealt/RealTimeSource.h"
#include "qzcom/qzcore/Guarded.h"

#include <chrono>
#include <string_view>

namespace {

class CSubscribedItem final : public CHostObject<CSubscribedItem, IHalvexItem> {
public:
    // The table pointer must be initialized before the subscription, which uses it, so the order
    // of the two members matters. If Subscribe throws, the destructor does not run and nothing is
    // unsubscribed.
    CSubscribedItem(std::shared_ptr<CItemTable> pItems, const std::wstring& path, CItemTable::Subscriber subscriber)
        : m_pItems(std::move(pItems)), m_subscription(m_pItems->Subscribe(path, std::move(subscriber)))
    {
    }

    ~CSubscribedItem() { m_pItems->Unsubscribe(m_subscription); }

    HRESULT WriteValue(const VarData* pValue) override
    {
        return pValue ? QZGuarded([&] { return m_pItems->Write(m_subscription, *pValue, CurrentHVTIME()); })
                      : E_INVALIDARG;
    }

    /// Nothing is held back or buffered here, so there is nothing to adjust.
    HRESULT SetAttributes(SubscriptionAttributes*) override { return S_OK; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    HRESULT GetDetails(ITEMDETAILS* pDetails) override
    {
        if (!pDetails)
            return E_INVALIDARG;
        const auto definition = m_pItems->GetDefinition(m_subscription);
        // The item may be undefined while the subscription lives on. The zero mask then says that
        // no other field has been filled in.
        if (!definition) {
            pDetails->detailsMask = 0;
            return S_FALSE;
        }
        pDetails->detailsMask = ITEMDETAILS::kDetailNativeKind | ITEMDETAILS::kDetailAccessRights;
        pDetails->nativeKind = definition->nativeKind;
        pDetails->accessRights = definition->rights;
        return S_OK;
    }

private:
    const std::shared_ptr<CItemTable> m_pItems;
    const CItemTable::Subscription m_subscription;
};

} // namespace

HVTIME CurrentHVTIME() noexcept
{
    using namespace std::chrono;
    using Ticks = duration<HVTIME, std::ratio<1, 10'000'000>>;
    // FILETIME counts from 1601, system_clock from 1970. The start of 1970 lies 134,774 days after
    // this epoch and so gives 116,444,736,000,000,000 ticks.
    constexpr sys_days kEpoch = 1601y / January / 1;
    return (time_point_cast<Ticks>(system_clock::now()) - kEpoch).count();
}

bool NamesAnItem(std::wstring_view path) noexcept
{
    const std::size_t hostEnd = path.find(L'\\', 2);
    return path.starts_with(L"\\\\") && hostEnd != path.npos && hostEnd + 1 < path.size();
}

HRESULT CRealTime::SubscribeItem(const wchar_t* pszPath, HalvexCookie cookie, SubscriptionAttributes* pAttributes,
                                 IHalvexItem** ppItem)
{
    if (!pszPath || !pAttributes || !ppItem)
        return E_INVALIDARG;
    *ppItem = nullptr;
    if (!NamesAnItem(pszPath))
        return kHalvexErrBadItemPath;
    // Opened before subscribing, because Subscribe already queues the first status and possibly
    // data.
    if (const HRESULT hr = HalvexSocketOpen(); FAILED(hr))
        return hr;
    return QZGuarded([&] {
        *ppItem = new CSubscribedItem(m_pItems, pszPath, {m_pReceiver, cookie, pAttributes->flags});
        return S_OK;
    });
}

HRESULT CRealTime::EndFlushedWrite()
{
    // The writes themselves are already in the table, so all that is left is to wait for their
    // notices.
    HalvexSocketFlush();
    return S_OK;
}

bool NewHalvexRealTime(IHalvexSession* pSession, IHalvexRealTimeReceiverSync* pReceiver, IHalvexRealTime** ppRealTime)
{
    const auto pSource = CQZComPtr(pSession).As<IHalvexRealTimeSource>();
    const auto pFullReceiver = CQZComPtr(pReceiver).As<IHalvexRealTimeReceiver2>();
    // The pointer is left untouched unless both interfaces were found, since NewRealTime is called
    // last.
    return pSource && pFullReceiver && ppRealTime && SUCCEEDED(pSource->NewRealTime(pFullReceiver.Get(), ppRealTime));
}
