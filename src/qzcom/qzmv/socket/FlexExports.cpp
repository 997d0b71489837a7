#include "flexdata/KRFlex.h"
#include "marvane/Marvane.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/qzstr.h"

// The exported functions on flex values. They stand in the engine because its own buffers use them as a host does.

HRESULT QZMVCKRFlexCreate(IFlexData** ppValue)
{
    return QZMVCKRFlexCopy(nullptr, ppValue);
}

HRESULT QZMVCKRFlexCopy(const IFlexData* pSource, IFlexData** ppValue)
{
    if (!ppValue)
        return E_INVALIDARG;
    *ppValue = nullptr;
    return QZGuarded([&] {
        CQZComPtr<CKRFlex> pCopy = CKRFlex::Create();
        if (!pCopy)
            return E_OUTOFMEMORY;
        const HRESULT hr = pSource ? pCopy->SetFlexData(pSource) : S_OK;
        if (SUCCEEDED(hr))
            *ppValue = pCopy.Detach();
        return hr;
    });
}

HRESULT QZMVCKRFlexDelete(IFlexData* pValue)
{
    if (!pValue)
        return E_FAIL;
    pValue->Release();
    return S_OK;
}

HRESULT QZMVCKRFlexGetSize(const IFlexData* pValue, std::int32_t* pSize)
{
    if (!pSize)
        return E_INVALIDARG;
    *pSize = 0;
    if (!pValue)
        return E_FAIL;
    if (const CKRFlex* pOwn = CKRFlex::FromInterface(pValue)) {
        *pSize = pOwn->GetSize();
        return S_OK;
    }
    // The interface has no way to ask, so a value of the host's own making is measured by a copy.
    CKRFlex copy;
    const HRESULT hr = copy.SetFlexData(pValue);
    if (SUCCEEDED(hr))
        *pSize = copy.GetSize();
    return hr;
}

HRESULT QZMVCKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue)
{
    if (!pTarget || !pszName || !pValue)
        return E_INVALIDARG;
    return QZGuarded([&] { return pTarget->SetAttribute(CQZStr(pszName), pValue); });
}
