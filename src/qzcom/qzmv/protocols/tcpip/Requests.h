#pragma once

#include "marvane/Marvane.h"
#include "marvane/Stream.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The events of a TCP/IP handler's socket. A request does nothing once the connection of its cookie has ended.

/// Received bytes, which the parser reads as a stream, one chunk at a time. The queue owns it, so it counts no
/// references.
class TCPReadFromSocketRequest final : public MVTPThreadQueueRequest, public ISequentialStream {
public:
    /// A chunk that is full is seldom the last, so the request then reads on from the socket. That spares a fast stream
    /// most of its allocations and wake-ups.
    TCPReadFromSocketRequest(MVTPCookie handler, std::span<const char> firstChunk, ISequentialStream* pSocket);
    ~TCPReadFromSocketRequest() override;

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kTCPReadFromSocketRequest; }

    HRESULT QueryInterface(const _GUID&, void**) override { return E_FAIL; }
    std::uint32_t AddRef() override { return 0; }
    std::uint32_t Release() override { return 0; }
    /// The end of a chunk is not the end of the stream: it gives S_OK and no bytes.
    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return E_FAIL; }

    std::size_t GetUnread() const noexcept { return m_chunkEnd - m_position; }

private:
    const MVTPCookie m_pProtocol;
    std::unique_ptr<char[]> m_pData; ///< Every chunk but the last is full.
    std::size_t m_size;
    const std::size_t m_capacity;
    std::size_t m_chunkEnd = 0;
    std::size_t m_position = 0;
};

/// A change of state, which may come with the end of the stream. The message is a constant.
class TCPProtocolSetStatus final : public MVTPThreadQueueRequest {
public:
    TCPProtocolSetStatus(MVTPCookie handler, KRMVStatus status, HRESULT hr, std::string_view message,
                         bool bEndsStream) noexcept
        : m_pProtocol(handler), m_status(status), m_hr(hr), m_message(message), m_bEndsStream(bEndsStream)
    {
    }

    void Process() override;
    MVTPRequestType GetType() const noexcept override { return kTCPProtocolSetStatus; }

private:
    const MVTPCookie m_pProtocol;
    const KRMVStatus m_status;
    const HRESULT m_hr;
    const std::string_view m_message;
    const bool m_bEndsStream; ///< The parser hears of the end first.
};
