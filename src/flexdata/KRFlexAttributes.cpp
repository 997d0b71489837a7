// A flex value's attributes.

#include "flexdata/Buffers.h"
#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/qzstr.h"

#include <new>

namespace {

/// The size of the element that gives an attribute this name.
std::int64_t NameEltSize(std::string_view name) noexcept
{
    // kFDSimpleTypeSize covers the packet length and type code that PutNameElt writes,
    // kFDLengthSize the character count in front of the text.
    return kFTSWordSize + kFDSimpleTypeSize + kFDLengthSize + FDPadded(std::ssize(name));
}

// Has to fill exactly the bytes that NameEltSize counts, because PutAttribute sizes its block from
// that count.
void PutNameElt(CPacketCursor& cursor, std::string_view name) noexcept
{
    cursor.Put(FTSAttributeWord(kFA_Name));
    // A packet's length leaves out the attribute word in front of it.
    cursor.Put(static_cast<std::int32_t>(NameEltSize(name) - kFTSWordSize));
    cursor.Put(kFD_ASting);
    cursor.PutCounted(name.data(), name.size());
}

// When the getter fails, the setter is not called and the target keeps its value.
template <class T>
void CopyThrough(const CKRFlex& source, HRESULT (CKRFlex::*pfnGet)(T*) const, CKRFlex& target,
                 HRESULT (CKRFlex::*pfnSet)(T))
{
    if (T value{}; SUCCEEDED((source.*pfnGet)(&value)))
        (target.*pfnSet)(value);
}

} // namespace

HRESULT CKRFlex::SetAttribute(const IQZStr* pName, IFlexData* pValue)
{
    // A CKRFlex is used directly. Any other implementation is first converted into a local one,
    // where a null pValue ends as E_INVALIDARG from SetFlexData.
    if (const CKRFlex* pOwn = FromInterface(pValue))
        return SetAttribute(pName, *pOwn);
    CKRFlex value;
    const HRESULT hr = value.SetFlexData(pValue);
    return FAILED(hr) ? hr : SetAttribute(pName, value);
}

HRESULT CKRFlex::SetAttribute(const IQZStr* pName, const CKRFlex& value)
{
    const auto name = ReadBuffer(pName);
    if (!name)
        return E_INVALIDARG;
    // The name may point into this value's own buffer, which the change is about to move. It is
    // then copied into a string and the call starts again with that.
    if (Holds(name->data()))
        return QZGuarded([&] { return SetAttribute(CQZStr(pName), value); });
    return PutAttribute(kFA_Named, FindAttribute(pName), std::string_view(name->data(), name->size()), value);
}

HRESULT CKRFlex::SetAttribute(FLEXATTR id, const CKRFlex& value)
{
    return id <= kFTSCodeMask ? PutAttribute(id, FindAttribute(id), std::nullopt, value) : E_INVALIDARG;
}

// Writes one attribute element: the attribute word, then the value as a packet. With pOld the new
// element takes the old one's place, so an attribute is not entered twice; without it the element
// goes to the front of the descriptor. pOld points at the old packet, just behind its attribute
// word.
HRESULT CKRFlex::PutAttribute(FLEXATTR id, PFLEXDATA_t* pOld, std::optional<std::string_view> name,
                              const CKRFlex& value)
{
    if (!m_bActive || !value.m_bActive)
        return E_FAIL;
    // A value inside this buffer would move while it is being read, so it is copied out first. The
    // copy has its own buffer, so pOld stays valid and the second call does not come back here.
    if (Holds(value.m_pPkt)) {
        CKRFlex copy;
        const HRESULT hr = copy.TakeCopy(value);
        return FAILED(hr) ? hr : PutAttribute(id, pOld, name, copy);
    }
    // The value sits one level below this one, and its name, being an attribute of the value, two
    // levels below.
    if (!value.FitsAtLevel(m_nLevel + 1) || (name && m_nLevel + 2 > kFlexMaxLevels))
        return E_FAIL;

    // The name goes in front, unless the value was an attribute before and has one to replace.
    Bytes beforeName;
    Bytes afterName = value.GetDescriptor();
    // Kept in 64 bits until the limit is checked. A value of 40 bytes, with a new name element of
    // 20 and an old one of 16, gives 60 and then 44.
    std::int64_t length = value.GetWholeLength() + (name ? NameEltSize(*name) : 0);
    // Without a name to set, the descriptor is copied unchanged, including any name it already
    // has.
    if (const std::uint8_t* pOldName = name ? FTSGetAttributeFTS(afterName.data(), kFA_Name) : nullptr) {
        beforeName = {afterName.data(), pOldName};
        afterName = {FTSGetNextElt(pOldName), afterName.data() + afterName.size()};
        length -= FTSGetFTSEltSize(pOldName);
    }
    if (length > kFDMaxSize - kFTSWordSize)
        return DISP_E_OVERFLOW;

    const auto eltSize = static_cast<std::int32_t>(kFTSWordSize + length);
    std::uint8_t* pElement = pOld ? AdjustBlock(pOld - kFTSWordSize, kFTSWordSize + FDGetLength(pOld), eltSize)
                                  : InsertBlock(FDGetFTS(m_pPkt), eltSize);
    if (!pElement)
        return E_FAIL;
    CPacketCursor cursor(pElement);
    cursor.Put(FTSAttributeWord(id));
    cursor.Put(static_cast<std::int32_t>(length));
    cursor.PutBytes(beforeName.data(), beforeName.size());
    if (name)
        PutNameElt(cursor, *name);
    cursor.PutBytes(afterName.data(), afterName.size());
    cursor.PutPadded(value.m_pData, value.GetDataBytes().size());
    // The lengths of the enclosing packets are out of date until this call.
    Commit();
    return S_OK;
}

HRESULT CKRFlex::HasAttribute(const IQZStr* pName) const
{
    // S_FALSE is a success code too, so callers have to compare with S_OK instead of using
    // SUCCEEDED.
    return FindAttribute(pName) ? S_OK : S_FALSE;
}

HRESULT CKRFlex::DeletePrefix(std::uint8_t* pFirst, const std::uint8_t* pEnd) noexcept
{
    // With nothing to delete, no byte moves and no view is refreshed.
    if (pFirst != pEnd) {
        DeleteBlock(pFirst, static_cast<std::int32_t>(pEnd - pFirst));
        Commit();
    }
    return S_OK;
}

HRESULT CKRFlex::DeleteAttribute(const IQZStr* pName)
{
    PFLEXDATA_t* pAttribute = FindAttribute(pName);
    // The element starts at the attribute word, in front of the packet that FindAttribute returns.
    // Deleting a missing attribute succeeds.
    return pAttribute ? DeletePrefix(pAttribute - kFTSWordSize, pAttribute + FDGetLength(pAttribute)) : S_OK;
}

HRESULT CKRFlex::DeleteAttributes()
{
    // The attributes lie between the packet's length and the base type, so one cut removes them
    // together.
    return m_bActive ? DeletePrefix(FDGetFTS(m_pPkt), m_pBaseType) : S_OK;
}

HRESULT CKRFlex::InitValueAndAttributes()
{
    // The value is reset first; if that fails, the attributes stay.
    const HRESULT hr = SetTopType(kFD_Empty);
    return FAILED(hr) ? hr : DeleteAttributes();
}

HRESULT CKRFlex::HandOutAttribute(PFLEXDATA_t* pAttribute, std::int32_t levelsDown, IFlexData** ppValue) const
{
    if (!ppValue)
        return E_INVALIDARG;
    auto* pView = new (std::nothrow) CKRFlex;
    *ppValue = pView;
    if (!pView)
        return E_OUTOFMEMORY;
    // The caller receives a new object even when the attribute is missing, and S_FALSE is the only
    // sign of it.
    if (!pAttribute)
        return S_FALSE;
    InsertSubCKRFlex(pView, pAttribute, nullptr);
    // The view has to know its depth in the whole value, or later changes through it would be
    // checked against the wrong level limit.
    pView->m_nLevel = m_nLevel + levelsDown;
    return S_OK;
}

HRESULT CKRFlex::GetAttribute(FLEXATTR id, IFlexData** ppValue)
{
    return HandOutAttribute(FindAttribute(id), 1, ppValue);
}

HRESULT CKRFlex::GetAttribute(const IQZStr* pName, IFlexData** ppValue)
{
    return HandOutAttribute(FindAttribute(pName), 1, ppValue);
}

// Becomes a view of the attribute, or a plain 0 when there is none. Only pFound tells a missing
// attribute from one that holds 0.
CKRFlex::CKRFlex(const CKRFlex& parent, PFLEXDATA_t* pAttribute, std::int32_t* pFound) noexcept
{
    if (pFound)
        *pFound = pAttribute != nullptr;
    if (pAttribute)
        parent.InsertSubCKRFlex(this, pAttribute, nullptr);
    else
        SetI32(0);
}

CKRFlex CKRFlex::GetAttribute(FLEXATTR id, std::int32_t* pFound) const
{
    // Builds the view directly in the caller's object, so the parent's chain links that object and
    // not a temporary.
    return {*this, FindAttribute(id), pFound};
}

CKRFlex CKRFlex::GetAttribute(const IQZStr* pName, std::int32_t* pFound) const
{
    return {*this, FindAttribute(pName), pFound};
}

void CKRFlex::GetAttributeValue(CKRFlex* pTarget) const
{
    // Each group is read through its widest member. Unsigned types have their own path because a
    // UI4 such as 4294967295 does not fit an I32. Types not listed here go through text.
    switch (GetTopType()) {
    case kFD_I1:
    case kFD_I2:
    case kFD_I4:
        return CopyThrough(*this, &CKRFlex::GetI32, *pTarget, &CKRFlex::SetI32);
    case kFD_UI1:
    case kFD_UI2:
    case kFD_UI4:
        return CopyThrough(*this, &CKRFlex::GetUI32, *pTarget, &CKRFlex::SetUI32);
    case kFD_Bool:
        return CopyThrough(*this, &CKRFlex::GetBool, *pTarget, &CKRFlex::SetBool);
    case kFD_R4:
    case kFD_R8:
        return CopyThrough(*this, &CKRFlex::GetF64, *pTarget, &CKRFlex::SetF64);
    case kFD_I8:
        return CopyThrough(*this, &CKRFlex::GetI64, *pTarget, &CKRFlex::SetI64);
    case kFD_UI8:
        return CopyThrough(*this, &CKRFlex::GetUI64, *pTarget, &CKRFlex::SetUI64);
    default:
        if (CQZStr text; SUCCEEDED(GetQZStr(text)))
            pTarget->SetQZStr(text);
    }
}
