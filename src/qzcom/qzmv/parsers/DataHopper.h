#pragma once

#include "marvane/Stream.h"
#include "qzcom/qzcore/ByteVector.h"
#include "qzcom/qzcore/qzcomimpl.h"

#include <cstdint>
#include <span>

/// A queue of bytes that grows as it must, up to the size of the largest packet. For one thread at a time.
class CDataHopper : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public ISequentialStream {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CDataHopper, ISequentialStream>(); }

    CDataHopper();

    /// Gives what is held, which may be nothing.
    HRESULT Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten) override;
    virtual ~CDataHopper() = default;

    /// Gives room for this many more bytes, of which CommitNewData then takes in those that were written.
    /// E_OUTOFMEMORY changes nothing.
    HRESULT AllocForNewData(std::uint32_t count, void** ppRoom);
    void CommitNewData(std::uint32_t count);
    /// Takes in one read of up to this many bytes, also when it fails, and gives its result.
    HRESULT FillFrom(ISequentialStream* pStream, std::uint32_t count, std::uint32_t* pFilled);

    /// What is held, oldest first. The bytes stay where they are until room is next asked for.
    std::span<const std::uint8_t> Held() const { return {m_buffer.GetData() + m_readOffset, HeldCount()}; }
    void Consume(std::size_t count);
    /// Empties the queue and gives back what it has grown by.
    void Reset();

    /// Whether the bytes that the leading length asks for are there. A length that no packet can have (odd, too short
    /// or negative) asks for none beyond itself: waiting for it would hold up the packets behind it.
    bool HasFullFlexPacket() const;
    /// False once the leading bytes show that they are not a cluster small enough to be a server's command.
    bool HasReasonableMVSCmdFlexPacket() const;
    bool HasPartialPacket() const { return HeldCount() > 0; }

private:
    std::uint32_t HeldCount() const { return m_writeOffset - m_readOffset; }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(m_buffer.GetSize()); }

    CByteVector m_buffer;
    std::uint32_t m_readOffset = 0;
    std::uint32_t m_writeOffset = 0;
};
