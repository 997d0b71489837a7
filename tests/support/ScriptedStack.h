/*
 * Plays a whole publish-subscribe session with one object: NewRealTime and a successful
 * SubscribeItem both hand out the object itself, so calls on the source, the real-time object and
 * the item land in the same fields. A test sets hrSubscribe, hrWrite and details to choose the
 * answers, then looks at the recorded fields to see what was asked. The fields have no lock of
 * their own and rely on the caller's.
 */
#pragma once

#include "halvex/hvrealt/RealTimeSource.h"
#include "halvex/hvstatic/VarData.h"
#include "qzcom/qzcore/qzcomimpl.h"

#include <string>
#include <vector>

namespace support {

/// The session, its real-time object and its items in one. The library calls it under the engine mutex.
class ScriptedStack : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                      public IHalvexRealTimeSource,
                      public IHalvexRealTime,
                      public IHalvexItem {
public:
    // Maps the source interface alone; the other two are reached through the pointers that
    // NewRealTime and SubscribeItem return.
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<ScriptedStack, IHalvexRealTimeSource>(); }
    // Left pure, so the class stays abstract and a derived class has to supply the reference
    // counting.
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;
    virtual ~ScriptedStack() = default;

    HRESULT NewRealTime(IHalvexRealTimeReceiver2* pReceiver, IHalvexRealTime** ppRealTime) override
    {
        ++realTimesMade;
        receiver = pReceiver;
        *ppRealTime = CQZComPtr(this).Detach();
        return S_OK;
    }

    HRESULT SubscribeItem(const wchar_t* pszPath, HalvexCookie newCookie, SubscriptionAttributes* pAttributes,
                          IHalvexItem** ppItem) override
    {
        // Recorded before hrSubscribe is looked at, so a refused subscription leaves its request
        // here too.
        path = pszPath;
        cookie = newCookie;
        attributes = *pAttributes;
        if (SUCCEEDED(hrSubscribe))
            *ppItem = CQZComPtr(this).Detach();
        return hrSubscribe;
    }

    // The brackets show in calls which writes were grouped: two values in one flushed write leave
    // "[ww]".
    HRESULT BeginFlushedWrite() override { return Note('['); }
    HRESULT EndFlushedWrite() override { return Note(']'); }

    HRESULT WriteValue(const VarData* pValue) override
    {
        // Kept whatever hrWrite says, so written holds the attempts and not just the successes.
        written.push_back(*pValue);
        Note('w');
        return hrWrite;
    }

    HRESULT SetAttributes(SubscriptionAttributes* pAttributes) override
    {
        attributes = *pAttributes;
        return S_OK;
    }

    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    HRESULT GetDetails(ITEMDETAILS* pDetails) override
    {
        *pDetails = details;
        return S_OK;
    }

    HRESULT hrSubscribe = S_OK;
    HRESULT hrWrite = S_OK;
    ITEMDETAILS details{.detailsMask = 6, .accessRights = 0x30};

    int realTimesMade = 0;
    CQZComPtr<IHalvexRealTimeReceiver2> receiver;
    std::wstring path;
    HalvexCookie cookie = 0;
    SubscriptionAttributes attributes;
    std::vector<VarData> written;
    std::string calls;

private:
    HRESULT Note(char call)
    {
        calls += call;
        return S_OK;
    }
};

} // namespace support
