/*
 * Adapts the library's socket interface to a CTcpLink, which does the actual work. Connect creates
 * the link, Disconnect takes it away, and the calls in between reach it through WithLink, which
 * reports kWSANotConnected when there is none.
 */
#include "host/HostSocket.h"

#include "host/Errors.h"
#include "host/TcpLink.h"
#include "marvane/BundledHost.h"

namespace {

std::string_view ViewOrEmpty(const IQZStr* pText)
{
    return pText ? CHostStr::View(*pText) : std::string_view();
}

// The size is set first, since that provides the room to write into; if it fails, nothing is
// copied.
HRESULT Fill(IQZStr* pTarget, std::string_view text)
{
    if (!pTarget)
        return E_INVALIDARG;
    const HRESULT hr = pTarget->SetSize(static_cast<std::int32_t>(text.size()), true);
    if (SUCCEEDED(hr))
        text.copy(pTarget->GetWritePtr(), text.size());
    return hr;
}

} // namespace

CHostSocket::~CHostSocket()
{
    Disconnect();
}

template <class Action>
HRESULT CHostSocket::WithLink(Action action) noexcept
{
    // The lock covers only the copying of the pointer. The copy keeps the link alive during the
    // action even if another thread disconnects, and the action runs without holding up other
    // calls.
    std::unique_lock lock(m_mutex);
    const std::shared_ptr spLink = m_spLink;
    lock.unlock();
    return spLink ? CatchAsResult([&] { return action(*spLink); }) : kWSANotConnected;
}

HRESULT CHostSocket::Connect(IQZAsyncSocketCallback* pCallback, const IQZStr* pLocal, const IQZStr* pRemote,
                             std::int32_t timeout)
{
    return CatchAsResult([&] {
        // Held throughout, so that a call from inside the first event already finds the link.
        const std::lock_guard lock(m_mutex);
        if (m_spLink)
            return kWSAAlreadyConnected;
        auto spLink = std::make_shared<CTcpLink>(ViewOrEmpty(pLocal), ViewOrEmpty(pRemote));
        spLink->Open(pCallback, timeout);
        // Stored only once Open has returned, so a throw leaves the socket unconnected and Connect
        // can be tried again.
        m_spLink = std::move(spLink);
        return E_GXINPROGRESS;
    });
}

HRESULT CHostSocket::Disconnect()
{
    std::unique_lock lock(m_mutex);
    // Moving empties the member, so a second call finds nothing to leave. Leave runs outside the
    // lock, on a link that new calls can no longer reach.
    const std::shared_ptr spLink = std::move(m_spLink);
    lock.unlock();
    if (spLink)
        spLink->Leave();
    return S_OK;
}

HRESULT CHostSocket::GetActualSrcAddr(IQZStr* pAddress)
{
    return WithLink([&](CTcpLink& link) { return Fill(pAddress, link.BoundAddress()); });
}

HRESULT CHostSocket::GetSrcAddr(IQZStr* pAddress)
{
    return WithLink([&](CTcpLink& link) { return Fill(pAddress, link.LocalAddress()); });
}

HRESULT CHostSocket::GetDstAddr(IQZStr* pAddress)
{
    return WithLink([&](CTcpLink& link) { return Fill(pAddress, link.RemoteAddress()); });
}

HRESULT CHostSocket::Listen()
{
    return E_NOTIMPL;
}

HRESULT CHostSocket::Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount)
{
    if (!pBuffer || capacity < 0 || !pCount)
        return E_INVALIDARG;
    *pCount = 0;
    const std::span buffer(static_cast<char*>(pBuffer), static_cast<std::size_t>(capacity));
    return WithLink([&](CTcpLink& link) { return link.Read(buffer, *pCount); });
}

HRESULT CHostSocket::Write(const void* pData, std::int32_t count, std::int32_t)
{
    // A null pointer is accepted for an empty write. The last parameter is ignored.
    if (count < 0 || (!pData && count > 0))
        return E_INVALIDARG;
    const std::string_view bytes(static_cast<const char*>(pData), static_cast<std::size_t>(count));
    return WithLink([&](CTcpLink& link) { return link.Write(bytes); });
}

HRESULT CHostSocket::GetStatus()
{
    return WithLink([](CTcpLink& link) { return link.Status(); });
}
