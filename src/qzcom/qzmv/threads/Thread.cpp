#include "qzcom/qzmv/threads/Thread.h"

#include "common/NoDestructor.h"
#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzcore/SharedComPtr.h"
#include "qzcom/qznetcon/ClassCreator.h"

#include <memory>
#include <mutex>

#include <pthread.h>

namespace {

using ProviderPtr = CQZHostPtr<IQZAsyncSocketThreadProvider>;

CQZSharedPtr<ProviderPtr>& ThreadProvider()
{
    static qz::NoDestructor<CQZSharedPtr<ProviderPtr>> g_pThreadProvider;
    return *g_pThreadProvider;
}

HRESULT ObtainThreadProvider(ProviderPtr& pProvider)
{
    // Two threads that come at once must not each ask the host.
    static qz::NoDestructor<std::mutex> asking;
    const std::lock_guard lock(*asking);
    pProvider = ThreadProvider().Load();
    if (pProvider)
        return S_OK;
    const HRESULT hr = QZCreateGXClass(kGXThreadProvider, pProvider);
    ThreadProvider().Exchange(pProvider);
    return hr;
}

} // namespace

HRESULT QZMVThread::create(ThreadProc pfnRun, void* pArgument, QZMVKindOfThread kind, WakeProc pfnWake,
                           void* pContext) noexcept
{
    ProviderPtr pProvider;
    HRESULT hr = ObtainThreadProvider(pProvider);
    if (pProvider)
        hr = pProvider->CreateThread(pfnRun, pArgument, pfnWake, pContext);
    if (SUCCEEDED(hr) || kind == kHostThreadOnly)
        return hr;

    return QZGuarded([&] {
        std::unique_ptr<QZMVThread> pThread(new QZMVThread(pfnRun, pArgument));
        pThread->start("Marvane Thread", 0);
        static_cast<void>(pThread.release());
        return S_OK;
    });
}

int QZMVThread::proc()
{
    // The base class still uses this object after proc returns, so it goes with the thread's own storage.
    thread_local const std::unique_ptr<QZMVThread> pSelf(this);
    pthread_detach(pthread_self());
    m_proc(m_arg);
    return 0;
}

void QZMVThreadCheckOccurrences()
{
    if (const ProviderPtr pProvider = ThreadProvider().Load())
        pProvider->CheckOccurrences();
}

void QZMVThreadDestroyGXThread(THTHREADREC** ppThread)
{
    if (const ProviderPtr pProvider = ThreadProvider().Load())
        pProvider->DestroyThread(ppThread);
}

void QZMVThreadDestroyThreadProvider()
{
    ThreadProvider().Exchange(nullptr);
}
