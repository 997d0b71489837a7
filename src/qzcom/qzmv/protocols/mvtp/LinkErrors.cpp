#include "qzcom/qzmv/protocols/mvtp/LinkErrors.h"

#include <algorithm>

bool IsMVSShutDown(KRMVStatus state, HRESULT& hr) noexcept
{
    static constexpr HRESULT kGone[] = {kWSARefused, kWSAAborted, kSocketRefused, kSocketNotConnected, kSocketAborted};
    if (state != krmvConnectionError || std::ranges::count(kGone, hr) == 0)
        return false;
    if (hr == kSocketNotConnected)
        hr = kSocketRefused;
    return true;
}

bool IsLinkLost(KRMVStatus state, HRESULT& hr) noexcept
{
    return IsMVSShutDown(state, hr) || (state == krmvConnectionError && hr == S_OK);
}

HRESULT WSAEHResultToGXHResult(HRESULT hr) noexcept
{
    static constexpr struct {
        HRESULT system;
        HRESULT own;
    } kCodes[] = {
        {kWSAInvalidArgument, kSocketInvalidArgument},
        {kWSAWouldBlock, E_GXINPROGRESS},
        {kWSAAddressInUse, kSocketAddressInUse},
        {kWSANetworkDown, kSocketNetworkDown},
        {kWSANetworkUnreachable, kSocketNetworkDown},
        {kWSAAborted, kSocketAborted},
        {kWSANoBufferSpace, kSocketNoBufferSpace},
        {kWSAAlreadyConnected, kSocketAlreadyConnected},
        {kWSANotConnected, kSocketNotConnected},
        {kWSATimedOut, kSocketTimedOut},
        {kWSARefused, kSocketRefused},
        {kWSAHostNotFound, kSocketHostNotFound},
    };
    for (const auto& code : kCodes) {
        if (code.system == hr)
            return code.own;
    }
    return hr;
}
