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

/// Hands one message to a connection's inner socket.
class WriteQueueRequest final : public MVTPThreadQueueRequest {
public:
    /// Unless bNoProgress, the message is a write, and the writer reports its beginning with the id.
    WriteQueueRequest(CMVTPConnection& connection, MVTPCookie writer, std::unique_ptr<CKRFlex> pPacket,
                      bool bNoProgress, std::uint32_t ackId) noexcept;

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kWriteQueueRequest; }

    // For a write that its writer still knows as replaceable, under the engine mutex.
    std::uint32_t GetAckId() const noexcept { return m_lAckId; }
    void Replace(std::unique_ptr<CKRFlex> pPacket, std::uint32_t ackId) noexcept;

private:
    void Begin();
    HRESULT Write();

    CMVTPConnection& m_connection;
    const MVTPCookie m_writer;
    std::unique_ptr<CKRFlex> m_pPacket;
    const bool m_bNoProgress;
    std::uint32_t m_lAckId;
};

/// Connects a connection's inner socket afresh, making it first if need be. Its reports then carry the cookie.
class CreateSocketRequest final : public MVTPThreadQueueRequest {
public:
    CreateSocketRequest(CMVTPConnection& connection, void* pLinkCookie) noexcept
        : m_connection(connection), m_pLinkCookie(pLinkCookie)
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kCreateSocketRequest; }

private:
    HRESULT Connect();

    CMVTPConnection& m_connection;
    void* const m_pLinkCookie;
};

/// Disconnects a connection's inner socket, which stays for the next link.
class DestroySocketRequest final : public MVTPThreadQueueRequest {
public:
    explicit DestroySocketRequest(CMVTPConnection& connection) noexcept : m_connection(connection) {}

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kDestroySocketRequest; }

private:
    CMVTPConnection& m_connection;
};

/// Brings a newly attached handler up to its link, unless it has left again.
class PrimeNewConnectionRequest final : public MVTPThreadQueueRequest {
public:
    explicit PrimeNewConnectionRequest(MVTPCookie handler) noexcept : m_handler(handler) {}

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kPrimeNewConnectionRequest; }

private:
    const MVTPCookie m_handler;
};

/// Gives a connection a packet as if its inner socket had.
class OnDataUpdatedRequest final : public MVTPThreadQueueRequest {
public:
    OnDataUpdatedRequest(CMVTPConnection& connection, std::unique_ptr<CKRFlex> pValue) noexcept
        : m_connection(connection), m_pValue(std::move(pValue))
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kOnDataUpdatedRequest; }

private:
    CMVTPConnection& m_connection;
    const std::unique_ptr<CKRFlex> m_pValue;
};

/// Gives a connection a state as if its inner socket had.
class OnStatusUpdatedRequest final : public MVTPThreadQueueRequest {
public:
    OnStatusUpdatedRequest(CMVTPConnection& connection, KRMVStatus state, HRESULT hr, CQZStr message) noexcept
        : m_connection(connection), m_lStatus(state), m_lHR(hr), m_strMessage(std::move(message))
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kOnStatusUpdatedRequest; }

private:
    CMVTPConnection& m_connection;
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
