/*
 * Supplies the library with the host's socket and thread provider, chosen by a class number.
 * Created objects carry one reference, which passes to the caller.
 */
#include "marvane/BundledHost.h"

#include "host/Errors.h"
#include "host/HostObject.h"
#include "host/HostSocket.h"

#include <new>
#include <thread>

namespace {

/// Plain threads that free themselves when they end. This host has no occurrences, so it never wakes them.
class CHostThreadProvider final : public CHostObject<CHostThreadProvider, IQZAsyncSocketThreadProvider> {
public:
    HRESULT CreateThread(ThreadProc pfnRun, void* pArgument, WakeProc, void*) override
    {
        if (!pfnRun)
            return E_INVALIDARG;
        return CatchAsResult([&] {
            // Nobody joins the thread, so the argument must stay valid for as long as the function
            // uses it. A failure to start it comes back as a result code.
            std::thread(pfnRun, pArgument).detach();
            return S_OK;
        });
    }

    HRESULT CheckOccurrences() override { return S_OK; }
    HRESULT DestroyThread(THTHREADREC**) override { return S_OK; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
};

} // namespace

IUnknown* MarvaneHostCreateClass(int kind)
{
    switch (kind) {
    case kGXAsyncSocket:
        return new (std::nothrow) CHostSocket;
    case kGXThreadProvider:
        return new (std::nothrow) CHostThreadProvider;
    // An unknown kind gives null, just as a failed allocation does.
    default:
        return nullptr;
    }
}
