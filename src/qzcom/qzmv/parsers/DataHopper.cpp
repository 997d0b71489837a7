#include "qzcom/qzmv/parsers/DataHopper.h"

#include "common/Bytes.h"
#include "flexdata/FlexPacket.h"
#include "marvane/FlexData.h"
#include "qzcom/qzcore/Trace.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <boost/numeric/conversion/cast.hpp>

namespace {

constexpr std::int32_t kFirstCapacity = 500;
constexpr std::uint64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kEltCountOffset = 6;
constexpr std::int16_t kMaxCommandElts = 4;

} // namespace

CDataHopper::CDataHopper()
{
    Reset();
}

void CDataHopper::Reset()
{
    QZTrace("Resetting DataHopper");
    CByteVector fresh;
    if (FAILED(fresh.SetSize(kFirstCapacity)))
        throw std::bad_alloc();
    m_buffer.Swap(fresh);
    m_readOffset = 0;
    m_writeOffset = 0;
}

HRESULT CDataHopper::AllocForNewData(std::uint32_t count, void** ppRoom)
{
    if (m_readOffset > 0) {
        std::memmove(m_buffer.GetData(), Held().data(), HeldCount());
        m_writeOffset = HeldCount();
        m_readOffset = 0;
    }

    const std::uint64_t needed = std::uint64_t{m_writeOffset} + count;
    if (needed > kMaxCapacity)
        return E_OUTOFMEMORY;
    if (needed > Capacity()) {
        // Growing by half keeps a packet that arrives in many pieces from being moved once for each.
        const std::uint64_t roomy = std::clamp(std::uint64_t{Capacity()} * 3 / 2, needed, kMaxCapacity);
        if (const HRESULT hr = m_buffer.SetSize(boost::numeric_cast<std::int32_t>(roomy)); FAILED(hr))
            return hr;
    }
    *ppRoom = m_buffer.GetData() + m_writeOffset;
    return S_OK;
}

void CDataHopper::CommitNewData(std::uint32_t count)
{
    QZ_CHECK(count <= Capacity() - m_writeOffset);
    m_writeOffset += count;
}

HRESULT CDataHopper::FillFrom(ISequentialStream* pStream, std::uint32_t count, std::uint32_t* pFilled)
{
    *pFilled = 0;
    void* pRoom = nullptr;
    if (const HRESULT hr = AllocForNewData(count, &pRoom); FAILED(hr))
        return hr;
    const HRESULT hr = pStream->Read(pRoom, count, pFilled);
    CommitNewData(*pFilled);
    return hr;
}

void CDataHopper::Consume(std::size_t count)
{
    QZ_CHECK(count <= HeldCount());
    m_readOffset += static_cast<std::uint32_t>(count);
}

HRESULT CDataHopper::Read(void* pv, std::uint32_t cb, std::uint32_t* pcbRead)
{
    *pcbRead = std::min(cb, HeldCount());
    std::copy_n(Held().data(), *pcbRead, static_cast<std::uint8_t*>(pv));
    Consume(*pcbRead);
    return S_OK;
}

HRESULT CDataHopper::Write(const void* pv, std::uint32_t cb, std::uint32_t* pcbWritten)
{
    *pcbWritten = 0;
    void* pRoom = nullptr;
    if (const HRESULT hr = AllocForNewData(cb, &pRoom); FAILED(hr))
        return hr;
    std::copy_n(static_cast<const std::uint8_t*>(pv), cb, static_cast<std::uint8_t*>(pRoom));
    CommitNewData(cb);
    *pcbWritten = cb;
    return S_OK;
}

bool CDataHopper::HasFullFlexPacket() const
{
    const auto held = Held();
    if (held.size() < sizeof(std::int32_t))
        return false;
    const auto length = qz::LoadLE<std::int32_t>(held.data());
    return !FDIsPacketLength(length) || length <= std::ssize(held);
}

bool CDataHopper::HasReasonableMVSCmdFlexPacket() const
{
    const auto held = Held();
    if (held.size() < kEltCountOffset + sizeof(std::int16_t))
        return true;
    return qz::LoadLE<std::uint16_t>(&held[kTypeOffset]) == kFD_Cluster &&
           qz::LoadLE<std::int16_t>(&held[kEltCountOffset]) <= kMaxCommandElts;
}
