/*
 * Connects a socket to a session object that the test hands in, and names the reports to expect
 * from it. Supply makes the callback that answers a request for a session by name, and
 * SessionSocket installs it in the recorder before it connects. The Status constants and functions
 * serve for comparison with what the recorder heard, while AttributeOf and BareBytes look at a
 * delivered value from its two sides.
 */
#pragma once

#include "flexdata/FlexValues.h"
#include "support/Socket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

inline constexpr KRMVAccessModes kReading = krmvRead | krmvAutoUpdate;
inline constexpr KRMVAccessModes kWriting = krmvWrite | krmvAutoUpdate;
inline constexpr KRMVAccessModes kBoth = kReading | kWriting;

inline const Status kParsing{krmvConnecting, S_OK, "Connecting: Parsing URL."};
inline const Status kConnecting{krmvConnecting, S_OK, "Connecting: Connecting to Server."};
inline const Status kSubscribed{krmvActive, S_OK, "Active:Subscription successful."};
inline const Status kNoAccess{krmvConnectionError, kErrNoAccess, "Error: No access permission."};
inline const Status kNoRead{krmvConnectionError, kErrNoReadAccess, "Error: No read permission."};
inline const Status kNoWrite{krmvConnectionError, kErrNoWriteAccess, "Error: No write permission."};
inline constexpr HRESULT kRefused = MakeHResult(0x80000003);

inline Status CantConnect(HRESULT hr)
{
    return {krmvConnectionError, hr, "Error: Can't connect to Server."};
}

inline Status SubscriptionFailed(HRESULT hr)
{
    return {krmvConnectionError, hr, "Error: Subscription failed."};
}

/// For a recorder's onSession.
inline auto Supply(IUnknown* pSession)
{
    // The callback holds its own reference, so the session lives at least as long as the callback
    // does. Detaching a copy of pHeld gives the caller a further reference, which the caller must
    // release.
    return [pHeld = CQZComPtr(pSession)](const IQZStr* pName, IUnknown** ppSession) {
        *ppSession = CQZStr::ViewOf(pName) == "halvex" ? CQZComPtr(pHeld).Detach() : nullptr;
        // Also the answer for a name other than "halvex": there the null pointer alone tells that
        // no session exists.
        return S_OK;
    };
}

/// A socket whose host supplies this publish-subscribe session.
struct SessionSocket : Socket {
    // The other constructor delegates here first, so the callback is in place by the time its
    // Connect can ask for the session.
    explicit SessionSocket(IUnknown* pSession) { heard->onSession = Supply(pSession); }

    SessionSocket(IUnknown* pSession, const std::string& url, KRMVAccessModes mode, std::int32_t options = 0)
        : SessionSocket(pSession)
    {
        Connect(url, mode, options);
    }
};

inline std::optional<std::uint64_t> AttributeOf(const Value& value, const char* pszName)
{
    Value attribute;
    std::uint64_t number = 0;
    // Success codes other than S_OK count as no attribute. GetUI64 runs only once the attribute
    // has been fetched, so an attribute that gives no unsigned number also ends as nullopt.
    if (value->GetAttribute(CQZStr(pszName), attribute.Out()) != S_OK || FAILED(attribute->GetUI64(&number)))
        return std::nullopt;
    return number;
}

/// The packet of a delivered value, without the attributes that the handler adds.
inline std::string BareBytes(const Value& value)
{
    CKRFlex copy;
    copy.SetFlexData(value.Get());
    for (const char* pszName : {"Quality", "Status", "TimeHigh", "TimeLow", "OdcFlags"})
        copy.DeleteAttribute(CQZStr(pszName));
    // The results of the deletions are not looked at, so a value that lacks some of the five names
    // comes through as well.
    return PacketOf(copy);
}

} // namespace support
