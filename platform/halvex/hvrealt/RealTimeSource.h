#pragma once

#include "halvex/HalvexStack.h"

/// What NewHalvexRealTime asks a session for. Any other object that a host offers as its session is refused.
struct IHalvexRealTimeSource : IUnknown {
    static constexpr _GUID kIID{0x6E1B52C5, 0x0D37, 0x4F0A, {0x8B, 0x5E, 0x21, 0xC9, 0x47, 0xD3, 0xA6, 0x10}};

    virtual HRESULT NewRealTime(IHalvexRealTimeReceiver2* pReceiver, IHalvexRealTime** ppRealTime) = 0;
};
