/*
 * Creates and closes the socket and answers what a host asks about its state. A new socket holds
 * itself through m_pSelf; when the host's last reference goes, Release calls Close, which drops
 * that share, disconnects and may wait for running callbacks. Calls still under way keep the
 * memory through the shared pointer that Enter puts in each.
 */
#include "qzcom/qzmv/socket/Marvane.h"

#include "common/NoDestructor.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"

// The socket's life, and what a host may ask of it without anything happening.

CQZComClassFactory g_CMarvaneClassFactory(CMarvane::_CreateInstance, kClassMarvane);

HRESULT CMarvane::_CreateInstance(void*, const _GUID& iid, void** ppv)
{
    QZ_CHECK(!*ppv);
    // The constructor makes its first value through this table; before loading, that value would
    // be null.
    MarvaneBufferMgr::LoadCKRFlexFunctionPtrs();
    return QZGuarded([&] {
        const auto pSocket = std::make_shared<CMarvane>();
        const HRESULT hr = pSocket->QueryInterface(iid, ppv);
        // Up to here only the local pointer owns the socket, so a failed query destroys it on
        // return.
        if (SUCCEEDED(hr))
            pSocket->m_pSelf = pSocket;
        return hr;
    });
}

CQZMVCookieJar<CMarvane*, CMarvane*>& CMarvane::CookieJar()
{
    static qz::NoDestructor<CQZMVCookieJar<CMarvane*, CMarvane*>> g_qzmvCookieJar;
    return *g_qzmvCookieJar;
}

CMarvane::CMarvane() : m_spValue(CKRFlexCreate())
{
    CookieJar().Add(this, this);
}

CMarvane::~CMarvane()
{
    CookieJar().Remove(this);
}

HRESULT CMarvane::QueryInterface(const _GUID& iid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    return QZComInternalQueryInterface(this, QZInterfaceMap<CMarvane, IMarvane, IMarvaneProtocolClient>(), iid, ppv);
}

std::uint32_t CMarvane::AddRef()
{
    return ++m_hostReferences;
}

std::uint32_t CMarvane::Release()
{
    const std::uint32_t count = --m_hostReferences;
    if (count == 0)
        Close();
    return count;
}

void CMarvane::Close() noexcept
{
    // Declared before the lock so that it is destroyed after it: this may be the last share, and
    // the mutex lies in the socket's memory.
    std::shared_ptr<CMarvane> pSelf;
    CQZComPtr<IMarvaneCallback> pCallback;
    Lock lock(m_mutex);
    // A callback that is still running may take a reference and drop it again.
    if (!m_pSelf)
        return;
    pSelf = std::move(m_pSelf);
    m_bClosed = true;
    pCallback = std::move(m_spCallback);
    m_events.Signal(SyncEvent::Ended);

    Unlocked(lock, [&] {
        pCallback.Reset();
        SocketCall call = Enter();
        InternalDisconnect(call);
        return S_OK;
    });
    // Inside a callback the count may include the caller's own and then could not reach zero;
    // under the engine mutex, a running callback might need that mutex to finish.
    if (!MustNotWait())
        m_events.Wait(lock, krmvWaitForever, [&] { return m_handedOut.Callbacks() == 0; });
}

void CMarvane::EndCallback(CHandedOut::Kinds back) noexcept
{
    m_handedOut.Back(CHandedOut::kCallback | back);
    if (!m_bClosed)
        return;
    const Lock lock(m_mutex);
    if (m_handedOut.Callbacks() == 0)
        m_events.Signal(SyncEvent::Ended);
}

SocketCall CMarvane::Enter()
{
    {
        const Lock lock(m_mutex);
        if (m_bTcpip && !m_bInConnect)
            return {shared_from_this(), false, m_connection};
    }
    // Passed as a function so that the number can be read once the engine mutex is held; one read
    // before waiting for it could be stale.
    return {shared_from_this(), [this] {
                const Lock lock(m_mutex);
                return m_connection;
            }};
}

bool CMarvane::MustNotWait() noexcept
{
    return gm_callbackDepth > 0 || g_qzmvMutex.IsNesting();
}

HRESULT CMarvane::SetCallback(void* pCookie, IMarvaneCallback* pCallback)
{
    ReplaceCallback(pCallback, pCookie);
    return S_OK;
}

void CMarvane::_SetCallBack(IMarvaneCallback* pCallback)
{
    ReplaceCallback(pCallback, std::nullopt);
}

void CMarvane::ReplaceCallback(CQZComPtr<IMarvaneCallback> pCallback, std::optional<void*> cookie)
{
    // The old callback leaves with the parameter, after the lock.
    const Lock lock(m_mutex);
    // A null cookie from SetCallback is still a value and is stored; only nullopt keeps the old
    // one.
    m_pCookie = cookie.value_or(m_pCookie);
    if (m_pSelf)
        std::swap(m_spCallback, pCallback);
}

void CMarvane::_GetCallBack(IMarvaneCallback** ppCallback)
{
    Get(ppCallback, [&] { return CQZComPtr(m_spCallback).Detach(); });
}

HRESULT CMarvane::GetLastStatus(void** ppCookie, KRMVStatus* pState, HRESULT* pResult, IQZStr* pText)
{
    // Without Enter, this need not wait for an operation under the engine mutex. Unlike
    // GetLastError, it leaves m_bStatusUpdated as it is.
    const Lock lock(m_mutex);
    if (ppCookie)
        *ppCookie = m_pCookie;
    if (pState)
        *pState = m_refusal ? m_refusal->state : m_lStatus;
    if (pResult)
        *pResult = m_refusal ? S_OK : m_lLastError;
    return pText ? (m_refusal ? m_refusal->text : m_strStatus).AssignTo(pText) : S_OK;
}

HRESULT CMarvane::GetLastError()
{
    return Locked([&] {
        m_bStatusUpdated = false;
        return m_lLastError;
    });
}

HRESULT CMarvane::GetURL(IQZStr* pUrl)
{
    return Locked([&] { return m_strURL.AssignTo(pUrl); });
}

// GetURL gives the text passed to ConnectTo, options included; this gives the target without them,
// or where a link has led, and is empty after a disconnect or for an invalid URL.
HRESULT CMarvane::GetActualURL(IQZStr* pUrl)
{
    return Locked([&] { return m_strActualURL.AssignTo(pUrl); });
}

HRESULT CMarvane::GetAccessMode(KRMVAccessModes* pMode)
{
    return Get(pMode, [&] { return m_lAccessMode; });
}

std::int32_t CMarvane::GetDataUpdated()
{
    return Locked([&] { return m_bDataUpdated || m_clientBuffer.FreshDataAvailable(); });
}

std::int32_t CMarvane::GetStatusUpdated()
{
    return Locked([&] { return m_bStatusUpdated; });
}
