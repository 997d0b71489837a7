/*
 * Answers an interface query by walking the object's map in order, either adding a plain row's
 * offset to the object's address or calling the row's function.
 */
#include "qzcom/qzcore/qzcomimpl.h"

namespace {

HRESULT GiveInterface(void* pObject, const _QZCOM_INTMAP_ENTRY& row, void** ppv)
{
    auto* pInterface = reinterpret_cast<IUnknown*>(static_cast<std::byte*>(pObject) + row.offset);
    pInterface->AddRef();
    *ppv = pInterface;
    return S_OK;
}

} // namespace

HRESULT QZComInternalQueryInterface(void* pObject, const _QZCOM_INTMAP_ENTRY* pEntries, const _GUID& iid, void** ppv)
{
    QZ_CHECK(pObject && ppv && pEntries->function == _QZCOM_INTMAP_ENTRY::Plain());
    *ppv = nullptr;
    // The first row answers, so every IUnknown query on an object gives the same pointer.
    if (QzIsUnknownIID(iid))
        return GiveInterface(pObject, *pEntries, ppv);

    for (const auto* pRow = pEntries; pRow->function; ++pRow) {
        if (pRow->piid && *pRow->piid != iid)
            continue;
        if (pRow->function == _QZCOM_INTMAP_ENTRY::Plain()) {
            QZ_CHECK(pRow->piid);
            return GiveInterface(pObject, *pRow, ppv);
        }
        // Only a row that was written for this very identifier may refuse it for good.
        const HRESULT hr = pRow->function(pObject, iid, ppv, pRow->offset);
        // S_FALSE, or a failure from a row without an identifier, lets the search go on to the
        // later rows.
        if (hr == S_OK || (FAILED(hr) && pRow->piid))
            return hr;
    }
    return E_NOINTERFACE;
}
