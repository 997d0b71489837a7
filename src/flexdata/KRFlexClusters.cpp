// Building a cluster, and reaching single elements.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"
#include "flexdata/KRFlexItr.h"
#include "flexdata/KRPtrFixer.h"

#include <algorithm>

namespace {

/// Whether the code, with zeros for data, makes a sound element.
constexpr bool StandsAlone(FLEXTYPE type) noexcept
{
    return type < kFTSCodeMask && !FTSNeedsDescriptor(type) && type != kFD_Flex && type != kFD_TypeSpec;
}

/// The type of an array's elements or of a cluster's first; kFD_Illegal when there is none.
FLEXTYPE FirstEltType(const std::uint8_t* pBase) noexcept
{
    const bool bHasOne = FTSGetType(pBase) == kFD_Array || (FTSGetType(pBase) == kFD_Cluster && FTSGetCount(pBase) > 0);
    return bHasOne ? FDGetBaseType(FTSGetFirstEltFD(pBase)) : kFD_Illegal;
}

} // namespace

HRESULT CKRFlex::InitClusterFrom(std::int32_t count, std::span<const ClusterElt> elts)
try {
    if (count > kMaxClusterElts || count > std::ssize(elts))
        return E_INVALIDARG;
    elts = elts.first(static_cast<std::size_t>(std::max(count, 0)));

    // One pass checks and sizes the elements, so that the second only writes them into place.
    const CByteVector& own = GetRoot()->m_buffer;
    // An element's type has to be compared with the new one, which does not exist before it is built.
    bool bIndirect = m_bExternalData;
    std::int64_t baseSize = kFTSCompoundHeadSize;
    std::int64_t dataSize = 0;
    for (const auto& [type, pValue] : elts) {
        if (pValue ? !pValue->m_bActive : !StandsAlone(type))
            return CheckClusterElts(elts);
        if (pValue) {
            bIndirect |= LiesIn(pValue->m_pPkt, own.GetData(), own.GetCapacity());
            baseSize += kFDLengthSize + std::ssize(pValue->GetDescriptor());
            dataSize += FDPadded(pValue->m_nDataSize);
        } else {
            baseSize += kFDSimpleTypeSize;
            dataSize += FDPadded(FTSGetDataSize(type, nullptr));
        }
    }
    // Each level below the cluster's own takes at least the smallest packet, and no element is larger than the whole,
    // so the elements of a small cluster need not be looked at one by one.
    if (baseSize + dataSize >= std::int64_t{kFDSimpleTypeSize} * (kFlexMaxLevels - m_nLevel)) {
        if (const HRESULT hr = CheckClusterElts(elts); FAILED(hr))
            return hr;
    }
    if (bIndirect)
        return SetIndirectly([&](CKRFlex& value) { return value.InitClusterFrom(count, elts); });

    // A value that nothing else shows, and whose type and data take as many bytes as the new ones, is rewritten where
    // it lies: no byte moves, no length changes and no view needs telling.
    const bool bInPlace = m_bActive && !m_pPrev && !m_pNext && !m_bSizesDirty &&
                          m_pData + m_nDataSize - m_pBaseType == baseSize + dataSize;
    if (bInPlace) {
        if (FAILED(MakeOwn()))
            return E_OUTOFMEMORY;
        m_pData = m_pBaseType + baseSize;
        m_nDataSize = static_cast<std::int32_t>(dataSize);
    } else if (const HRESULT hr = SetBaseFTSAndDataSize(FDCheckedSize(baseSize), FDCheckedSize(dataSize)); FAILED(hr)) {
        return hr;
    }
    CPacketCursor base(m_pBaseType);
    CPacketCursor data(m_pData);
    base.Put(kFD_Cluster);
    base.Put(static_cast<std::int16_t>(std::max<std::int32_t>(count, std::numeric_limits<std::int16_t>::min())));
    for (const auto& [type, pValue] : elts) {
        if (pValue) {
            const Bytes descriptor = pValue->GetDescriptor();
            base.Put(static_cast<std::uint32_t>(kFDLengthSize + descriptor.size()));
            base.PutBytes(descriptor.data(), descriptor.size());
            data.PutPadded(pValue->m_pData, pValue->GetDataBytes().size());
        } else {
            base.Put(kFDSimpleTypeSize);
            base.Put(type);
            const auto size = static_cast<std::size_t>(FDPadded(FTSGetDataSize(type, nullptr)));
            std::fill_n(data.Skip(size), size, 0);
        }
    }
    if (!bInPlace)
        CommitReshaped();
    return S_OK;
} catch (const CQZOverflowException&) {
    return DISP_E_OVERFLOW;
}

HRESULT CKRFlex::CheckClusterElts(std::span<const ClusterElt> elts) const noexcept
{
    for (const auto& [type, pValue] : elts) {
        if (pValue ? !pValue->m_bActive : !StandsAlone(type))
            return E_INVALIDARG;
        if (pValue ? !pValue->FitsAtLevel(m_nLevel + 1) : m_nLevel == kFlexMaxLevels)
            return E_FAIL;
    }
    return S_OK;
}

CKRFlex::CKRFlex(const CKRFlex& parent, std::int32_t index) noexcept
{
    CKRFlexItr element;
    QZ_CHECK(SUCCEEDED(element.Init(&parent)) && SUCCEEDED(element.Next(index)));
    *this = element;
}

CKRFlex CKRFlex::Elt(std::int32_t index) const
{
    QZ_CHECK(GetNumDims() == 1);
    return {*this, index};
}

CKRFlex CKRFlex::Elt(std::int32_t row, std::int32_t column) const
{
    QZ_CHECK(GetNumDims() == 2 && row >= 0 && row < GetDimSize(0) && column >= 0 && column < GetDimSize(1));
    return {*this, row * GetDimSize(1) + column};
}

bool CKRFlex::CompareType(const CKRFlex* pOther) const
{
    return m_bActive && pOther && pOther->m_bActive && GetTopType() == pOther->GetTopType() &&
           FirstEltType(m_pBaseType) == FirstEltType(pOther->m_pBaseType);
}
