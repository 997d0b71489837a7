#include "qzcom/qzmv/protocols/tcpip/Requests.h"

#include "qzcom/qzmv/protocols/tcpip/TCPIPProtocol.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr std::size_t kChunkSize = CMV_TCPIPProtocol::kChunkSize;

/// Just below the size for which the C heap maps memory of its own.
constexpr std::size_t kMaxRequestSize = 12 * kChunkSize;

/// The block of the last full request, for the next. The heap gives so large a block back to the system once it is
/// freed, and a fresh one costs a page fault for each of its pages. A fast stream has at most two full requests at a
/// time: one being read from the socket, the other being parsed. The block that is kept is never freed.
constinit std::atomic<char*> g_spareBlock = nullptr;

std::unique_ptr<char[]> TakeBlock(std::size_t capacity)
{
    if (capacity == kMaxRequestSize) {
        if (char* const pSpare = g_spareBlock.exchange(nullptr, std::memory_order_acquire))
            return std::unique_ptr<char[]>(pSpare);
    }
    return std::make_unique_for_overwrite<char[]>(capacity);
}

void KeepBlock(std::unique_ptr<char[]> pBlock) noexcept
{
    delete[] g_spareBlock.exchange(pBlock.release(), std::memory_order_acq_rel);
}

} // namespace

TCPReadFromSocketRequest::TCPReadFromSocketRequest(MVTPCookie handler, std::span<const char> firstChunk,
                                                   ISequentialStream* pSocket)
    : m_pProtocol(handler), m_size(firstChunk.size()), m_capacity(m_size == kChunkSize ? kMaxRequestSize : m_size)
{
    m_pData = TakeBlock(m_capacity);
    std::copy_n(firstChunk.data(), m_size, m_pData.get());
    for (std::uint32_t count = kChunkSize; count == kChunkSize && m_size < m_capacity; m_size += count)
        pSocket->Read(&m_pData[m_size], kChunkSize, &count);
}

TCPReadFromSocketRequest::~TCPReadFromSocketRequest()
{
    if (m_capacity == kMaxRequestSize)
        KeepBlock(std::move(m_pData));
}

void TCPReadFromSocketRequest::Process()
{
    while (m_chunkEnd < m_size) {
        const CQZComPtr pHandler = CMV_TCPIPProtocol::Find(m_pProtocol);
        if (!pHandler)
            return;
        m_position = std::exchange(m_chunkEnd, std::min(m_chunkEnd + kChunkSize, m_size));
        const CQZAutoLock lock(pHandler->GetSocketLock());
        pHandler->OnReceive2(this);
    }
}

HRESULT TCPReadFromSocketRequest::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    const std::size_t count = std::min<std::size_t>(cb, GetUnread());
    std::copy_n(m_pData.get() + m_position, count, static_cast<char*>(pv));
    m_position += count;
    if (pcbRead)
        *pcbRead = static_cast<std::uint32_t>(count);
    return S_OK;
}

void TCPProtocolSetStatus::Process()
{
    if (const CQZComPtr pHandler = CMV_TCPIPProtocol::Find(m_pProtocol)) {
        const CQZAutoLock lock(pHandler->GetSocketLock());
        if (m_bEndsStream)
            pHandler->OnEndOfStream();
        pHandler->ProtocolSetStatus(m_status, m_hr, m_message);
    }
}
