#pragma once

#include "marvane/Host.h"
#include "qzcom/qzcore/Guarded.h"

#include <atomic>
#include <cstdint>
#include <memory>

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

/// The library's one reference to an object of the host's, which the last copy releases. Copying calls nothing of the
/// host's, so it is safe under a lock, and the host's own count need not be safe for threads.
template <class I>
using CQZHostPtr = std::shared_ptr<I>;

/// Asks the host for an object as its kind's interface, which is null after a failure.
template <class I>
HRESULT QZCreateGXClass(std::int32_t kind, CQZHostPtr<I>& pObject) noexcept
{
    pObject.reset();
    return QZGuarded([&] {
        IUnknown* pUnknown = nullptr;
        const HRESULT hr = QZCreateGXClass(kind, &pUnknown);
        if (pUnknown)
            pObject.reset(static_cast<I*>(pUnknown), [](I* p) { p->Release(); });
        return hr;
    });
}

/// While the provider is off, every request for a socket fails. It starts on.
void DisableGXSocketProvider();
void EnableGXSocketProvider();
bool GXSocketProviderEnabled();

/// Whether the host has registered a creator.
bool GXConnected();
