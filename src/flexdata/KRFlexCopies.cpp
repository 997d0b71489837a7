// A flex value as a whole packet: copies, streams and the blob facet.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"

#include <algorithm>
#include <new>

namespace {

using Bytes = CKRFlex::Bytes;

HRESULT ReadExactly(ISequentialStream& stream, void* pTarget, std::int32_t size)
{
    const auto wanted = static_cast<std::uint32_t>(size);
    std::uint32_t got = 0;
    const HRESULT hr = stream.Read(pTarget, wanted, &got);
    // A stream may report success and deliver less: 2 of 4 bytes with S_OK becomes E_FAIL. With
    // the full count, the stream's own code is passed on.
    return SUCCEEDED(hr) && got != wanted ? E_FAIL : hr;
}

/// Hands the function a value that is a whole packet, as an element is not.
template <class Use>
HRESULT WithWholePacket(const CKRFlex& value, Use use)
{
    if (!value.GetPacketBytes().empty())
        return use(value);
    // The copy puts type and data together and lives only for this call, so the function must not
    // keep pointers into it. An inactive value fails here.
    CKRFlex whole;
    const HRESULT hr = whole.SetFlexData(&value);
    return FAILED(hr) ? hr : use(whole);
}

} // namespace

const unsigned char* CKRFlex::GetReadPtr() const
{
    // An owner's buffer is returned even while the value is inactive. A view falls back on its
    // packet, and an element, having no whole packet, gives null. GetSize has to choose in the
    // same way.
    return m_buffer.GetData() ? m_buffer.GetData() : GetPacketBytes().data();
}

std::int32_t CKRFlex::GetSize() const
{
    return m_buffer.GetData() ? m_buffer.GetSize() : static_cast<std::int32_t>(GetPacketBytes().size());
}

IQZBlob* CKRFlex::GetIQZBlobInterface() noexcept
{
    QZ_CHECK(GetReadPtr());
    return this;
}

// For an element this is the descriptor's packet alone, without the data; GetPacketBytes returns
// nothing in that case.
PFLEXDATA_t* CKRFlex::GetPacket(std::uint32_t* pLength) const noexcept
{
    *pLength = m_pPkt ? static_cast<std::uint32_t>(FDGetLength(m_pPkt)) : 0;
    return m_pPkt;
}

Bytes CKRFlex::GetPacketBytes() const noexcept
{
    return m_bActive && !m_bExternalData ? Bytes(m_pPkt, m_pData + m_nDataSize) : Bytes();
}

unsigned char* CKRFlex::GetWritePtr()
{
    // A shared buffer is copied first, so that writing does not reach the other values that use
    // it.
    return SUCCEEDED(MakeOwn()) ? m_buffer.GetData() : nullptr;
}

// Builds a packet of its own from a descriptor and data that may lie apart, as an element's do.
// The data are padded. A view becomes an owner by this and no longer shows its parent.
HRESULT CKRFlex::TakeCopy(Bytes descriptor, Bytes data) noexcept
{
    // The sum is made in 64 bits, so it cannot overflow before it is compared.
    const std::int64_t length = kFDLengthSize + std::ssize(descriptor) + FDPadded(std::ssize(data));
    if (length > kFDMaxSize)
        return E_OUTOFMEMORY;
    const auto size = static_cast<std::int32_t>(length);

    if (m_buffer.IsShared() || size > m_buffer.GetCapacity()) {
        // The parts may lie in the present block, which has to stay until they are copied.
        CByteVector fresh;
        if (FAILED(fresh.Renew(size)))
            return E_OUTOFMEMORY;
        CPacketCursor(fresh.GetData()).PutPacket(descriptor, data);
        Deactivate();
        m_buffer.Swap(fresh);
    } else {
        // Parts that lie in this buffer survive: it does not grow for them, and each of them moves only toward its
        // start.
        m_buffer.SetSize(size);
        Deactivate();
        CPacketCursor(m_buffer.GetData()).PutPacket(descriptor, data);
    }
    _FixCacheAndActivate();
    return S_OK;
}

bool CKRFlex::IsShareable() const noexcept
{
    // A packet of 4095 bytes is copied, one of 4096 can be shared.
    constexpr std::int32_t kShareMin = 4096;
    // Only an owner has a buffer. The chain is not looked at, since other threads may be making views meanwhile.
    return m_bActive && !m_bSizesDirty && m_pPkt == m_buffer.GetData() && m_buffer.GetSize() >= kShareMin;
}

// Both values now use one block. A later change goes through MakeOwn, which separates them.
void CKRFlex::Share(const CKRFlex& source) noexcept
{
    Deactivate();
    m_buffer.Share(source.m_buffer);
    _FixCacheAndActivate();
}

// Prepares a buffer for a packet that arrives in pieces; GrowReceivedPacket extends it and
// TakeReceivedPacket accepts it. A shared buffer is dropped, since the incoming bytes would
// overwrite what others see.
std::span<std::uint8_t> CKRFlex::ReceivePacket(std::int32_t length, std::int32_t room) noexcept
{
    Deactivate();
    if (m_buffer.IsShared())
        m_buffer.FreeBuffer();
    // The announced length does not decide the allocation alone. With a length of 10000, a room of
    // 4096 and a capacity of 6000, the first span has 6000 bytes.
    return GrowReceivedPacket(std::min(length, std::max(room, m_buffer.GetCapacity())));
}

std::span<std::uint8_t> CKRFlex::GrowReceivedPacket(std::int32_t room) noexcept
{
    // An empty span reports failure: the value is active, the room cannot hold even a length, or
    // memory is short.
    if (m_bActive || room < kFDLengthSize || FAILED(m_buffer.SetSize(room)))
        return {};
    return {m_buffer.GetData(), static_cast<std::size_t>(room)};
}

HRESULT CKRFlex::TakeReceivedPacket() noexcept
{
    if (m_bActive || !m_buffer.GetData())
        return E_FAIL;
    // The packet is checked as a whole before any pointer into it is set up, because ShowPacket
    // follows the lengths it contains.
    if (FDIsSound({m_buffer.GetData(), static_cast<std::size_t>(m_buffer.GetSize())})) {
        _FixCacheAndActivate();
        return S_OK;
    }
    InitValueAndAttributes();
    return E_FAIL;
}

HRESULT CKRFlex::TakeCopy(const CKRFlex& source) noexcept
{
    return source.m_bActive ? TakeCopy(source.GetDescriptor(), source.GetDataBytes()) : E_FAIL;
}

HRESULT CKRFlex::SetPacket(Bytes packet)
{
    // A rejected packet leaves the present value unchanged.
    if (!FDIsSound(packet))
        return E_FAIL;
    // A whole packet's data follow its descriptor, so the two move as one.
    return TakeCopy(packet.subspan(kFDLengthSize), {});
}

HRESULT CKRFlex::SetFlexData(const IFlexData* pSource)
{
    if (const CKRFlex* pOwn = FromInterface(pSource)) {
        // Share deactivates its target before it reads the source, so a value must not share with
        // itself. Views and small packets are copied.
        if (!pOwn->IsShareable() || pOwn == this)
            return TakeCopy(*pOwn);
        Share(*pOwn);
        return S_OK;
    }
    if (!pSource)
        return E_INVALIDARG;

    // The source may be a wrapper around this very value, so that has to stay until the bytes are here.
    CKRFlex received;
    const HRESULT hr = pSource->GetFlexDataStr(&received);
    if (FAILED(hr)) {
        Deactivate();
        return hr;
    }
    // The bytes come from another implementation and are checked before they replace anything. An
    // unsound packet leaves this value as it was, whereas a failed call above deactivates it.
    if (!FDIsSound({received.GetReadPtr(), static_cast<std::size_t>(received.GetSize())}))
        return E_FAIL;
    Deactivate();
    m_buffer.Swap(received.m_buffer);
    _FixCacheAndActivate();
    return hr;
}

HRESULT CKRFlex::GetFlexData(IFlexData* pTarget) const
{
    // Another CKRFlex takes the parts directly. Other targets read this value as a blob, which has
    // to be one whole packet.
    if (CKRFlex* pOwn = FromInterface(pTarget))
        return pOwn->TakeCopy(*this);
    if (!pTarget)
        return E_INVALIDARG;
    return WithWholePacket(*this, [&](const CKRFlex& whole) { return pTarget->SetFlexDataStr(&whole); });
}

HRESULT CKRFlex::SetFlexDataStr(const IQZBlob* pPacket)
{
    // An inactive CKRFlex may still hold bytes in its buffer, so it is read below like any other
    // blob.
    if (const CKRFlex* pOwn = FromInterface(pPacket); pOwn && pOwn->m_bActive)
        return TakeCopy(*pOwn);
    const auto packet = ReadBuffer(pPacket);
    return packet ? SetPacket(*packet) : E_INVALIDARG;
}

HRESULT CKRFlex::GetFlexDataStr(IQZBlob* pPacket) const
{
    if (!m_bActive)
        return E_FAIL;
    // Writing the two parts side by side turns even an element into a complete packet.
    return FillBuffer(pPacket, static_cast<std::size_t>(GetWholeLength()),
                      [&](std::uint8_t* p) { CPacketCursor(p).PutPacket(GetDescriptor(), GetDataBytes()); });
}

HRESULT CKRFlex::CreateCopy(IFlexData** ppCopy) const
{
    auto* pCopy = new (std::nothrow) CKRFlex;
    *ppCopy = pCopy;
    if (!pCopy)
        return E_OUTOFMEMORY;
    // A value of type kFD_Flex has another packet as its data. The copy is made from that inner
    // packet, so it comes out one layer thinner.
    return GetTopType() == kFD_Flex ? pCopy->Init(m_pData, nullptr) : pCopy->TakeCopy(*this);
}

HRESULT CKRFlex::Init(const CKRFlex* pSource)
{
    // Type and data are passed separately because an element's data do not follow its packet.
    return pSource && pSource->m_bActive ? Init(pSource->m_pPkt, pSource->m_pData) : E_FAIL;
}

// Replaces attributes, type and data together. A null pData means that the data follow the
// descriptor. An active value is rewritten within its buffer, so a view changes its part of the
// parent instead of being detached, as TakeCopy would do.
HRESULT CKRFlex::Init(const PFLEXDATA_t* pPacket, const void* pData)
{
    if (m_bExternalData)
        return DISP_E_TYPEMISMATCH;
    const Bytes descriptor(FDGetFTS(pPacket), FDGetDataPtr(pPacket));
    const auto* pFirst = pData ? static_cast<const std::uint8_t*>(pData) : FDGetDataPtr(pPacket);
    const std::int32_t dataSize = FDGetDataSize(pPacket, pFirst);
    const std::int64_t newSize = std::ssize(descriptor) + FDPadded(std::int64_t{dataSize});
    // A negative data size is refused here, before it can form a range.
    if (dataSize < 0 || newSize > kFDMaxSize)
        return E_OUTOFMEMORY;
    const Bytes data(pFirst, pFirst + dataSize);
    if (!FTSFitsAtLevel(descriptor, data, m_nLevel))
        return E_FAIL;
    if (!m_bActive)
        return TakeCopy(descriptor, data);
    // The resize would move or overwrite a source in this same buffer. The copy has its own, so
    // the second call passes this test.
    if (Holds(pPacket) || Holds(pFirst)) {
        CKRFlex copy;
        const HRESULT hr = copy.TakeCopy(descriptor, data);
        return FAILED(hr) ? hr : Init(&copy);
    }

    // Both sizes leave out the packet's length, which stays in place and is written again by
    // PutPacket.
    if (!AdjustBlock(FDGetFTS(m_pPkt), FDGetLength(m_pPkt) - kFDLengthSize, static_cast<std::int32_t>(newSize)))
        return E_OUTOFMEMORY;
    CPacketCursor(m_pPkt).PutPacket(descriptor, data);
    Commit();
    return S_OK;
}

HRESULT CKRFlex::Write(ISequentialStream* pStream) const
{
    if (!pStream)
        return E_INVALIDARG;
    return WithWholePacket(*this, [&](const CKRFlex& whole) {
        std::uint32_t length = 0;
        const PFLEXDATA_t* pPacket = whole.GetPacket(&length);
        std::uint32_t taken = 0;
        const HRESULT hr = pStream->Write(pPacket, length, &taken);
        // A stream that takes only part of the packet counts as failed, even when it reports
        // success.
        return SUCCEEDED(hr) && taken < length ? E_FAIL : hr;
    });
}

// Needs an inactive value, as _InitBlock refuses an active one. The length comes first and sets
// the allocation; for a length of 20, 4 bytes are read and then the other 16. The contents are
// checked last, and activation is left to Read.
HRESULT CKRFlex::ReadPacket(ISequentialStream* pStream)
{
    std::int32_t length = 0;
    HRESULT hr = ReadExactly(*pStream, &length, sizeof length);
    if (FAILED(hr))
        return hr;
    if (!FDIsPacketLength(length))
        return E_FAIL;
    if (hr = _InitBlock(length); FAILED(hr))
        return hr;
    if (hr = ReadExactly(*pStream, FDGetFTS(m_pPkt), length - kFDLengthSize); FAILED(hr))
        return hr;
    return FDCheckSize(m_pPkt, length, kFDExactFit | kFDWithData) < 0 ? E_FAIL : hr;
}

HRESULT CKRFlex::Read(ISequentialStream* pStream)
{
    if (!pStream)
        return E_INVALIDARG;
    // The old value is given up before the first byte is read, so a failed read does not bring it
    // back.
    Deactivate();
    const HRESULT hr = ReadPacket(pStream);
    if (SUCCEEDED(hr)) {
        _FixCacheAndActivate();
    } else {
        // The buffer may have been sized for a length that was only claimed.
        Free();
        // The value is reset after a failure, but the caller still gets the error from the read.
        InitValueAndAttributes();
    }
    return hr;
}
