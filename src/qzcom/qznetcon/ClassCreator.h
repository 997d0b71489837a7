#pragma once

#include "marvane/ComPtr.h"
#include "marvane/Host.h"

#include <atomic>
#include <cstdint>

// The library's side of the host's class creator. Any thread may use it.

inline constexpr HRESULT kNoClassCreator = MakeHResult(0x80000001);
inline constexpr HRESULT kClassRefused = MakeHResult(0x80000002);

/// Where the host's objects come from, and whether its sockets may be used.
struct CQZSocketProvider {
    std::atomic<QZGXClassCreator> pfnCreator = nullptr;
    std::atomic<bool> bEnabled = true;
};

/// Asks the host for an object of a kind; the caller owns its one reference. A socket that cannot be had gives E_FAIL.
/// Any other kind gives kClassRefused, or kNoClassCreator with the slot untouched.
HRESULT QZCreateGXClass(std::int32_t kind, IUnknown** ppUnknown);

/// The same into a counted pointer to the kind's interface, which is null after a failure.
template <class I>
HRESULT QZCreateGXClass(std::int32_t kind, CQZComPtr<I>& pObject)
{
    IUnknown* pUnknown = nullptr;
    const HRESULT hr = QZCreateGXClass(kind, &pUnknown);
    pObject = CQZComPtr<I>::Adopt(static_cast<I*>(pUnknown));
    return hr;
}

/// While the provider is off, every request for a socket fails. It starts on.
void DisableGXSocketProvider();
void EnableGXSocketProvider();
bool GXSocketProviderEnabled();

/// Whether the host has registered a creator.
bool GXConnected();
