/*
 * Gives host objects their reference count and interface lookup, from the first reference to
 * deletion by the last Release.
 */
#pragma once

#include "marvane/Unknown.h"

#include <atomic>

/// IUnknown for an object outside the library. It is born with the caller's reference.
template <class Derived, class Interface, class... Others>
class CHostObject : public Interface, public Others... {
public:
    HRESULT QueryInterface(const _GUID& iid, void** ppv) final
    {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = iid == IID_IUnknown || iid == Interface::kIID ? static_cast<Interface*>(this) : nullptr;
        ((*ppv = iid == Others::kIID ? static_cast<Others*>(this) : *ppv), ...);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    std::uint32_t AddRef() final { return ++m_nRefs; }

    std::uint32_t Release() final
    {
        // The result is kept in a local because the object may be gone after the decrement.
        // Deleting as Derived runs the full destructor without a virtual one.
        const std::uint32_t left = --m_nRefs;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

private:
    std::atomic<std::uint32_t> m_nRefs = 1;
};
