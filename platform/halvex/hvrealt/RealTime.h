#pragma once

#include "halvex/hvrealt/ItemTable.h"
#include "host/HostObject.h"

#include <memory>
#include <string_view>

/// The present moment as a time stamp.
HVTIME CurrentHVTIME() noexcept;

/// Whether the path has the form \\host\item.
bool NamesAnItem(std::wstring_view path) noexcept;

/// The library's side of a session, for any thread. It and its subscriptions keep the items alive.
class CRealTime final : public CHostObject<CRealTime, IHalvexRealTime> {
public:
    CRealTime(std::shared_ptr<CItemTable> pItems, IHalvexRealTimeReceiver2* pReceiver) noexcept
        : m_pItems(std::move(pItems)), m_pReceiver(pReceiver)
    {
    }

    HRESULT SubscribeItem(const wchar_t* pszPath, HalvexCookie cookie, SubscriptionAttributes* pAttributes,
                          IHalvexItem** ppItem) override;
    HRESULT BeginFlushedWrite() override { return S_OK; }
    HRESULT EndFlushedWrite() override;

private:
    const std::shared_ptr<CItemTable> m_pItems;
    const CQZComPtr<IHalvexRealTimeReceiver2> m_pReceiver;
};
