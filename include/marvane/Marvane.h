#pragma once

#include "marvane/Buffer.h"
#include "marvane/ComPtr.h"
#include "marvane/FlexData.h"
#include "marvane/Host.h"

#include <cstdint>

// All that a host needs to read, write and subscribe to values by URL.

/// The state of a socket. The status text that goes with it begins as shown, unless the protocol words it whole.
enum KRMVStatus : std::int32_t {
    krmvUnconnected = 1,     ///< "Unconnected."
    krmvActive = 2,          ///< "Active:"
    krmvIdle = 3,            ///< "Idle: "
    krmvConnectionError = 4, ///< "Error: "
    krmvConnecting = 5,      ///< "Connecting: "
};

/// What a connection is for. It needs at least one of krmvRead, krmvWrite and krmvBuffered.
enum KRMVAccessModes : std::int32_t {
    krmvAutoUpdate = 0x01, ///< Values arrive and leave without a call of Update.
    krmvRead = 0x02,
    krmvWrite = 0x04,
    krmvBuffered = 0x08,      ///< The server queues values for this reader.
    krmvNoForward = 0x20,     ///< A link is taken as a plain value and not followed.
    krmvNoInitialRead = 0x40, ///< Connecting does not read.
    krmvLossyWrites = 0x80,   ///< A newer write may replace one that has not left yet.
};

constexpr KRMVAccessModes operator|(KRMVAccessModes a, KRMVAccessModes b) noexcept
{
    return static_cast<KRMVAccessModes>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}

enum KRMVReadMode : std::int32_t {
    krmvReadLatest = 1, ///< Each value replaces the current one and is announced through OnDataUpdated.
    krmvReadQueued = 2, ///< Values wait in the client buffer for SyncRead.
};

enum KRMVConnectOptions : std::int32_t {
    /// The connection's work runs in the threads that cause it and not on the library's worker, and a callback may
    /// disconnect it. SyncConnectTo sets this.
    krmvConnectSync = 0x01,
};

/// The time-out of a synchronous operation that waits without limit. One of 0 does not wait, and counts as timed out
/// unless the outcome is there already without waiting.
inline constexpr std::int32_t krmvWaitForever = -1;

// The library's own failures, as they arrive with krmvConnectionError.
inline constexpr HRESULT kErrIllegalItemName = MakeHResult(0x8ABD0001);
inline constexpr HRESULT kErrServerItemLimit = MakeHResult(0x8ABD0002);
inline constexpr HRESULT kErrServerConnectionLimit = MakeHResult(0x8ABD0003);
inline constexpr HRESULT kErrAnotherWriter = MakeHResult(0x8ABD0004);
inline constexpr HRESULT kErrUnknownProtocol = MakeHResult(0x8ABE0001);
inline constexpr HRESULT kErrBadUrl = MakeHResult(0x8ABE0002);
inline constexpr HRESULT kErrNoWriteAccess = MakeHResult(0x8ABE0003);
inline constexpr HRESULT kErrNoReadAccess = MakeHResult(0x8ABE0004);
inline constexpr HRESULT kErrNoAccess = MakeHResult(0x8ABE0005);
inline constexpr HRESULT kErrFileReadWrite = MakeHResult(0x8ABF0001);
inline constexpr HRESULT kErrInvalidFileFormat = MakeHResult(0x800A0141);
inline constexpr HRESULT kErrUnknownDataFormat = MakeHResult(0x800A76C1);

inline constexpr _GUID IID_IMarvane = MakeZUID(1020);
inline constexpr _GUID IID_IMarvaneCallback = MakeZUID(1021);

/// How a socket tells its host of values and states. The arguments are valid for the length of the call.
///
/// A callback runs on whichever thread has the news: the host's own, inside a call, or one of the library's. For
/// every scheme but "tcpip" it runs under the library's one engine mutex, so it should be brief and must not wait for
/// another thread that uses the library. The callbacks of a "tcpip" socket may overlap one another.
///
/// A callback may call any socket, its own included, and may release it.
struct IMarvaneCallback : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneCallback;

    virtual HRESULT OnDataUpdated(void* pCookie, const IFlexData* pValue) = 0;
    virtual HRESULT OnStatusUpdated(void* pCookie, KRMVStatus state, HRESULT hr, const IQZStr* pText) = 0;
    /// Gives, with a reference, the session that a protocol asks for by name: "halvex" for publish-subscribe.
    virtual HRESULT GetUserSession(const IQZStr* pName, const IQZStr* pQualifier, IUnknown** ppSession) = 0;
};

/// A socket: one connection at a time to one typed value. Any thread may call any operation. A pointer that is needed
/// and null gives E_INVALIDARG.
///
/// The last Release ends the connection without a report. Unless it is made from inside a callback, it waits for the
/// socket's running callbacks, so the cookie may be freed when it returns. The callback object must outlast the socket,
/// also while the process exits.
struct IMarvane : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvane;

    /// The callback is counted and may be null. The cookie comes back in each call of it.
    virtual HRESULT SetCallback(void* pCookie, IMarvaneCallback* pCallback) = 0;

    /// Ends the present connection and starts another. The options are KRMVConnectOptions. A refused mode gives E_FAIL
    /// and changes nothing; every later failure arrives as a state.
    virtual HRESULT ConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t options) = 0;
    /// Under the engine mutex, as in most callbacks, it gives E_FAIL and does nothing, unless the scheme is "tcpip" or
    /// the connection was made with krmvConnectSync.
    virtual HRESULT Disconnect() = 0;
    /// With krmvRead asks for a value, and with krmvWrite sends the current one, as far as the access mode allows.
    virtual HRESULT Update(std::int32_t what) = 0;

    /// The object that holds the current value, with a reference. Deliveries change it, so it is safe to use only
    /// where none can arrive; GetFlexData is safe everywhere.
    virtual HRESULT GetFDTarget(IFlexData** ppValue) = 0;
    /// Takes over the caller's reference.
    virtual HRESULT SetFDTarget(IFlexData* pValue) = 0;
    /// Makes a copy the current value, and sends it if the mode has automatic update and write. If it has read as
    /// well, the value is only sent, and becomes current when it comes back.
    virtual HRESULT SetFlexData(const IFlexData* pValue) = 0;
    /// Copies the current value into the target.
    virtual HRESULT GetFlexData(IFlexData* pTarget) = 0;

    /// Any of the four may be null.
    virtual HRESULT GetLastStatus(void** ppCookie, KRMVStatus* pState, HRESULT* pResult, IQZStr* pText) = 0;
    /// The URL as it was given to ConnectTo.
    virtual HRESULT GetURL(IQZStr* pUrl) = 0;
    virtual HRESULT GetAccessMode(KRMVAccessModes* pMode) = 0;
    /// The URL in use, after any links; empty when unconnected.
    virtual HRESULT GetActualURL(IQZStr* pUrl) = 0;
    /// 1 while a value waits to be read, else 0.
    virtual std::int32_t GetDataUpdated() = 0;
    /// 1 from a status report until the library next looks at the state, else 0.
    virtual std::int32_t GetStatusUpdated() = 0;

    /// Lets the protocol of the start URL browse, with the other arguments; E_NOTIMPL if it cannot.
    virtual HRESULT SelectURL(const IQZStr* pStartUrl, const IQZStr* pTitle, std::int32_t options,
                              const IQZStr* pFilter, std::int32_t* pSelected, IQZStr* pUrl) = 0;
    /// A new value whose attributes "Elt-0", "Elt-1", ... each carry "Protocol", "Description" and "IsBrowsable".
    virtual HRESULT GetAvailableProtocols(IFlexData** ppList) = 0;

    // The synchronous operations wait for their outcome, at most the time-out in milliseconds. For SyncConnectTo,
    // SyncDisconnect and SyncWrite, *pTimedOut becomes 0 when the operation is done and also when it ended in
    // krmvConnectionError: GetLastStatus tells the two apart. It becomes 1 when time ran out, or when the outcome can
    // no longer come. After a SyncConnectTo that ran out of time, the late report of krmvActive is not passed to
    // OnStatusUpdated, unless a report of krmvConnectionError came first, but the socket is active and GetLastStatus
    // says so. From inside a callback nothing waits. A call with a time-out below -1, or one that the access mode does
    // not allow, is refused: the host hears krmvConnectionError, and GetLastStatus tells it until the connection
    // reports again, but the connection goes on as it was.
    virtual HRESULT SyncConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t reserved, std::int32_t timeout,
                                  std::int32_t* pTimedOut) = 0;
    virtual HRESULT SyncDisconnect(std::int32_t timeout, std::int32_t* pTimedOut) = 0;
    /// Makes the oldest queued value the current one. It needs krmvReadQueued. *pTimedOut is 0 only when it did, so
    /// a loop that reads until it times out always ends. With nothing queued it does not wait where nothing more can
    /// come: on a socket that is unconnected, at the end of its source or in an error that its handler does not mend by
    /// itself it times out at once, and so does a wait that such a state ends. The current value and GetDataUpdated
    /// then stay as they were. A publish-subscribe item that the stack cannot reach yet is waited for.
    virtual HRESULT SyncRead(std::int32_t timeout, std::int32_t* pTimedOut) = 0;
    /// Waits for the end of its own write where the scheme confirms writes, and otherwise until the write has gone out.
    virtual HRESULT SyncWrite(const IFlexData* pValue, std::int32_t timeout, std::int32_t* pTimedOut) = 0;

    // The client buffer holds 1 value and 100 MiB at first, and drops its oldest values to stay within the limits.
    // Setting a limit drops all but the newest.
    virtual HRESULT GetClientBufferMaxBytes(long* pMaxBytes) = 0;
    virtual HRESULT SetClientBufferMaxBytes(long maxBytes) = 0;
    virtual HRESULT GetClientBufferMaxPackets(long* pMaxPackets) = 0;
    virtual HRESULT SetClientBufferMaxPackets(long maxPackets) = 0;
    virtual HRESULT GetClientBufferUtilizationBytes(double* pFraction) = 0;
    virtual HRESULT GetClientBufferUtilizationPackets(double* pFraction) = 0;

    virtual HRESULT GetReadMode(KRMVReadMode* pMode) = 0;
    /// Has no effect unless the socket is unconnected.
    virtual HRESULT SetReadMode(KRMVReadMode mode) = 0;
    /// Passes buffer limits to a publish-subscribe item; other protocols ignore them.
    virtual HRESULT SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets) = 0;
};

/// Creates a socket, with one reference for the caller. The callback may be null.
MARVANE_API HRESULT QZMVCreateInstance(IMarvaneCallback* pCallback, void* pCookie, IMarvane** ppSocket);

/// Asks the library's threads to stop, without waiting for them, and lets go of the host's thread provider. Sockets
/// stay the host's to release.
MARVANE_API HRESULT QZMVTerminateApp();

/// A new value that holds the 32-bit integer 0, with one reference for the caller.
MARVANE_API HRESULT QZMVCKRFlexCreate(IFlexData** ppValue);
/// A new value that is a deep copy of the source, or the integer 0 if that is null.
MARVANE_API HRESULT QZMVCKRFlexCopy(const IFlexData* pSource, IFlexData** ppValue);
/// Releases one reference. E_FAIL for null.
MARVANE_API HRESULT QZMVCKRFlexDelete(IFlexData* pValue);
/// The length of the value's packet in bytes. E_FAIL and 0 for a null value.
MARVANE_API HRESULT QZMVCKRFlexGetSize(const IFlexData* pValue, std::int32_t* pSize);
/// Stores a copy of the value as the target's attribute of that name.
MARVANE_API HRESULT QZMVCKRFlexSetAttribute(IFlexData* pTarget, const char* pszName, IFlexData* pValue);
