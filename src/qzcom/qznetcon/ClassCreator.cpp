#include "qzcom/qznetcon/ClassCreator.h"

namespace {

constinit CQZSocketProvider g_SocketProvider;

} // namespace

HRESULT QZSetGXClassCreator(QZGXClassCreator pfnCreator)
{
    g_SocketProvider.pfnCreator = pfnCreator;
    return S_OK;
}

HRESULT QZCreateGXClass(std::int32_t kind, IUnknown** ppUnknown)
{
    const QZGXClassCreator pfnCreator = g_SocketProvider.pfnCreator;
    if (kind == kGXAsyncSocket) {
        *ppUnknown = pfnCreator && GXSocketProviderEnabled() ? pfnCreator(kind) : nullptr;
        return *ppUnknown ? S_OK : E_FAIL;
    }
    if (!pfnCreator)
        return kNoClassCreator;
    *ppUnknown = pfnCreator(kind);
    return *ppUnknown ? S_OK : kClassRefused;
}

void DisableGXSocketProvider()
{
    g_SocketProvider.bEnabled = false;
}

void EnableGXSocketProvider()
{
    g_SocketProvider.bEnabled = true;
}

bool GXSocketProviderEnabled()
{
    return g_SocketProvider.bEnabled;
}

bool GXConnected()
{
    return g_SocketProvider.pfnCreator != nullptr;
}
