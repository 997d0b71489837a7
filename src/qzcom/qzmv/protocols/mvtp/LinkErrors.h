#pragma once

#include "marvane/Marvane.h"
#include "marvane/SocketErrors.h"

/// Whether a report carries one of the codes that say that the server is gone. kSocketNotConnected is rewritten to
/// kSocketRefused, as which the host hears of it.
bool IsMVSShutDown(KRMVStatus state, HRESULT& hr) noexcept;

/// The same, and also true for a server's orderly close, which is an error without a code.
bool IsLinkLost(KRMVStatus state, HRESULT& hr) noexcept;

/// The library's own code for a socket error of the system's. Any other code is given back as it is.
HRESULT WSAEHResultToGXHResult(HRESULT hr) noexcept;
