#pragma once

#include "host/HostObject.h"
#include "marvane/AsyncSocket.h"

#include <memory>
#include <mutex>

class CTcpLink;

/// The socket that the host lends. It is a handle on one link at a time; the link outlives it for as long as it has
/// accepted bytes left to send. Any thread may call it, also from inside its events.
class CHostSocket final : public CHostObject<CHostSocket, IQZAsyncSocket> {
public:
    ~CHostSocket();

    HRESULT Connect(IQZAsyncSocketCallback* pCallback, const IQZStr* pLocal, const IQZStr* pRemote,
                    std::int32_t timeout) override;
    HRESULT GetActualSrcAddr(IQZStr* pAddress) override;
    HRESULT GetSrcAddr(IQZStr* pAddress) override;
    HRESULT GetDstAddr(IQZStr* pAddress) override;
    /// E_NOTIMPL: the interface has no way to hand over an accepted connection.
    HRESULT Listen() override;
    HRESULT Disconnect() override;
    HRESULT Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount) override;
    /// The time-out plays no part, since a write never waits.
    HRESULT Write(const void* pData, std::int32_t count, std::int32_t timeout) override;
    /// S_OK while connected, E_GXINPROGRESS while connecting, else kWSANotConnected.
    HRESULT GetStatus() override;

private:
    template <class Action>
    HRESULT WithLink(Action action) noexcept;

    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::shared_ptr<CTcpLink> m_spLink;
};
