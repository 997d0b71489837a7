#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzcom.h"
#include "qzcom/qzmv/EngineMutex.h"
#include "qzcom/qzmv/protocols/mvtp/Worker.h"
#include "qzcom/qzmv/protocols/pubsub/HalvexClient.h"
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
