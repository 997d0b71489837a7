#pragma once

#include "flexdata/KRFlex.h"
#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <memory>

// The work of MVTP connections and handlers. A request takes the engine mutex and the socket lock one after the other,
// never the second inside the first unless they are the same.

class CMVTPConnection;

/// Work on a connection's inner socket.
class InnerSocketRequest : public MVTPThreadQueueRequest {
protected:
    explicit InnerSocketRequest(const CMVTPConnection& connection) noexcept;

    CQZMutex& GetSocketLock() const noexcept { return MVTPGetSocketCookieJarMutex(m_bThreadLocal); }
    /// Null if none has been made. It may be used for as long as the socket lock is held.
    IMarvane* FindSocket() const;

    const CQZStr& m_strURL; ///< The connection's own, which outlasts every request.
    const bool m_bThreadLocal;
};

/// Hands one message to a connection's inner socket.
class WriteQueueRequest final : public InnerSocketRequest {
public:
    /// Unless bNoProgress, the message is a write, and the writer reports its beginning with the id. The serial is the
    /// writer's count of its writes.
    WriteQueueRequest(CMVTPConnection& connection, MVTPCookie writer, std::unique_ptr<CKRFlex> pPacket,
                      bool bNoProgress, std::uint32_t ackId, std::uint32_t serial) noexcept;

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kWriteQueueRequest; }

    // For a write that its writer still knows as replaceable, under the engine mutex.
    std::uint32_t GetAckId() const noexcept { return m_lAckId; }
    void Replace(std::unique_ptr<CKRFlex> pPacket, std::uint32_t ackId, std::uint32_t serial) noexcept;

private:
    void Begin();
    HRESULT Write();
    /// Tells the writer how the write went.
    void End(HRESULT hr);

    const MVTPCookie m_pWriter;
    std::unique_ptr<CKRFlex> m_pPacket;
    const bool m_bNoProgress;
    std::uint32_t m_lAckId;
    std::uint32_t m_lSerial;
};

/// Connects a connection's inner socket afresh, making it first if need be. Its reports then carry the cookie.
class CreateSocketRequest final : public InnerSocketRequest {
public:
    CreateSocketRequest(CMVTPConnection& connection, void* pLinkCookie) noexcept
        : InnerSocketRequest(connection), m_pConnection(&connection), m_pLinkCookie(pLinkCookie)
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kCreateSocketRequest; }

private:
    HRESULT Connect();

    CMVTPConnection* const m_pConnection;
    void* const m_pLinkCookie;
};

/// Disconnects a connection's inner socket, which stays for the next link.
class DestroySocketRequest final : public InnerSocketRequest {
public:
    explicit DestroySocketRequest(CMVTPConnection& connection) noexcept : InnerSocketRequest(connection) {}

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kDestroySocketRequest; }
};

/// Brings a newly attached handler up to its link, unless it has left again.
class PrimeNewConnectionRequest final : public MVTPThreadQueueRequest {
public:
    explicit PrimeNewConnectionRequest(MVTPCookie handler) noexcept : m_pProtocol(handler) {}

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kPrimeNewConnectionRequest; }

private:
    const MVTPCookie m_pProtocol;
};

/// Gives a connection a packet as if its inner socket had.
class OnDataUpdatedRequest final : public MVTPThreadQueueRequest {
public:
    OnDataUpdatedRequest(CMVTPConnection& connection, std::unique_ptr<CKRFlex> pValue) noexcept
        : m_pConnection(&connection), m_pValue(std::move(pValue))
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kOnDataUpdatedRequest; }

private:
    CMVTPConnection* const m_pConnection;
    const std::unique_ptr<CKRFlex> m_pValue;
};

/// Gives a connection a state as if its inner socket had.
class OnStatusUpdatedRequest final : public MVTPThreadQueueRequest {
public:
    OnStatusUpdatedRequest(CMVTPConnection& connection, KRMVStatus state, HRESULT hr, CQZStr message) noexcept
        : m_pConnection(&connection), m_lStatus(state), m_lHR(hr), m_strMessage(std::move(message))
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kOnStatusUpdatedRequest; }

private:
    CMVTPConnection* const m_pConnection;
    const KRMVStatus m_lStatus;
    const HRESULT m_lHR;
    const CQZStr m_strMessage;
};

/// Gives the host a turn on the worker.
class CheckOccurrencesRequest final : public MVTPThreadQueueRequest {
public:
    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kCheckOccurrencesRequest; }
};
