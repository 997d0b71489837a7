/*
 * Fills a table with the exported flex functions once per process, and wraps them in functions
 * that look up their entry on each call and check it for null first.
 */
#include "qzcom/qzmv/socket/FlexFunctions.h"

#include <new>

HRESULT MarvaneBufferMgr::LoadCKRFlexFunctionPtrs() noexcept
{
    std::call_once(s_attemptedToLoadFuncPtrs, [] {
        s_QZMVDLLFlexMgr = {QZMVCKRFlexSetAttribute, QZMVCKRFlexCopy, QZMVCKRFlexDelete, QZMVCKRFlexGetSize,
                            QZMVCKRFlexCreate};
    });
    return s_hrLoadFuncPtrs;
}

CQZComPtr<IFlexData> CKRFlexCreate()
{
    CQZComPtr<IFlexData> pValue;
    // An empty entry yields a null pointer without a throw, while a failed call becomes bad_alloc
    // whatever its code, which CreateBuffer turns into a null buffer.
    if (const auto pfnCreate = MarvaneBufferMgr::Table().pfnCreate; pfnCreate && FAILED(pfnCreate(pValue.Out())))
        throw std::bad_alloc();
    return pValue;
}

HRESULT CKRFlexCopy(const IFlexData* pSource, IFlexData** ppCopy) noexcept
{
    *ppCopy = nullptr;
    const auto pfnCopy = MarvaneBufferMgr::Table().pfnCopy;
    return pfnCopy ? pfnCopy(pSource, ppCopy) : E_UNEXPECTED;
}

void CKRFlexDelete(IFlexData* pValue) noexcept
{
    if (const auto pfnDelete = MarvaneBufferMgr::Table().pfnDelete)
        pfnDelete(pValue);
}

std::int32_t CKRFlexGetSize(const IFlexData* pValue) noexcept
{
    // Remains 0 if the entry is empty; the exported function also gives 0 for a null value.
    std::int32_t size = 0;
    if (const auto pfnGetSize = MarvaneBufferMgr::Table().pfnGetSize)
        pfnGetSize(pValue, &size);
    return size;
}

HRESULT CKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue) noexcept
{
    const auto pfnSetAttribute = MarvaneBufferMgr::Table().pfnSetAttribute;
    return pfnSetAttribute ? pfnSetAttribute(pTarget, pszName, pValue) : E_UNEXPECTED;
}
