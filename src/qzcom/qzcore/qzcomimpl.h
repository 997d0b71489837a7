#pragma once

#include "common/Check.h"
#include "qzcom/qzcore/Interlocked.h"
#include "qzcom/qzcore/qzcom.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// How a component is written. The class names its interfaces and leaves IUnknown to CQZComObject:
//
//     class CThing : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IFirst, public ISecond {
//     public:
//         static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CThing, IFirst, ISecond>(); }
//         ...
//         virtual ~CThing();
//     };
//
// To be held by CQZComPtr<CThing>, a class with several interfaces declares AddRef and Release again, as "override =
// 0".

/// One row of an interface map. The first row is a plain one and also answers for IUnknown.
struct _QZCOM_INTMAP_ENTRY {
    /// Answers a query itself: S_OK when it has filled the slot, above that to let the search go on.
    using Function = HRESULT (*)(void* pObject, const _GUID& iid, void** ppv, std::ptrdiff_t argument);

    /// Stands in place of a function where the offset alone leads to the interface.
    static Function Plain() noexcept { return reinterpret_cast<Function>(1); }

    const _GUID* piid;     ///< Null in a function row that is asked about every identifier.
    std::ptrdiff_t offset; ///< From the object to the interface; in a function row, the function's argument.
    Function function;     ///< Null ends the map.
};

/// Answers a query from an interface map.
HRESULT QZComInternalQueryInterface(void* pObject, const _QZCOM_INTMAP_ENTRY* pEntries, const _GUID& iid, void** ppv);

/// The plain row for interface I of class T.
template <class T, class I>
_QZCOM_INTMAP_ENTRY QZInterfaceEntry() noexcept
{
    // Converting to a base that is not virtual only moves the pointer, so bare storage serves to measure it.
    alignas(T) std::byte storage[sizeof(T)];
    I* pInterface = reinterpret_cast<T*>(storage);
    return {&I::kIID, reinterpret_cast<std::byte*>(pInterface) - storage, _QZCOM_INTMAP_ENTRY::Plain()};
}

/// A map of plain rows.
template <class T, class... Interfaces>
const _QZCOM_INTMAP_ENTRY* QZInterfaceMap() noexcept
{
    static const _QZCOM_INTMAP_ENTRY _entries[] = {QZInterfaceEntry<T, Interfaces>()..., {}};
    return _entries;
}

/// Any thread may count references; the object's own state needs a lock of the object's choosing.
struct CQZComMultiThreadModelNoCS {
    static std::int32_t Increment(std::int32_t* pCount) noexcept { return QZInterlockedInc(pCount); }
    static std::int32_t Decrement(std::int32_t* pCount) noexcept { return QZInterlockedDec(pCount); }
};

/// Holds a component's reference count, which belongs to the object and is never copied with it.
class CQZComObjectRootBase {
protected:
    CQZComObjectRootBase() = default;
    CQZComObjectRootBase(const CQZComObjectRootBase&) noexcept {}
    CQZComObjectRootBase& operator=(const CQZComObjectRootBase&) noexcept { return *this; }
    ~CQZComObjectRootBase() = default;

    std::int32_t m_lRefCount = 0;
};

/// The first base of every component class.
template <class ThreadModel>
class CQZComObjectRootEx : public CQZComObjectRootBase {
protected:
    std::int32_t InternalAddRef() noexcept { return ThreadModel::Increment(&m_lRefCount); }
    std::int32_t InternalRelease() noexcept { return ThreadModel::Decrement(&m_lRefCount); }
};

/// Completes a component class with the three operations of IUnknown.
template <class T>
class CQZComObject final : public T {
public:
    using T::T;

    // References that T's destructor takes and drops must not bring the count to 0 a second time.
    ~CQZComObject() override { this->m_lRefCount = 1; }

    HRESULT QueryInterface(const _GUID& iid, void** ppv) override
    {
        return ppv ? QZComInternalQueryInterface(this, T::_GetEntries(), iid, ppv) : E_INVALIDARG;
    }

    std::uint32_t AddRef() override
    {
        const std::int32_t count = this->InternalAddRef();
        QZ_CHECK(count != 0);
        return static_cast<std::uint32_t>(count);
    }

    // Out of line, or g++ warns of a use after free wherever two references to one object are dropped in a row.
    [[gnu::noinline]] std::uint32_t Release() override
    {
        const std::int32_t count = this->InternalRelease();
        QZ_CHECK(count >= 0);
        if (count == 0)
            delete this;
        return static_cast<std::uint32_t>(count);
    }

    virtual HRESULT RemoteNext(std::uint32_t, wchar_t**, std::uint32_t*) { return S_OK; }
};

/// Creates a CQZComObject<T>.
template <class Object>
struct CQZComCreator {
    /// For an object that has no factory: the caller owns its one reference. Null if it could not be made.
    template <class... Args>
    [[nodiscard]] static Object* CreateInstance(Args&&... args) noexcept
    {
        try {
            auto* pObject = new Object(std::forward<Args>(args)...);
            QZ_CHECK(pObject->AddRef() == 1);
            return pObject;
        } catch (...) {
            return nullptr;
        }
    }

    /// What a class factory calls. The slot must be empty.
    static HRESULT _CreateInstance(void* /*pOuter*/, const _GUID& iid, void** ppv)
    {
        QZ_CHECK(!*ppv);
        const auto pObject = CQZComPtr<Object>::Adopt(CreateInstance());
        return pObject ? pObject->QueryInterface(iid, ppv) : E_OUTOFMEMORY;
    }
};

/// A new component of class T; what its construction throws reaches the caller.
template <class T, class... Args>
CQZComPtr<T> QZMakeObject(Args&&... args)
{
    auto* pObject = new CQZComObject<T>(std::forward<Args>(args)...);
    return CQZComPtr<T>(pObject);
}
