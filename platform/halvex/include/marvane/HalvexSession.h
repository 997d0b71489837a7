#pragma once

#include "marvane/FlexData.h"

#include <cstdint>

// The host's side of the bundled publish-subscribe stack, libhvrealt. It has no wire protocol: a session and its items
// live in this process, and its subscribers are the sockets whose callback gives it for GetUserSession with "halvex".

enum HalvexRights : std::uint32_t {
    kHalvexNoRights = 0,
    kHalvexRead = 0x10,
    kHalvexWrite = 0x20,
    kHalvexReadWrite = kHalvexRead | kHalvexWrite,
};

/// What an item tells its writers that it holds. Narrow text that a socket writes to a raw item arrives as a blob;
/// apart from that, an item takes every value as it comes.
enum HalvexNativeKind : std::uint16_t {
    kHalvexAnyKind = 0,
    kHalvexLogical = 2,
    kHalvexNumeric = 3,
    kHalvexText = 0x1005,
    kHalvexWideText = 0x1006,
    kHalvexRaw = 0x1009,
};

struct HalvexSample {
    const IFlexData* pValue = nullptr; ///< Null leaves the item's value as it is.
    std::uint64_t quality = 0;         ///< 0 is good.
    std::uint32_t status = 0;
    std::int64_t time = 0; ///< Ticks of 100 ns since 1601 UTC. With 0, a new value is stamped with the present time.
};

/// A set of items, for any thread and also for callbacks. The item L"plant/boiler/level" has the URL
/// halvex://plant/boiler/level, and likewise under "vrp", "sentrel" and "terravo". Case matters.
///
/// Every change reaches every subscriber, the writer included, in order; update rates, deadbands and buffer limits
/// have no effect. A socket whose item is not defined is in the error state until it is.
struct IHalvexLocalSession : IUnknown {
    static constexpr _GUID kIID{0x6E1B52C4, 0x0D37, 0x4F0A, {0x8B, 0x5E, 0x21, 0xC9, 0x47, 0xD3, 0xA6, 0x10}};

    /// Adds an item without a value, or changes the rights and the kind of one that is there.
    virtual HRESULT DefineItem(const wchar_t* pszPath, HalvexRights rights, HalvexNativeKind nativeKind) = 0;
    /// These two give E_INVALIDARG for an item that is not defined.
    virtual HRESULT RemoveItem(const wchar_t* pszPath) = 0;
    virtual HRESULT Publish(const wchar_t* pszPath, const HalvexSample& sample) = 0;
    /// Waits until the library has been handed all changes so far. Its callbacks follow later.
    virtual HRESULT Flush() = 0;
};

/// Creates a session without items, with one reference for the caller.
MARVANE_API HRESULT HalvexCreateLocalSession(IHalvexLocalSession** ppSession);
