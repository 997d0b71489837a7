#pragma once

#include "halvex/HalvexStack.h"
#include "halvex/hvstatic/VarData.h"
#include "qzcom/qzmv/threads/RequestQueue.h"

#include <cstdint>
#include <vector>

class CMV_VRProtocol;

/// A piece of the stack's news on its way from the stack's thread to a handler. Process takes the engine mutex, and
/// does nothing if the subscription has ended meanwhile.
class HalvexMessage : public QZMVThreadQueueRequest {
protected:
    explicit HalvexMessage(HalvexCookie cookie) noexcept : m_cookie(cookie) {}

    template <class... Parameters, class... Arguments>
    void CallHandler(void (CMV_VRProtocol::*operation)(Parameters...), Arguments... arguments) const
    {
        CallHandlerOf(m_cookie, operation, arguments...);
    }

    template <class... Parameters, class... Arguments>
    static void CallHandlerOf(HalvexCookie cookie, void (CMV_VRProtocol::*operation)(Parameters...),
                              Arguments... arguments);

private:
    const HalvexCookie m_cookie;
};

class OnDataChangeMsg final : public HalvexMessage {
public:
    /// A change that brings no value may pass null.
    OnDataChangeMsg(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue, std::uint64_t quality,
                    std::uint32_t status, FILETIME time) noexcept;
    void Process() override;

private:
    const std::uint32_t m_mask;
    const VarData m_value;
    const std::uint64_t m_quality;
    const std::uint32_t m_status;
    const FILETIME m_time;
};

class OnStatusChangeMsg final : public HalvexMessage {
public:
    OnStatusChangeMsg(HalvexCookie cookie, ZESTATUS itemStatus, HRESULT hr, std::uint32_t detail) noexcept;
    void Process() override;

private:
    const ZESTATUS m_itemStatus;
    const HRESULT m_hr;
    [[maybe_unused]] const std::uint32_t m_detail;
};

class OnInSyncMsg final : public HalvexMessage {
public:
    OnInSyncMsg(HalvexCookie cookie, HRESULT hr) noexcept;
    void Process() override;

private:
    const HRESULT m_hr;
};

class OnAttributeChangeMsg final : public HalvexMessage {
public:
    OnAttributeChangeMsg(HalvexCookie cookie, const ITEMDETAILS* pDetails) noexcept;
    void Process() override;

private:
    ITEMDETAILS m_details;
};

/// The end of the subscriptions that the stack had when it stopped. It is queued behind all that the stack sent before,
/// so each hears of the end after the news that were on their way to it.
class OnStackStoppedMsg final : public HalvexMessage {
public:
    explicit OnStackStoppedMsg(std::vector<HalvexCookie> cookies) noexcept;
    void Process() override;

private:
    const std::vector<HalvexCookie> m_cookies;
};
