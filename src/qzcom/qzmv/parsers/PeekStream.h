#pragma once

#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"

#include <array>
#include <cstdint>
#include <span>

/// Wraps a stream so that its next bytes can be looked at and still be read. For one thread at a time.
class CPeekStream : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IPeekSequentialStream {
public:
    static constexpr std::uint32_t kMaxPeek = 200;

    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CPeekStream, ISequentialStream, IPeekSequentialStream>();
    }

    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override;
    HRESULT Connect(ISequentialStream* pStream) override;
    /// One read of at most kMaxPeek bytes. E_UNEXPECTED while those of the last one have not all been read.
    HRESULT Peek(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    virtual ~CPeekStream() = default;

    /// Gives the bytes that were looked at, and then fresh ones if more are asked for.
    virtual HRESULT ReadPeekData(void* pv, std::uint32_t cb, std::uint32_t* pcbRead);

private:
    ISequentialStream& Wrapped() const;

    std::array<std::uint8_t, kMaxPeek> m_peekBuffer{};
    std::span<const std::uint8_t> m_peeked; ///< What is left to hand out of m_peekBuffer.
    CQZComPtr<ISequentialStream> m_pStream;
};
