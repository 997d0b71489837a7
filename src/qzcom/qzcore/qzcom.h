#pragma once

#include "marvane/ComPtr.h"
#include "marvane/Unknown.h"

#include <cstdint>

// How components are found and created: class numbers, their factories, and the module that lists them.

class CQZMutex;

enum QZClassNumber : std::int32_t {
    kClassNone = 0,
    kClassMarvane = 1,
    kClassAsyncSocket = 2,
    kClassMVDParser = 10,
    kClassTabTextParser = 11,
    kClassFlexPacketParser = 12,
    kClassRIFFParser = 13,
    kClassLinkParser = 14,
    kClassRawTextParser = 15,
    kClassPeekStream = 16,
    kClassNoProtocol = 20,
    kClassMVTPProtocol = 21,
    kClassFileProtocol = 22,
    kClassTCPIPProtocol = 28,
    kClassDemoProtocol = 29,
    kClassVRProtocol = 34,
};

constexpr bool QzIsEqualGUID(_GUID a, _GUID b) noexcept
{
    return a == b;
}

/// Whether a query asks for IUnknown. Some hosts spell the identifier with two of its bytes exchanged.
constexpr bool QzIsUnknownIID(const _GUID& iid) noexcept
{
    constexpr _GUID kExchanged{0, 0, 0, {0, 0xC0, 0, 0, 0, 0, 0, 0x46}};
    return iid == IID_IUnknown || iid == kExchanged;
}

/// Makes one class creatable by its number. A factory is a global in its class's source file, which registers itself
/// when the library is loaded and stays for good:
///
///     CQZComClassFactory g_CThingClassFactory(CQZComCreator<CQZComObject<CThing>>::_CreateInstance, kClassThing);
class CQZComClassFactory {
public:
    using Creator = HRESULT (*)(void* pOuter, const _GUID& iid, void** ppv);

    CQZComClassFactory(Creator pfnCreate, std::int32_t classNumber);
    /// The identifier is one that MakeZUID gives.
    CQZComClassFactory(Creator pfnCreate, const _GUID& clsid);

    CQZComClassFactory(const CQZComClassFactory&) = delete;
    CQZComClassFactory& operator=(const CQZComClassFactory&) = delete;

    HRESULT CreateInstance(const _GUID& iid, void** ppv) const { return m_pfnCreate(nullptr, iid, ppv); }

private:
    friend class CQZComModule;

    const CQZComClassFactory* m_pNext = nullptr;
    const Creator m_pfnCreate;
    const std::int32_t m_classNumber;
};

/// The library as a whole: its factories and its version. All its state is static and valid from the start, so it
/// serves units that are initialised before the one module object is. Any thread may use it.
class CQZComModule {
public:
    CQZComModule();

    static void InsertClassFactory(CQZComClassFactory* pFactory);
    /// E_FAIL when the class has no factory, else the factory's result.
    static HRESULT CoCreate(const _GUID& clsid, const _GUID& iid, IUnknown** ppUnknown);

    static void LockGlobals();
    static void UnlockGlobals();

    static std::int32_t Lock();
    static std::int32_t Unlock();
    static std::int32_t GetLockCount();

    // Defined beside the library's entry points.
    static const std::int16_t gm_Major;
    static const std::int16_t gm_Minor;
    static const std::int16_t gm_Stage;
    static const std::int16_t gm_Build;
    static const char* const gm_BuildTime;

private:
    static CQZMutex& Mutex();
    static const CQZComClassFactory* FindClassFactory(const _GUID& clsid);

    static inline std::int32_t gm_lLockCount = 0;

    // Newest first. Guarded by Mutex().
    static inline const CQZComClassFactory* gm_pClassFactories = nullptr;
};

extern CQZComModule g_QZComModule;
extern CQZComModule* g_pQZComModule;

/// Creates a component and gives one reference to the interface. The slot must be empty.
HRESULT QZCoCreateObject(const _GUID& clsid, const _GUID& iid, IUnknown** ppUnknown);
HRESULT QZCoCreateObject(std::int32_t classNumber, const _GUID& iid, IUnknown** ppUnknown);

/// The same into a counted pointer, which is null after a failure.
template <class I>
HRESULT QZCoCreateObject(std::int32_t classNumber, CQZComPtr<I>& pObject)
{
    IUnknown* pUnknown = nullptr;
    const HRESULT hr = QZCoCreateObject(classNumber, I::kIID, &pUnknown);
    pObject = CQZComPtr<I>::Adopt(static_cast<I*>(pUnknown));
    return hr;
}
