#pragma once

#include "halvex/HalvexStack.h"
#include "qz/kel/osdep/AtomicInt.h"

/// Where the stack's threads enter the library. Each call is copied into a message for the callback thread, so the
/// stack never waits for the engine mutex or for a host. News of an unknown subscription is dropped.
///
/// It is born with one reference. If there is no memory to queue a piece of news, that subscription ends in an error.
class CMV_HalvexRealTimeReceiver final : public IHalvexRealTimeReceiver2 {
public:
    HRESULT QueryInterface(const _GUID& iid, void** ppv) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT OnDataChange(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue, std::uint32_t quality,
                         FILETIME time) override;
    HRESULT OnAttributeChange(HalvexCookie cookie, const ITEMDETAILS* pDetails) override;
    HRESULT OnStatusChange(HalvexCookie cookie, ZESTATUS status, HRESULT hr, std::uint32_t detail) override;
    HRESULT OnInSync(HalvexCookie cookie, FILETIME time, HRESULT hr) override;
    HRESULT OnDataChangeEx(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue, std::uint64_t quality,
                           std::uint32_t status, FILETIME time) override;

    virtual ~CMV_HalvexRealTimeReceiver() = default;

private:
    qz::kel::osdep::AtomicInt m_refCount{1};
};
