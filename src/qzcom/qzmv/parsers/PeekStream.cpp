#include "qzcom/qzmv/parsers/PeekStream.h"

#include <algorithm>

CQZComClassFactory g_CPeekStreamClassFactory(CQZComCreator<CQZComObject<CPeekStream>>::_CreateInstance,
                                             kClassPeekStream);

ISequentialStream& CPeekStream::Wrapped() const
{
    QZ_CHECK(m_pStream);
    return *m_pStream;
}

HRESULT CPeekStream::Connect(ISequentialStream* pStream)
{
    m_pStream = pStream;
    return S_OK;
}

HRESULT CPeekStream::Peek(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    *pcbRead = 0;
    if (!m_peeked.empty())
        return E_UNEXPECTED;

    const HRESULT hr = Wrapped().Read(m_peekBuffer.data(), std::min(cb, kMaxPeek), pcbRead);
    m_peeked = std::span(m_peekBuffer).first(*pcbRead);
    std::copy(m_peeked.begin(), m_peeked.end(), static_cast<std::uint8_t*>(pv));
    return hr;
}

HRESULT CPeekStream::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    return m_peeked.empty() ? Wrapped().Read(pv, cb, pcbRead) : ReadPeekData(pv, cb, pcbRead);
}

HRESULT CPeekStream::ReadPeekData(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    const std::uint32_t peeked = std::min(cb, static_cast<std::uint32_t>(m_peeked.size()));
    std::uint8_t* pRest = std::copy_n(m_peeked.begin(), peeked, static_cast<std::uint8_t*>(pv));
    m_peeked = m_peeked.subspan(peeked);

    std::uint32_t fresh = 0;
    const HRESULT hr = peeked < cb ? Wrapped().Read(pRest, cb - peeked, &fresh) : S_OK;
    *pcbRead = peeked + fresh;
    return hr;
}

HRESULT CPeekStream::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten)
{
    return Wrapped().Write(pv, cb, pcbWritten);
}
