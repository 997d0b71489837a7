#include "qzcom/qzmv/protocols/tcpip/Requests.h"

#include "qzcom/qzmv/protocols/tcpip/TCPIPProtocol.h"

#include <algorithm>

TCPReadFromSocketRequest::TCPReadFromSocketRequest(MVTPCookie handler, std::span<const char> bytes)
    : m_pProtocol(handler), m_pData(std::make_unique_for_overwrite<char[]>(bytes.size())), m_size(bytes.size())
{
    std::copy_n(bytes.data(), m_size, m_pData.get());
}

void TCPReadFromSocketRequest::Process()
{
    if (const CQZComPtr pHandler = CMV_TCPIPProtocol::Find(m_pProtocol)) {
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
        pHandler->ProtocolSetStatus(m_status, m_hr, m_message);
    }
}
