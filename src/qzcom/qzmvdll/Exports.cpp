#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzcom.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"
#include "qzcom/qzmv/protocols/pubsub/HalvexClient.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"
#include "qzcom/qzmv/threads/Thread.h"

HRESULT QZMVCreateInstance(IMarvaneCallback* pCallback, void* pCookie, IMarvane** ppSocket)
{
    if (!ppSocket)
        return E_INVALIDARG;
    CQZComPtr<IMarvane> pSocket;
    const HRESULT hr = QZCoCreateObject(kClassMarvane, pSocket);
    if (pSocket)
        pSocket->SetCallback(pCookie, pCallback);
    *ppSocket = pSocket.Detach();
    return hr;
}

HRESULT QZMVTerminateApp()
{
    {
        const CQZAutoLock lock(g_qzmvMutex);
        QZMVMVTPTerminateApp();
        HalvexShutdown();
    }
    QZMVThreadDestroyGXThread(nullptr);
    QZMVThreadDestroyThreadProvider();
    return S_OK;
}

HRESULT QZMVCKRFlexCreate(IFlexData** ppValue)
{
    return QZMVCKRFlexCopy(nullptr, ppValue);
}

HRESULT QZMVCKRFlexCopy(const IFlexData* pSource, IFlexData** ppValue)
{
    return ppValue ? CKRFlexCopy(pSource, ppValue) : E_INVALIDARG;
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
    *pSize = CKRFlexGetSize(pValue);
    return pValue ? S_OK : E_FAIL;
}

HRESULT QZMVCKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue)
{
    return pTarget && pszName && pValue ? CKRFlexSetAttribute(pTarget, pszName, pValue) : E_INVALIDARG;
}
