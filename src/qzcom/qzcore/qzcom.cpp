/*
 * Registers class factories in a list and creates components from it by identifier or class
 * number. Factories are globals that insert themselves while the library loads, so the list and
 * its mutex must work before the module object is constructed. Creation looks the factory up under
 * the mutex, then runs it without.
 */
#include "qzcom/qzcore/qzcom.h"

#include "common/Check.h"
#include "common/NoDestructor.h"
#include "qzcom/qzcore/Interlocked.h"
#include "qzcom/qzcore/Mutex.h"

CQZComModule* g_pQZComModule = nullptr;
CQZComModule g_QZComModule;

CQZComClassFactory::CQZComClassFactory(Creator pfnCreate, std::int32_t classNumber)
    : m_pfnCreate(pfnCreate), m_classNumber(classNumber)
{
    CQZComModule::InsertClassFactory(this);
}

// A Data1 that is 21 above the base gives class number 21; the check then catches an identifier
// that differs in another field.
CQZComClassFactory::CQZComClassFactory(Creator pfnCreate, const _GUID& clsid)
    : CQZComClassFactory(pfnCreate, static_cast<std::int32_t>(clsid.Data1 - IID_BaseZUID.Data1))
{
    QZ_CHECK(MakeZUID(m_classNumber) == clsid);
}

CQZComModule::CQZComModule()
{
    QZ_CHECK(!g_pQZComModule);
    g_pQZComModule = this;
}

CQZMutex& CQZComModule::Mutex()
{
    static qz::NoDestructor<CQZMutex> mutex;
    return *mutex;
}

void CQZComModule::InsertClassFactory(CQZComClassFactory* pFactory)
{
    CQZAutoLock lock(Mutex());
    pFactory->m_pNext = gm_pClassFactories;
    gm_pClassFactories = pFactory;
}

const CQZComClassFactory* CQZComModule::FindClassFactory(const _GUID& clsid)
{
    CQZAutoLock lock(Mutex());
    const CQZComClassFactory* pFactory = gm_pClassFactories;
    while (pFactory && MakeZUID(pFactory->m_classNumber) != clsid)
        pFactory = pFactory->m_pNext;
    // The pointer stays good after the unlock, because factories are never taken out of the list.
    return pFactory;
}

HRESULT CQZComModule::CoCreate(const _GUID& clsid, const _GUID& iid, IUnknown** ppUnknown)
{
    // The creator runs outside the mutex, since it may create components itself.
    const CQZComClassFactory* pFactory = FindClassFactory(clsid);
    if (!pFactory)
        return E_FAIL;

    // Starts null because _CreateInstance checks that its slot is empty.
    void* pv = nullptr;
    const HRESULT hr = pFactory->CreateInstance(iid, &pv);
    *ppUnknown = static_cast<IUnknown*>(pv);
    return hr;
}

void CQZComModule::LockGlobals()
{
    // The holder may still create components, since CQZAutoLock passes when this thread has the
    // mutex. A second LockGlobals on the same thread fails the check in CQZMutex::Lock.
    Mutex().Lock();
}

void CQZComModule::UnlockGlobals()
{
    Mutex().Unlock();
}

std::int32_t CQZComModule::Lock()
{
    return QZInterlockedInc(&gm_lLockCount);
}

std::int32_t CQZComModule::Unlock()
{
    return QZInterlockedDec(&gm_lLockCount);
}

std::int32_t CQZComModule::GetLockCount()
{
    return std::atomic_ref(gm_lLockCount).load();
}

HRESULT QZCoCreateObject(const _GUID& clsid, const _GUID& iid, IUnknown** ppUnknown)
{
    QZ_CHECK(!*ppUnknown);
    return CQZComModule::CoCreate(clsid, iid, ppUnknown);
}

HRESULT QZCoCreateObject(std::int32_t classNumber, const _GUID& iid, IUnknown** ppUnknown)
{
    return QZCoCreateObject(MakeZUID(classNumber), iid, ppUnknown);
}
