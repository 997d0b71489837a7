// Changing a flex value's bytes while views point into them.

#include "flexdata/KRFlex.h"
#include "flexdata/KRPtrFixer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// The position just past the last byte is allowed, so that the end of a range can be checked as
// well. The buffer's first byte is not, as the outermost length is written elsewhere.
void CKRFlex::_ChkPointer(const void* p) const noexcept
{
    const CByteVector& buffer = GetRoot()->m_buffer;
    QZ_CHECK(p != buffer.GetData() && LiesIn(p, buffer.GetData(), std::int64_t{buffer.GetSize()} + 1));
}

// Checks both ends of the source here and leaves the target to _MemCpy. The ranges may overlap,
// which _InsertBlock needs when it shifts the tail.
void CKRFlex::_MemMove(std::uint8_t* pTarget, const std::uint8_t* pSource, std::int32_t size) const noexcept
{
    _ChkPointer(pSource);
    _ChkPointer(pSource + size);
    _MemCpy(pTarget, pSource, size);
}

void CKRFlex::_MemCpy(std::uint8_t* pTarget, const std::uint8_t* pSource, std::int32_t size) const noexcept
{
    QZ_CHECK(size >= 0);
    _ChkPointer(pTarget);
    _ChkPointer(pTarget + size);
    std::memmove(pTarget, pSource, static_cast<std::size_t>(size));
}

void CKRFlex::_MemClear(std::uint8_t* pTarget, std::int32_t size) const noexcept
{
    _ChkPointer(pTarget);
    _ChkPointer(pTarget + size);
    std::fill_n(pTarget, size, 0);
}

// Gives the root a buffer of its own before a write. The bytes keep their order and only their
// address changes, so the pointers are shifted with a delta of 0.
HRESULT CKRFlex::CopySharedBlock() noexcept
{
    CKRFlex& root = *GetRoot();
    const std::uintptr_t oldStart = CKRPtrFixer::Address(root.m_buffer.GetData());
    if (FAILED(root.m_buffer.MakeOwn()))
        return E_OUTOFMEMORY;
    if (root.m_bActive)
        root._FixPtrs(CKRPtrFixer::Address(root.m_buffer.GetData()) - oldStart, oldStart, 0);
    return S_OK;
}

// Makes room for delta bytes at pPoint or, with a negative delta, removes that many from there on.
// Runs on the root only. Afterwards every pointer in the chain is adjusted, but the lengths stored
// in the packets are stale until Commit. Returns the point's new address, or null on failure.
std::uint8_t* CKRFlex::_InsertBlock(std::uint8_t* pPoint, std::int32_t delta) noexcept
{
    QZ_CHECK(m_bActive && !m_pPrev);
    // MakeOwn may move the buffer, so the point is kept as an offset across it.
    const std::ptrdiff_t pointOffset = pPoint - m_buffer.GetData();
    if (FAILED(MakeOwn()))
        return nullptr;
    pPoint = m_buffer.GetData() + pointOffset;
    const std::uintptr_t oldStart = CKRPtrFixer::Address(m_buffer.GetData());
    const std::uintptr_t oldPoint = CKRPtrFixer::Address(pPoint);
    const auto offset = static_cast<std::int32_t>(oldPoint - oldStart);
    const std::int32_t tail = m_buffer.GetSize() - offset;
    // Written as a subtraction so that the sum cannot overflow.
    if (delta > kFDMaxSize - m_buffer.GetSize())
        return nullptr;

    // Shrinking cannot fail, so the bytes may move first.
    if (delta < 0 && tail + delta != 0)
        _MemMove(pPoint, pPoint - delta, tail + delta);
    if (FAILED(m_buffer.SetSize(m_buffer.GetSize() + delta)))
        return nullptr;
    pPoint = m_buffer.GetData() + offset;
    // New bytes at the very end are not cleared here; SetDataSize does that for the data it adds.
    if (delta > 0 && tail != 0) {
        _MemMove(pPoint + delta, pPoint, tail);
        _MemClear(pPoint, delta);
    }

    m_bSizesDirty = true;
    _FixPtrs(CKRPtrFixer::Address(m_buffer.GetData()) - oldStart, oldPoint, delta);
    return pPoint;
}

std::uint8_t* CKRFlex::InsertBlock(std::uint8_t* pPoint, std::int32_t size) noexcept
{
    return GetRoot()->_InsertBlock(pPoint, size);
}

std::uint8_t* CKRFlex::DeleteBlock(std::uint8_t* pPoint, std::int32_t size) noexcept
{
    return GetRoot()->_InsertBlock(pPoint, -size);
}

// The growth is worked out first because it needs the old m_pData, which FixDataPtr then replaces.
void CKRFlex::Relocate(const CKRPtrFixer& fixer) noexcept
{
    m_nDataSize += fixer.GrowthOf(m_pData, m_nDataSize);
    fixer.FixPtr(&m_pPkt);
    fixer.FixPtr(&m_pBaseType);
    fixer.FixDataPtr(&m_pData);
}

// Applies one change of the buffer to the root and to each view in its chain. A view whose packet
// pointer comes out null has lost its bytes and is deactivated. The next link is read before that,
// so the walk does not depend on a view already given up.
void CKRFlex::_FixPtrs(std::uintptr_t moved, std::uintptr_t point, std::int32_t delta) noexcept
{
    const CKRPtrFixer fixer(moved, point, delta);
    Relocate(fixer);
    QZ_CHECK(m_pPkt);
    for (CKRFlex* pNext = m_pNext; pNext;) {
        CKRFlex& view = *std::exchange(pNext, pNext->m_pNext);
        view.Relocate(fixer);
        if (!view.m_pPkt)
            view.Deactivate();
    }
}

// In an array, the views into one element share their descriptors with those into every other, and only their data
// tell them apart. Empty data may lie at the very end.
void CKRFlex::DeactivateElements() noexcept
{
    const std::int32_t baseSize = FTSGetFTSEltSize(m_pBaseType);
    for (CKRFlex* pNext = GetRoot()->m_pNext; pNext;) {
        CKRFlex& view = *std::exchange(pNext, pNext->m_pNext);
        if (view.m_bExternalData && LiesIn(view.m_pPkt, m_pBaseType, baseSize) &&
            LiesIn(view.m_pData, m_pData, std::int64_t{m_nDataSize} + (view.m_nDataSize == 0)))
            view.Deactivate();
    }
}

// Resizes a block at its end: growth is inserted behind the old bytes, shrinking cuts off the last
// ones. Views into the old contents are deactivated, since the caller will overwrite them. Ends
// without a Commit, which is left to the caller.
std::uint8_t* CKRFlex::AdjustBlock(std::uint8_t* pBlock, std::int32_t oldSize, std::int32_t newSize) noexcept
{
    CKRFlex& root = *GetRoot();
    const std::ptrdiff_t offset = pBlock - root.m_pPkt;
    // No view is given up before the change is certain.
    if (FAILED(MakeOwn()) || (newSize > oldSize && FAILED(_ReserveExtra(newSize - oldSize))))
        return nullptr;

    // Taking a private copy or reserving room may have moved the buffer.
    pBlock = root.m_pPkt + offset;
    root.DeactivateBlock(pBlock, oldSize);
    // The room is already reserved, so growth does not move the buffer again and pBlock stays
    // right.
    if (newSize != oldSize)
        root._InsertBlock(pBlock + std::min(oldSize, newSize), newSize - oldSize);
    return pBlock;
}

// Makes sure that the next growth by size bytes needs no new memory. A size of zero or less is met
// by any buffer.
HRESULT CKRFlex::_ReserveExtra(std::int32_t size) noexcept
{
    if (FAILED(MakeOwn()))
        return E_OUTOFMEMORY;
    CKRFlex& root = *GetRoot();
    CByteVector& buffer = root.m_buffer;
    if (size <= buffer.GetCapacity() - buffer.GetSize())
        return S_OK;
    const std::uintptr_t oldStart = CKRPtrFixer::Address(buffer.GetData());
    // The limit is tested first, so the sum passed to Reserve cannot overflow.
    if (size > kFDMaxSize - buffer.GetSize() || FAILED(buffer.Reserve(buffer.GetSize() + size)))
        return E_OUTOFMEMORY;
    if (root.m_bActive)
        root._FixPtrs(CKRPtrFixer::Address(buffer.GetData()) - oldStart, oldStart, 0);
    return S_OK;
}

HRESULT CKRFlex::SetDataSize(std::int32_t size) noexcept
{
    if (size == kFDMaxSize)
        return E_OUTOFMEMORY;
    // An array's single bytes stay packed.
    const std::int32_t oldSize = m_nDataSize;
    const std::int32_t newSize = size == oldSize ? size : FDPadded(size);
    // Reserving comes before any view is given up, so a lack of memory leaves the elements' views
    // as they were.
    if (FAILED(_ReserveExtra(newSize - oldSize)))
        return E_OUTOFMEMORY;

    if (m_bExternalData)
        DeactivateElements();
    m_pData = AdjustBlock(m_pData, oldSize, newSize);
    m_nDataSize = newSize;
    // _InsertBlock clears its new bytes only when others follow them, so data that end the buffer
    // are cleared here.
    if (newSize > oldSize)
        _MemClear(m_pData + oldSize, newSize - oldSize);
    return S_OK;
}

HRESULT CKRFlex::SetBaseFTSSize(std::int32_t newSize, std::int32_t oldSize) noexcept
{
    QZ_CHECK(newSize >= kFTSWordSize);
    // A negative oldSize means that the present base type is to be measured.
    return AdjustBlock(m_pBaseType, oldSize < 0 ? FTSGetFTSEltSize(m_pBaseType) : oldSize, newSize) ? S_OK
                                                                                                    : E_OUTOFMEMORY;
}

HRESULT CKRFlex::SetTotalFTSSize(std::int32_t newSize) noexcept
{
    QZ_CHECK(newSize >= kFTSWordSize);
    return AdjustBlock(FDGetFTS(m_pPkt), FTSGetFTSSize(FDGetFTS(m_pPkt)), newSize) ? S_OK : E_OUTOFMEMORY;
}

// Makes room for a new base type with its data right behind it, leaving the attributes in front
// alone. The bytes themselves are for the caller to write, followed by a commit. Elements are
// ruled out because their data lie apart from their type.
HRESULT CKRFlex::SetBaseFTSAndDataSize(std::int32_t baseSize, std::int32_t dataSize) noexcept
{
    QZ_CHECK(baseSize >= kFTSWordSize && baseSize % 2 == 0 && !m_bExternalData);
    if (dataSize == kFDMaxSize)
        return E_OUTOFMEMORY;
    // Padding comes before the limit, which has to hold for the padded size.
    dataSize = FDPadded(dataSize);
    if (dataSize > kFDMaxSize - kFDLengthSize - baseSize)
        return DISP_E_OVERFLOW;

    std::uint8_t* pBase = nullptr;
    if (m_bActive) {
        if (FAILED(MakeOwn()))
            return E_OUTOFMEMORY;
        const auto oldSize = static_cast<std::int32_t>(m_pData - m_pBaseType) + m_nDataSize;
        // A block of the right size is reused where it lies; only the views into its old contents go.
        if (oldSize == baseSize + dataSize) {
            GetRoot()->DeactivateBlock(m_pBaseType, oldSize);
            pBase = m_pBaseType;
        } else {
            pBase = AdjustBlock(m_pBaseType, oldSize, baseSize + dataSize);
        }
    } else if (SUCCEEDED(_InitBlock(kFDLengthSize + baseSize + dataSize))) {
        pBase = FDGetFTS(m_pPkt);
    }
    if (!pBase)
        return E_OUTOFMEMORY;
    m_pBaseType = pBase;
    m_pData = pBase + baseSize;
    m_nDataSize = dataSize;
    return S_OK;
}

// Allocates a packet of the given size and writes its length, nothing more. The value stays
// inactive, so that half-filled bytes do not count as a value.
HRESULT CKRFlex::_InitBlock(std::int32_t size) noexcept
{
    if (m_bActive)
        return E_FAIL;
    if (size < kFDLengthSize)
        return E_INVALIDARG;
    // Without a value, the bytes are all to be written.
    const HRESULT hr = m_buffer.Renew(size);
    m_pPkt = SUCCEEDED(hr) ? m_buffer.GetData() : nullptr;
    if (m_pPkt)
        qz::StoreLE(m_pPkt, size);
    return hr;
}

HRESULT CKRFlex::Reshape(Bytes base, std::int32_t dataSize, std::int32_t levels) noexcept
{
    // The levels include this value's own, hence the -1: at level 3, a type of 2 levels reaches
    // level 4.
    if (m_nLevel + levels - 1 > kFlexMaxLevels)
        return E_FAIL;
    if (m_bExternalData) {
        // An element's type belongs to its parent.
        const Bytes present(m_pBaseType, m_pPkt + FDGetLength(m_pPkt));
        return std::ranges::equal(base, present) ? SetDataSize(dataSize) : DISP_E_TYPEMISMATCH;
    }
    const HRESULT hr = SetBaseFTSAndDataSize(static_cast<std::int32_t>(base.size()), dataSize);
    // The type is copied after the resize, so base has to lie outside the block being resized.
    if (SUCCEEDED(hr))
        std::ranges::copy(base, m_pBaseType);
    return hr;
}

HRESULT CKRFlex::Reshape(FLEXTYPE type, std::int32_t dataSize, std::int32_t levels) noexcept
{
    // The code's own bytes serve as the descriptor. The temporary array lives until the inner call
    // returns.
    return Reshape(std::bit_cast<std::array<std::uint8_t, sizeof type>>(type), dataSize, levels);
}

// Takes the source's base type and data but not its attributes; those of this value stay.
HRESULT CKRFlex::TakeTypeAndData(const CKRFlex& source) noexcept
{
    if (!source.FitsAtLevel(m_nLevel))
        return E_FAIL;
    const HRESULT hr = Reshape(Bytes(source.m_pBaseType, source.m_pData), source.m_nDataSize);
    if (FAILED(hr))
        return hr;
    _MemCpy(m_pData, source.m_pData, m_nDataSize);
    Commit();
    return S_OK;
}

// Passes no value as already shown, so this one's cached pointers are worked out again too.
void CKRFlex::Commit() noexcept
{
    EndChange(nullptr);
}

// SetBaseFTSAndDataSize has just set this value's pointers, so they need no second reading; other
// views still do.
void CKRFlex::CommitReshaped() noexcept
{
    m_bActive = true;
    EndChange(this);
}

void CKRFlex::EndChange(const CKRFlex* pShown) noexcept
{
    // No packet encloses the outermost one, so a change of its own puts one length out of date, and needs no walk.
    CKRFlex& root = *GetRoot();
    if (m_pPkt == root.m_pPkt) {
        qz::StoreLE(m_pPkt, root.m_buffer.GetSize());
        root.m_bSizesDirty = false;
        // Without views, and with the root's own pointers current, there is nothing left to
        // refresh.
        if (pShown == &root && !root.m_pNext)
            return;
    }
    root.ShowChange(pShown);
}

void CKRFlex::_FixSizes() noexcept
{
    GetRoot()->ShowChange(nullptr);
}

// Brings stale lengths up to date first, because the pointers found afterwards depend on them. The
// check does this rewriting itself, so it has to run and not just be asserted.
void CKRFlex::ShowChange(const CKRFlex* pShown) noexcept
{
    QZ_CHECK(!m_pPrev);
    if (std::exchange(m_bSizesDirty, false))
        QZ_CHECK(FDCheckSize(m_pPkt, m_buffer.GetSize(), kFDExactFit | kFDWithData | kFDRewriteLengths) > 0);
    for (CKRFlex* p = this; p; p = p->m_pNext) {
        // An element's data lie outside its packet, so only its base type can be found from there.
        // Its data pointer is kept by Relocate.
        if (p->m_bExternalData)
            p->m_pBaseType = FDGetBaseFTS(p->m_pPkt);
        else if (p != pShown)
            p->ShowPacket(p->m_pPkt);
    }
}

// The buffer must already hold a complete packet, and this value must not be a view.
std::int32_t CKRFlex::_FixCacheAndActivate() noexcept
{
    QZ_CHECK(m_buffer.GetData() && !m_pPrev);
    ShowPacket(m_buffer.GetData());
    return m_nDataSize;
}
