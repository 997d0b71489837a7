#pragma once

#include "halvex/hvstatic/TimeScales.h"
#include "marvane/Unknown.h"

#include <cstddef>
#include <cstdint>

// All that passes between the library and the publish-subscribe stack, whose libraries hvrealt and hvsock lie outside
// it. Any stack that exports the three functions at the end can be linked in. The entry points of its value library
// are in "halvex/hvstatic/VarDataContents.h".
//
// The library calls the stack under its engine mutex. The stack calls the receiver on threads of its own.

class VarData;

/// The subscriber's name for a subscription, which the stack hands back with every piece of news.
using HalvexCookie = std::uint64_t;

/// The state of a subscribed item. A stack may have more, which the library ignores.
enum ZESTATUS : std::uint32_t {
    kItemStatusNone = 0,
    kItemConnecting = 3,
    kItemReconnecting = 4,
    kItemUnreachable = 5,
    kItemLost = 15,
    kItemSubscribing = 16,
    kItemSubscribed = 17,
};

// Failures of the stack that the library tells from the rest. The first two come with a state, the others from
// SubscribeItem.
inline constexpr HRESULT kHalvexErrConnectionClosed = MakeHResult(0x8ABC0008);
inline constexpr HRESULT kHalvexErrConnectionRefused = MakeHResult(0x8ABC0011);
inline constexpr HRESULT kHalvexErrBadItemPath = MakeHResult(0x8ABC0025);
inline constexpr HRESULT kHalvexErrSubscriptionRefused = MakeHResult(0x8ABC0027);

// The mask of a data change: which of its parts are news.
inline constexpr std::uint32_t kChangeValue = 0x1;
inline constexpr std::uint32_t kChangeQuality = 0x2;
inline constexpr std::uint32_t kChangeTime = 0x4;
inline constexpr std::uint32_t kChangeStatus = 0x8;

/// What a subscriber asks for. Only the fields that the mask names count.
struct SubscriptionAttributes {
    static constexpr std::uint32_t kFieldFlags = 0x01;
    static constexpr std::uint32_t kFieldUpdateRate = 0x04;
    static constexpr std::uint32_t kFieldDeadband = 0x08;
    static constexpr std::uint32_t kFieldBufferLimit1 = 0x10;
    static constexpr std::uint32_t kFieldBufferLimit2 = 0x20;
    static constexpr std::uint32_t kFieldSchemeFlag = 0x40;

    static constexpr std::uint16_t kFlagsAlways = 0x27;
    static constexpr std::uint16_t kFlagWrite = 0x08;
    static constexpr std::uint16_t kFlagSync = 0x10; ///< Each write is to be answered with OnInSync.

    std::uint32_t fieldMask = 0;
    std::uint16_t flags = 0;
    float updateRate = 0;
    float deadband = 0;
    std::int32_t bufferLimit1 = 0; ///< In values.
    std::int32_t bufferLimit2 = 0; ///< In bytes.
    std::uint8_t schemeFlag = 0;   ///< 0 for "vrp", 1 for the other schemes.
};

/// What the stack knows of an item. The mask says what is asked for, and on return what is valid.
struct ITEMDETAILS {
    static constexpr std::uint32_t kDetailNativeKind = 0x02;
    static constexpr std::uint32_t kDetailAccessRights = 0x04;

    static constexpr std::uint32_t kRightRead = 0x10;
    static constexpr std::uint32_t kRightWrite = 0x20;

    std::uint32_t detailsMask = 0;
    const void* pStackData1 = nullptr; ///< The stack's own, like the second: valid only during its call.
    std::uint16_t nativeKind = 0;      ///< A VarDataKind.
    std::uint8_t reserved1[6] = {};
    std::uint32_t accessRights = 0;
    std::uint8_t reserved2[28] = {};
    const void* pStackData2 = nullptr;
    std::uint8_t reserved3[16] = {};
};

static_assert(sizeof(ITEMDETAILS) == 80 && offsetof(ITEMDETAILS, pStackData1) == 8 &&
                  offsetof(ITEMDETAILS, nativeKind) == 16 && offsetof(ITEMDETAILS, accessRights) == 24 &&
                  offsetof(ITEMDETAILS, pStackData2) == 56,
              "the record passes to and from the stack as it lies");

/// What a host gives for GetUserSession with "halvex". To the library it is only an identity.
struct IHalvexSession : IUnknown {};

/// One subscription, which ends with its last reference. News that is under way by then may still arrive.
struct IHalvexItem : IUnknown {
    virtual HRESULT WriteValue(const VarData* pValue) = 0;
    virtual HRESULT SetAttributes(SubscriptionAttributes* pAttributes) = 0;
    /// The library never calls these two.
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT GetDetails(ITEMDETAILS* pDetails) = 0;
};

/// The subscriptions of one session and one receiver.
struct IHalvexRealTime : IUnknown {
    /// The path has the form \\host\folder\item. Success gives the item with one reference.
    virtual HRESULT SubscribeItem(const wchar_t* pszPath, HalvexCookie cookie, SubscriptionAttributes* pAttributes,
                                  IHalvexItem** ppItem) = 0;
    /// These bracket writes that must have left by the time the second returns.
    virtual HRESULT BeginFlushedWrite() = 0;
    virtual HRESULT EndFlushedWrite() = 0;
};

/// How the stack tells a subscriber its news. The arguments are valid for the length of the call.
struct IHalvexRealTimeReceiver : IUnknown {
    static constexpr _GUID kIID{0x090FF7B4, 0xFFA4, 0x11D0, {0xAA, 0x93, 0x00, 0xA0, 0x24, 0x9E, 0xA9, 0x9A}};

    virtual HRESULT OnDataChange(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue, std::uint32_t quality,
                                 FILETIME time) = 0;
    virtual HRESULT OnAttributeChange(HalvexCookie cookie, const ITEMDETAILS* pDetails) = 0;
    virtual HRESULT OnStatusChange(HalvexCookie cookie, ZESTATUS status, HRESULT hr, std::uint32_t detail) = 0;
};

struct IHalvexRealTimeReceiverSync : IHalvexRealTimeReceiver {
    static constexpr _GUID kIID{0xBFE83FA1, 0x721E, 0x4D93, {0x94, 0x9E, 0x04, 0x2D, 0x8D, 0xE7, 0x6B, 0x5C}};

    /// A write is complete.
    virtual HRESULT OnInSync(HalvexCookie cookie, FILETIME time, HRESULT hr) = 0;
};

struct IHalvexRealTimeReceiver2 : IHalvexRealTimeReceiverSync {
    static constexpr _GUID kIID{0x88510EDE, 0x5384, 0x4A3C, {0x92, 0xB5, 0x73, 0x79, 0x99, 0xFA, 0xF3, 0x2C}};

    /// Comes in place of OnDataChange from a stack that has wide qualities and status words.
    virtual HRESULT OnDataChangeEx(HalvexCookie cookie, std::uint32_t mask, const VarData* pValue,
                                   std::uint64_t quality, std::uint32_t status, FILETIME time) = 0;
};

/// Of hvsock. The first comes before any subscription, and the second at shut-down; then it may all begin again. The
/// second returns once the news that the stack had already sent have reached their receivers.
MARVANE_API HRESULT HalvexSocketStartup();
MARVANE_API HRESULT HalvexSocketCleanup();

/// Of hvrealt. The session is null if the host has none. True gives the object with one reference; it holds a reference
/// to the receiver for as long as it may call it.
MARVANE_API bool NewHalvexRealTime(IHalvexSession* pSession, IHalvexRealTimeReceiverSync* pReceiver,
                                   IHalvexRealTime** ppRealTime);
