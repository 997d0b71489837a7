/*
 * Provides two views that walk inside another flex value, one over the elements of an array or
 * cluster, the other over a value's attributes. Asking a value for an iterator creates the view
 * and runs Init, which puts it on the first item; Next then moves it on by a step and ResetItr
 * returns it to the start. The element view points into the parent's own bytes and joins the
 * parent's list, so Relocate has to carry its remembered start pointers along when the buffer
 * moves. The attribute view restarts from an alias of the parent instead.
 */
#include "flexdata/KRFlexItr.h"

#include "flexdata/KRPtrFixer.h"

#include <limits>
#include <new>

namespace {

/// The answer for an array whose dimensions make no count.
constexpr HRESULT kBadEltCount = MakeHResult(0xFFFFFFFF);

/// The caller gets the iterator even when it finds nothing to stand on.
template <class Iterator>
HRESULT HandOutIterator(const CKRFlex* pParent, IFlexDataItr** ppItr)
{
    if (!ppItr)
        return E_INVALIDARG;
    auto* pItr = new (std::nothrow) Iterator;
    *ppItr = pItr;
    return pItr ? pItr->Init(pParent) : E_OUTOFMEMORY;
}

} // namespace

HRESULT CKRFlex::GetFlexDataItr(IFlexDataItr** ppItr)
{
    return HandOutIterator<CKRFlexItr>(this, ppItr);
}

HRESULT CKRFlex::GetAttributeItr(IFlexDataItr** ppItr)
{
    return HandOutIterator<CKRFlexAttrItr>(this, ppItr);
}

HRESULT CKRFlexItr::Init(const CKRFlex* pParent)
{
    Free();
    m_nParentType = pParent->GetTopType();
    if (m_nParentType != kFD_Array && m_nParentType != kFD_Cluster)
        return E_FAIL;
    m_nElts = pParent->GetTotalEltCount();
    m_nIndex = 0;
    if (m_nElts <= 0)
        return m_nElts < 0 ? kBadEltCount : S_OK;

    const bool bArray = m_nParentType == kFD_Array;
    m_pFirstEltType = FTSGetFirstEltFD(pParent->m_pBaseType);
    m_pFirstEltData = bArray ? FTSGetFirstEltData(pParent->m_pBaseType, pParent->m_pData) : pParent->m_pData;
    pParent->_InsertInList(this);
    m_nLevel = pParent->m_nLevel + 1;
    ShowElement(m_pFirstEltType, m_pFirstEltData, bArray);

    // Elements without data are all alike, however many they claim to be.
    std::int32_t isVariable = 0;
    // Cluster elements each have their own type and variable array elements their own size, so
    // both are walked one by one, while other arrays can jump.
    m_bWalkElts = !bArray || (FTSGetDataSize(m_pBaseType, m_pData, &isVariable) > 0 && isVariable);
    return S_OK;
}

HRESULT CKRFlexItr::ResetItr()
{
    if (!m_bExternalData)
        return E_FAIL;
    ShowElement(m_pFirstEltType, m_pFirstEltData, m_nParentType == kFD_Array);
    m_nIndex = 0;
    return S_OK;
}

HRESULT CKRFlexItr::Next(std::int32_t step)
{
    std::int32_t index = 0;
    if (!m_bExternalData)
        return E_FAIL;
    if (__builtin_add_overflow(m_nIndex, step, &index))
        return DISP_E_OVERFLOW;
    // A walk finds the next element from the size of the current one and so cannot go back. With 5
    // elements and index 3, a step of 1 reaches index 4 and a step of 2 fails without moving.
    if (index < 0 || index >= m_nElts || (m_bWalkElts && step < 0))
        return E_FAIL;

    m_nIndex = index;
    if (!m_bWalkElts) {
        // Widening the step first keeps the product out of 32-bit arithmetic; 3 steps over 8-byte
        // elements move 24 bytes.
        m_pData += std::ptrdiff_t{step} * m_nDataSize;
        return S_OK;
    }
    for (; step > 0; --step) {
        if (m_nParentType == kFD_Cluster) {
            ShowElement(m_pPkt + FDGetLength(m_pPkt), m_pData + m_nDataSize, false);
        } else {
            m_pData += m_nDataSize;
            // The new element's size must be read now, since the next round advances by it.
            m_nDataSize = FDArraySlot(VariableEltSize(m_pBaseType, m_pData));
        }
    }
    return S_OK;
}

HRESULT CKRFlexItr::GetAttribute(FLEXATTR id, IFlexData** ppValue)
{
    if (GetTopType() != kFD_Flex)
        return CKRFlex::GetAttribute(id, ppValue);
    return HandOutAttribute(FTSGetAttributeFD(FDGetFTS(m_pData), id), 2, ppValue);
}

HRESULT CKRFlexItr::GetAttribute(const IQZStr* pName, IFlexData** ppValue)
{
    if (GetTopType() != kFD_Flex)
        return CKRFlex::GetAttribute(pName, ppValue);
    return HandOutAttribute(FTSGetAttributeFD(FDGetFTS(m_pData), pName), 2, ppValue);
}

void CKRFlexItr::Relocate(const CKRPtrFixer& fixer) noexcept
{
    CKRFlex::Relocate(fixer);
    fixer.FixPtr(&m_pFirstEltType);
    fixer.FixDataPtr(&m_pFirstEltData);
}

HRESULT CKRFlexAttrItr::Init(const CKRFlex* pParent)
{
    Free();
    m_flexParent = *pParent;
    return ResetItr();
}

PFLEXDATA_t* CKRFlexAttrItr::ReturnNextNonNameAttr(std::uint8_t* pElement) noexcept
{
    // The base class element ends every walk, so the start must lie at or before it.
    for (; FTSGetClass(pElement) != kFTSBaseClass; pElement = FTSGetNextElt(pElement)) {
        if (FTSGetClass(pElement) == kFTSAttributeClass && FTSGetWord(pElement) != FTSAttributeWord(kFA_Name))
            return pElement + kFTSWordSize;
    }
    return nullptr;
}

HRESULT CKRFlexAttrItr::ResetItr()
{
    Free();
    PFLEXDATA_t* pFirst = m_flexParent.m_bActive ? ReturnNextNonNameAttr(FDGetFTS(m_flexParent.m_pPkt)) : nullptr;
    if (!pFirst)
        return E_FAIL;
    m_flexParent.InsertSubCKRFlex(this, pFirst, nullptr);
    m_nIndex = 0;
    return S_OK;
}

HRESULT CKRFlexAttrItr::Next(std::int32_t step)
{
    // An iterator that was given a value of its own is no longer a view of anything.
    if (step < 0 || !m_pPrev)
        return E_FAIL;
    // Subtracting from the maximum tests the sum without computing it.
    if (step > std::numeric_limits<std::int32_t>::max() - m_nIndex)
        return DISP_E_OVERFLOW;

    PFLEXDATA_t* pAttribute = m_pPkt;
    for (std::int32_t i = 0; i < step; ++i) {
        // The descriptor element after an attribute begins where the attribute's packet ends.
        pAttribute = ReturnNextNonNameAttr(pAttribute + FDGetLength(pAttribute));
        if (!pAttribute)
            return E_FAIL;
    }
    // The view changes only after the whole step has succeeded, so running out of attributes
    // leaves it where it was.
    ShowPacket(pAttribute);
    m_nIndex += step;
    return S_OK;
}
