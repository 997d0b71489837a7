#include "qzcom/qzmv/socket/FlexFunctions.h"

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/qzstr.h"

#include <new>

CQZComPtr<IFlexData> CKRFlexCreate()
{
    CQZComPtr<CKRFlex> pValue = CKRFlex::Create();
    if (!pValue)
        throw std::bad_alloc();
    return CQZComPtr<IFlexData>::Adopt(pValue.Detach());
}

HRESULT CKRFlexCopy(const IFlexData* pSource, IFlexData** ppCopy) noexcept
{
    *ppCopy = nullptr;
    return QZGuarded([&] {
        CQZComPtr<IFlexData> pCopy = CKRFlexCreate();
        const HRESULT hr = pSource ? pCopy->SetFlexData(pSource) : S_OK;
        if (SUCCEEDED(hr))
            *ppCopy = pCopy.Detach();
        return hr;
    });
}

std::int32_t CKRFlexGetSize(const IFlexData* pValue) noexcept
{
    if (const CKRFlex* pOwn = CKRFlex::FromInterface(pValue))
        return pOwn->GetSize();
    // The interface has no way to ask, so a value of the host's own making is measured by a copy.
    CKRFlex copy;
    return SUCCEEDED(copy.SetFlexData(pValue)) ? copy.GetSize() : 0;
}

HRESULT CKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue) noexcept
{
    return QZGuarded([&] { return pTarget->SetAttribute(CQZStr(pszName), pValue); });
}
