#include "qzcom/qzmv/protocols/null/NoProtocol.h"

#include "common/NoDestructor.h"
#include "flexdata/KRFlex.h"
#include "qz/kel/osdep/Sleep.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/Report.h"
#include "qzcom/qzmv/socket/Url.h"
#include "qzcom/qzmv/threads/Thread.h"

namespace {

constexpr std::uint32_t kPollIntervalMs = 10;
constexpr std::uint32_t kEveryWritesNumber = 0;

/// Guarded by g_qzmvMutex.
CKRFlex& LoopbackValue()
{
    static qz::NoDestructor<CKRFlex> s_pfd;
    if (!s_pfd->IsActive())
        s_pfd->Init(0);
    return *s_pfd;
}

} // namespace

CQZComClassFactory g_CMV_NoProtocolClassFactory(CQZComCreator<CQZComObject<CMV_NoProtocol>>::_CreateInstance,
                                                kClassNoProtocol);

CQZMVCookieJar<CMV_NoProtocol*, CMV_NoProtocol*>& CMV_NoProtocol::CookieJar()
{
    static qz::NoDestructor<CQZMVCookieJar<CMV_NoProtocol*, CMV_NoProtocol*>> s_noProtocolCookieJar;
    return *s_noProtocolCookieJar;
}

CMV_NoProtocol::CMV_NoProtocol()
{
    CookieJar().Add(this, this);
}

CMV_NoProtocol::~CMV_NoProtocol()
{
    CookieJar().Remove(this);
}

HRESULT CMV_NoProtocol::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode, std::int32_t)
{
    if (pUrl->m_strScheme != "test")
        return S_OK;
    m_pClient = pClient;
    ReportStatus(pClient, krmvConnecting, S_OK, "Connecting");
    ReportStatus(pClient, krmvActive, S_OK, "Connection Active");

    if (!m_pClient || !(mode & krmvAutoUpdate) || !(mode & krmvRead))
        return S_OK;
    CQZComPtr<CMV_NoProtocol> pForPoller(this);
    const HRESULT hr = QZMVThread::create(ThreadProc, this, kHostOrOwnThread, nullptr, nullptr);
    if (SUCCEEDED(hr))
        static_cast<void>(pForPoller.Detach());
    // Where only the thread is lacking, the connection still serves reads.
    return hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT CMV_NoProtocol::Disconnect()
{
    const CQZAutoLock lock(g_qzmvMutex);
    m_pClient.Reset();
    return S_OK;
}

HRESULT CMV_NoProtocol::TriggerRead()
{
    const CQZAutoLock lock(g_qzmvMutex);
    if (m_pClient)
        m_pClient->ProtocolSetValue(&LoopbackValue());
    return S_OK;
}

HRESULT CMV_NoProtocol::TriggerWrite(const IFlexData* pValue)
{
    const CQZAutoLock lock(g_qzmvMutex);
    const CQZComPtr<IMarvaneProtocolClient> pClient = m_pClient;
    if (!pClient)
        return S_OK;
    ReportWriteProgress(pClient.Get(), kWriteAck, kEveryWritesNumber);
    ReportStatus(pClient.Get(), krmvActive, S_OK, WriteProgressText(kWriteBegin, kEveryWritesNumber).View());
    if (const HRESULT hr = LoopbackValue().SetFlexData(pValue); FAILED(hr)) {
        ReportStatus(pClient.Get(), krmvConnectionError, hr, kMsgCantWrite);
        return hr;
    }
    ReportWriteProgress(pClient.Get(), kWriteEnd, kEveryWritesNumber);
    return S_OK;
}

void* CMV_NoProtocol::ThreadProc(void* pHandler)
{
    const auto pSelf = CQZComPtr<CMV_NoProtocol>::Adopt(static_cast<CMV_NoProtocol*>(pHandler));
    for (;;) {
        qz::kel::osdep::Sleep(kPollIntervalMs);
        const CQZAutoLock lock(g_qzmvMutex);
        if (!pSelf->m_pClient)
            return nullptr;
        pSelf->TriggerRead();
    }
}
