#include "qzcom/qzmv/protocols/tcpip/Requests.h"

#include "qzcom/qzmv/protocols/tcpip/TCPIPProtocol.h"

#include <algorithm>

void TCPReadFromSocketRequest::Process()
{
    if (const CQZComPtr pHandler = CMV_TCPIPProtocol::Find(m_handler)) {
        const CQZAutoLock lock(pHandler->GetSocketLock());
        pHandler->OnReceive2(this);
    }
}

HRESULT TCPReadFromSocketRequest::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    const std::size_t count = std::min<std::size_t>(cb, GetUnread());
    std::copy_n(m_data.data() + m_position, count, static_cast<char*>(pv));
    m_position += count;
    if (pcbRead)
        *pcbRead = static_cast<std::uint32_t>(count);
    return S_OK;
}

void TCPProtocolSetStatus::Process()
{
    if (const CQZComPtr pHandler = CMV_TCPIPProtocol::Find(m_handler)) {
        const CQZAutoLock lock(pHandler->GetSocketLock());
        pHandler->ProtocolSetStatus(m_status, m_hr, m_message);
    }
}
