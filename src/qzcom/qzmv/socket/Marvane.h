#pragma once

#include "qzcom/qzcore/Guarded.h"
#include "qzcom/qzmv/CookieJar.h"
#include "qzcom/qzmv/Messages.h"
#include "qzcom/qzmv/socket/ClientBuffer.h"
#include "qzcom/qzmv/socket/HandedOut.h"
#include "qzcom/qzmv/socket/ProtocolClient.h"
#include "qzcom/qzmv/socket/SyncEvents.h"
#include "qzcom/qzmv/socket/Url.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

struct ProtocolMaps;
struct WriteProgress;

/// The socket that a host holds.
///
/// It is counted twice. The references of IUnknown are the host's, and the last of them closes the socket. Its memory
/// is held by shared pointers as well: by each call that is under way, and by the clients given to its handlers.
///
/// Each connection has a number, and each call knows the number that it came in for. Since a callback or another thread
/// may end a connection whenever m_mutex is not held, every step begins by asking IsCurrent, and a call that has been
/// overtaken does no more.
///
/// Every operation runs under g_qzmvMutex as well, unless the scheme is "tcpip" and the connect is over.
class CMarvane final : public IMarvane, public CProtocolClientBase, public std::enable_shared_from_this<CMarvane> {
public:
    /// What the class factory calls.
    static HRESULT _CreateInstance(void* pOuter, const _GUID& iid, void** ppv);

    /// Every socket whose memory is still held.
    static CQZMVCookieJar<CMarvane*, CMarvane*>& CookieJar();

    CMarvane();
    ~CMarvane();

    HRESULT QueryInterface(const _GUID& iid, void** ppv) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT SetCallback(void* pCookie, IMarvaneCallback* pCallback) override;
    HRESULT ConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t options) override;
    HRESULT Disconnect() override;
    HRESULT Update(std::int32_t what) override;
    HRESULT GetFDTarget(IFlexData** ppValue) override;
    HRESULT SetFDTarget(IFlexData* pValue) override;
    HRESULT SetFlexData(const IFlexData* pValue) override;
    HRESULT GetFlexData(IFlexData* pTarget) override;
    HRESULT GetLastStatus(void** ppCookie, KRMVStatus* pState, HRESULT* pResult, IQZStr* pText) override;
    HRESULT GetURL(IQZStr* pUrl) override;
    HRESULT GetAccessMode(KRMVAccessModes* pMode) override;
    HRESULT GetActualURL(IQZStr* pUrl) override;
    std::int32_t GetDataUpdated() override;
    std::int32_t GetStatusUpdated() override;
    HRESULT SelectURL(const IQZStr* pStartUrl, const IQZStr* pTitle, std::int32_t options, const IQZStr* pFilter,
                      std::int32_t* pSelected, IQZStr* pUrl) override;
    HRESULT GetAvailableProtocols(IFlexData** ppList) override;
    HRESULT SyncConnectTo(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t reserved, std::int32_t timeout,
                          std::int32_t* pTimedOut) override;
    HRESULT SyncDisconnect(std::int32_t timeout, std::int32_t* pTimedOut) override;
    HRESULT SyncRead(std::int32_t timeout, std::int32_t* pTimedOut) override;
    HRESULT SyncWrite(const IFlexData* pValue, std::int32_t timeout, std::int32_t* pTimedOut) override;
    HRESULT GetClientBufferMaxBytes(long* pMaxBytes) override;
    HRESULT SetClientBufferMaxBytes(long maxBytes) override;
    HRESULT GetClientBufferMaxPackets(long* pMaxPackets) override;
    HRESULT SetClientBufferMaxPackets(long maxPackets) override;
    HRESULT GetClientBufferUtilizationBytes(double* pFraction) override;
    HRESULT GetClientBufferUtilizationPackets(double* pFraction) override;
    HRESULT GetReadMode(KRMVReadMode* pMode) override;
    HRESULT SetReadMode(KRMVReadMode mode) override;
    HRESULT SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets) override;

    using CProtocolClientBase::ProtocolSetStatus;
    /// Reports a message of the table for the present connection.
    HRESULT ProtocolSetStatus(KRMVStatus state, HRESULT hr, QZMVMessage message);
    /// For a "tcpip" socket whose owner listens only to the callback, before it is connected: a value is shown to that
    /// and is not copied into the current one.
    void KeepNoValues();

    /// The result of the last report. Like GetStatus, it clears the flag that GetStatusUpdated gives.
    HRESULT GetLastError();
    /// Clears the flag that GetDataUpdated gives, as reading the value does.
    void ReportRead();
    /// Whether this thread is inside ParsePiece of this socket, which holds it.
    bool IsParsingOnThisThread() const noexcept { return gm_pParsing == this; }
    /// The callback, with a reference, or null.
    void _GetCallBack(IMarvaneCallback** ppCallback);
    /// Replaces the callback and keeps the cookie.
    void _SetCallBack(IMarvaneCallback* pCallback);

private:
    friend class CProtocolClientBase;
    friend class CConnectionClient;

    /// On m_mutex. A function that is given one finds it locked and leaves it locked, but may let go in between.
    using Lock = std::unique_lock<std::mutex>;

    // Entering and leaving: Marvane.cpp.

    /// A call for the present connection, with the engine mutex unless the socket goes without.
    SocketCall Enter() override;
    /// Runs the body in such a call and under m_mutex.
    template <class Body>
    auto Locked(Body body);
    /// Stores what the body gives, through a pointer that may be null.
    template <class T, class Body>
    HRESULT Get(T* pResult, Body body);
    template <class Body>
    static HRESULT Unlocked(Lock& lock, Body body) noexcept;
    /// Runs the body with the handler, outside the lock; E_FAIL if there is none.
    template <class Body>
    HRESULT CallHandler(Lock& lock, Body body) noexcept;
    /// What a call out to the host leaves behind: the lock taken again, or, at the end of a delivery that has nothing
    /// more to do under it, the lock released.
    enum class Then { Relock, Release };
    /// Runs the body with the host's callback and cookie; E_FAIL if there is no callback. What was handed out for the
    /// call, such as a loan of the value, is counted back with it.
    template <class Body>
    HRESULT CallHost(Lock& lock, Body body, Then then = Then::Relock,
                     CHandedOut::Kinds back = CHandedOut::kNothing) noexcept;
    /// Counts back a callback that has ended and whatever came with it, without the lock, and wakes a Close that waits.
    void EndCallback(CHandedOut::Kinds back) noexcept;
    /// Whether this thread is where it must not wait for another: in a callback or under the engine mutex.
    static bool MustNotWait() noexcept;
    void ReplaceCallback(CQZComPtr<IMarvaneCallback> pCallback, std::optional<void*> cookie);
    void Close() noexcept;

    // Schemes: ProtocolMap.cpp. These take no lock.

    /// The maps that all sockets share. The first call fills them, and may throw std::bad_alloc.
    static const ProtocolMaps& InitializeProtocolMap();
    /// Makes the handler of a scheme. An unknown scheme gives kErrUnknownProtocol and the null protocol; any other
    /// failure gives no handler.
    static HRESULT PickProtocolHandler(const CQZStr& scheme, CQZComPtr<IMarvaneProtocol>& pHandler) noexcept;

    // Connecting: MarvaneConnect.cpp.

    /// Moves the mark to where the last connection's events end and the new one's begin.
    HRESULT Connect(const IQZStr* pUrl, KRMVAccessModes mode, std::int32_t options, CSyncEvents::Mark& since);
    void BeginConnect(SocketCall& call) noexcept;
    /// With pSince, moves that mark past the goodbye of the last connection's handler.
    void InternalConnectTo(SocketCall& call, CQZStr url, bool bForwarded, CSyncEvents::Mark* pSince = nullptr) noexcept;
    HRESULT OpenConnection(SocketCall& call, const CQZStr& target, bool bForwarded);
    bool AcceptUrl(const SocketCall& call, const CQZUrl& url, bool bForwarded);
    HRESULT StartHandler(SocketCall& call, const CQZUrl& url, const CQZComPtr<IMarvaneProtocol>& pHandler);
    bool TakePendingForward(const SocketCall& call, CQZStr& url);
    HRESULT Forward(SocketCall& call, const IFlexData& link);
    /// Ends the connection and moves the call on to the next number. False if the call was overtaken.
    bool InternalDisconnect(SocketCall& call) noexcept;
    /// The same at the host's wish: waits end, and the socket reports that it is unconnected. The disconnect is over
    /// when this returns.
    void DisconnectForHost(SocketCall& call) noexcept;
    /// Gives an unconnected socket a null protocol that is never connected, and so has no client.
    void HoldIdleHandler(const SocketCall& call) noexcept;

    // Values: MarvaneValues.cpp.

    /// With pInactive, the value is taken only while the state is krmvActive, which thereby counts as seen; in any
    /// other state, or for a call that has been overtaken, pInactive is set and E_FAIL given.
    HRESULT DeliverValue(SocketCall& call, const IFlexData* pValue, bool* pInactive = nullptr);
    HRESULT Update(const SocketCall& call, Lock& lock, std::int32_t what) noexcept;
    /// The update that follows a connect: at most a read, and none with krmvNoInitialRead.
    HRESULT InitialUpdate(const SocketCall& call, Lock& lock, std::int32_t what) noexcept;
    /// Sends the value that the host has stored, as the mode says, and tells the host of it where it is current.
    HRESULT ReportUpdate(const SocketCall& call, Lock& lock) noexcept;
    /// Keeps a copy of a value stored while the connection cannot take it, to send once it is active, behind those
    /// kept before it. A lossy write takes the place of one that has not gone yet.
    HRESULT KeepWrite(const IFlexData* pValue) noexcept;
    /// A new connection, or the end of one, drops what was stored for it.
    void DropDeferredUpdate() noexcept;
    /// Whether anything stored while connecting waits to go out.
    bool HasDeferredUpdate() const noexcept { return m_bDeferredUpdate || !m_keptWrites.empty(); }
    /// Sends what was stored while connecting, once the connection is active, and then what was stored meanwhile, all
    /// in the order it was stored. The caller has marked the connection as sending them; this takes the mark away.
    HRESULT SendDeferredUpdate(const SocketCall& call, Lock& lock) noexcept;
    /// Runs the body while what the host stores is kept, in a callback or, without the engine mutex, on another thread,
    /// and then sends what is kept. One inside another runs as the body of the outer one.
    template <class Body>
    HRESULT InTurn(const SocketCall& call, Lock& lock, Body body) noexcept;
    /// Runs a write of the handler so that a value stored from the callback of one of its reports follows it.
    template <class Write>
    HRESULT WriteInTurn(const SocketCall& call, Lock& lock, Write write) noexcept;
    /// Sends one kept value as the mode says.
    HRESULT SendKeptWrite(const SocketCall& call, Lock& lock, const IFlexData& value) noexcept;
    /// Tells the host of the current value. A delivered value that equals it may be passed, to spare a copy. With
    /// Then::Release the lock may be held or not on return, and the caller does no more under it.
    HRESULT OnDataUpdated(Lock& lock, const IFlexData* pDelivered, Then then = Then::Relock) noexcept;
    /// Runs the body with the current value, or a copy, that it may go on reading while it lets go of the lock. The
    /// body is also given the loan, kNothing for a copy, which it counts back once it has done with the value.
    template <class Body>
    HRESULT LendValue(Body body);
    /// Runs the body under m_mutex and counts the value as read. Only a synchronous connection takes the engine mutex.
    template <class Body>
    HRESULT ReadingValue(Body body);
    /// The current value, for overwriting.
    IFlexData& WritableValue();

    // States: MarvaneStatus.cpp.

    /// How an error stands to the values that the connection may still deliver.
    enum class Failure {
        Final,   ///< None will come without a new connect.
        Passing, ///< The handler may mend the failure by itself, and then deliver again.
        Ended,   ///< Nothing more can come, whatever the host does short of a new connect, so no wait goes on.
    };
    void Report(const SocketCall& call, KRMVStatus state, HRESULT hr, std::string_view message, bool bVerbatim = false,
                Failure failure = Failure::Final) noexcept;
    void Report(const SocketCall& call, KRMVStatus state, HRESULT hr, QZMVMessage message) noexcept;
    /// For a failure that no caller will hear of. A socket that has failed already keeps that error.
    void ReportFailure(const SocketCall& call, HRESULT hr, QZMVMessage message) noexcept;
    /// Tells the host that one of its calls was refused. GetLastStatus tells that until the socket's next call that
    /// acts or the connection's next report, but the connection goes on as it was: its state, its text, its waits and
    /// its writes are none of the refusal's business.
    void Refuse(const SocketCall& call, KRMVStatus state, std::string_view message) noexcept;
    /// The same as an error, with a message of the table.
    void Refuse(const SocketCall& call, QZMVMessage message) noexcept;
    /// Needs m_mutex.
    void StoreText(const CQZStr& text) noexcept;
    /// A call that acts ends what GetLastStatus tells of a refusal before it. Needs m_mutex.
    void ForgetRefusal() noexcept { m_refusal.reset(); }
    /// Tells the host's callback of a report, without the lock meanwhile.
    void Announce(Lock& lock, KRMVStatus state, HRESULT hr, const CQZStr& text) noexcept;
    /// Needs m_mutex. False if the host is not to hear of the report.
    bool ApplyStatus(KRMVStatus state, HRESULT hr, const WriteProgress& progress, Failure failure) noexcept;
    /// Signals the event to a SyncWrite that waits for the write of this number.
    void SettleWrite(const SocketCall& call, std::int32_t number, SyncEvent event);
    void EndSource(const SocketCall& call);

    // Byte streams: MarvaneStreams.cpp.

    HRESULT ParsePiece(const SocketCall& call, ISequentialStream* pStream, QZMVStreamStatus status);
    HRESULT EncodeValue(const SocketCall& call, ISequentialStream* pStream, const IFlexData* pValue);
    /// Makes and connects the socket's parser. Without a stream it goes by the URL alone.
    HRESULT PickParser(const SocketCall& call, IPeekSequentialStream* pStream, CQZComPtr<IMarvaneParser>& pParser);

    // Waiting: MarvaneSync.cpp.

    /// How an operation stands when it has been started.
    enum class Start { Pending, Over, Hopeless };
    /// Checks the access and the time-out, starts the operation, and waits for its event with no mutex held. Like
    /// WaitForEvent, it answers whether the operation counts as timed out.
    template <class Starter>
    bool Synchronously(SyncEvent event, std::int32_t neededAccess, std::int32_t timeout, Starter start);
    bool WaitForEvent(SyncEvent event, const CSyncEvents::Mark& since, std::int32_t timeout, bool bHopeless);

    /// An empty limit stays as it is.
    using Limit = std::optional<std::int32_t>;
    HRESULT SetClientBufferLimits(Limit maxBytes, Limit maxPackets);

    /// The number of no connection.
    static constexpr std::uint64_t kNoConnection = ~std::uint64_t{0};

    // These need m_mutex.
    bool IsCurrent(const SocketCall& call) const noexcept { return call.connection == m_connection; }
    bool IsSendingDeferred() const noexcept { return m_sendingDeferredFor == m_connection; }
    bool HasAccess(std::int32_t bits) const noexcept { return (m_lAccessMode & bits) == bits; }
    /// Whether the connection is in an error that its handler will not mend.
    bool IsFailed() const noexcept { return m_lStatus == krmvConnectionError && !m_bErrorPasses; }
    /// Whether the connection has failed or come to its end, so that no more values will arrive.
    bool IsExhausted() const noexcept { return IsFailed() || m_bSourceEnded; }
    void ApplyClientBufferLimits(Limit maxBytes, Limit maxPackets) noexcept;
    /// The state, which thereby counts as seen.
    KRMVStatus TakeStatus() noexcept;
    /// Whether that state is one in which a handler takes work.
    bool TakeStatusIsLive() noexcept;

    /// How many callbacks, of any sockets, this thread is inside.
    static inline thread_local std::int32_t gm_callbackDepth = 0;
    /// The socket whose parser this thread runs innermost, or null.
    static inline thread_local const CMarvane* gm_pParsing = nullptr;

    std::atomic<std::uint32_t> m_hostReferences = 0;

    /// A leaf, except that values and string arguments are copied under it. It guards everything below.
    std::mutex m_mutex;

    std::shared_ptr<CMarvane> m_pSelf; // The host's share. Null once the socket is closed.
    CQZComPtr<IMarvaneCallback> m_spCallback;
    void* m_pCookie = nullptr;
    // A callback at the end of a delivery counts itself back without m_mutex, and then looks at m_bClosed; Close
    // raises that before it counts. So one of the two sees the other, and Close does not wait for ever.
    CHandedOut m_handedOut;
    std::atomic<bool> m_bClosed = false; // Raised under m_mutex, as m_pSelf is cleared.

    std::uint64_t m_connection = 0;
    CQZComPtr<IMarvaneProtocol> m_spProtocol;
    CQZComPtr<IMarvaneParser> m_spParser;
    CQZComPtr<IMarvaneProtocolClient> m_spClient; // What those two report to.
    CQZUrl m_url;
    CQZStr m_strURL;
    CQZStr m_strActualURL;
    CQZStr m_strMimeType;
    KRMVAccessModes m_lAccessMode = krmvRead;
    std::int32_t m_lConnectOptions = 0;
    std::int32_t m_nForwards = 0;     // How many links have been followed in a row.
    bool m_bTcpip = false;            // The scheme of m_url.
    bool m_bInConnect = false;        // Changed only under the engine mutex.
    bool m_bReconnectPending = false; // A link arrived during the connect; m_strActualURL is where it leads.

    KRMVStatus m_lStatus = krmvUnconnected; // The connection's own, as its last report left it.
    HRESULT m_lLastError = S_OK;
    bool m_bErrorPasses = false; // The state is krmvConnectionError, and the handler may yet mend it.
    /// What a refused call reported, which GetLastStatus tells, with S_OK, in place of the connection's own state,
    /// result and text, for as long as ForgetRefusal is not called.
    struct Refusal {
        KRMVStatus state;
        CQZStr text;
    };
    std::optional<Refusal> m_refusal;
    CQZStr m_strStatus; // The connection's own.
    bool m_bStatusUpdated = false;

    CQZComPtr<IFlexData> m_spValue; // Never null. Its readers outside m_mutex, which all hold the engine mutex, are
                                    // counted as loans in m_handedOut.
    bool m_bKeepsValues = true;
    bool m_bDataUpdated = false;
    // The host stored a value while connecting, in a mode where storing sends nothing, and has yet to hear of it.
    bool m_bDeferredUpdate = false;
    bool m_bSourceEnded = false; // The connection will deliver no more.
    // Copies of the values stored while connecting, in a mode where each stored value is sent: oldest first, each to go
    // out once. Only memory bounds them, as it bounds the writes that wait in an active connection of every scheme.
    std::list<CQZComPtr<IFlexData>> m_keptWrites; // A list, which takes no memory while empty.
    // The connection whose deferred values are on their way out.
    std::uint64_t m_sendingDeferredFor = kNoConnection;
    KRMVReadMode m_lReadMode = krmvReadLatest;
    FlexMarvaneBuffer m_clientBuffer;

    CSyncEvents m_events;
    std::int32_t m_lLastWriteAckId = 0;
    bool m_bLastSyncTimedOut = false;
};

template <class Body>
auto CMarvane::Locked(Body body)
{
    const SocketCall call = Enter();
    const Lock lock(m_mutex);
    return body();
}

template <class T, class Body>
HRESULT CMarvane::Get(T* pResult, Body body)
{
    if (!pResult)
        return E_INVALIDARG;
    *pResult = Locked(body);
    return S_OK;
}

template <class Body>
HRESULT CMarvane::Unlocked(Lock& lock, Body body) noexcept
{
    lock.unlock();
    const HRESULT hr = QZGuarded(body);
    lock.lock();
    return hr;
}

template <class Body>
HRESULT CMarvane::CallHandler(Lock& lock, Body body) noexcept
{
    CQZComPtr<IMarvaneProtocol> pHeld = m_spProtocol;
    return Unlocked(lock, [&] {
        const CQZComPtr<IMarvaneProtocol> pHandler = std::move(pHeld);
        return pHandler ? body(*pHandler) : E_FAIL;
    });
}

template <class Body>
HRESULT CMarvane::CallHost(Lock& lock, Body body, Then then, CHandedOut::Kinds back) noexcept
{
    if (!m_spCallback) {
        m_handedOut.Back(back);
        return E_FAIL;
    }
    CQZComPtr<IMarvaneCallback> pHeld = m_spCallback;
    void* const pCookie = m_pCookie;
    m_handedOut.Out(CHandedOut::kCallback);
    ++gm_callbackDepth;
    lock.unlock();
    const HRESULT hr = QZGuarded([&] {
        // This may be the last reference, and the host's destructor must not run under the lock.
        const CQZComPtr<IMarvaneCallback> pCallback = std::move(pHeld);
        return body(*pCallback, pCookie);
    });
    --gm_callbackDepth;
    EndCallback(back);
    if (then == Then::Relock)
        lock.lock();
    return hr;
}

template <class Body>
HRESULT CMarvane::InTurn(const SocketCall& call, Lock& lock, Body body) noexcept
{
    if (IsSendingDeferred())
        return body();
    m_sendingDeferredFor = call.connection;
    const HRESULT hr = body();
    if (const HRESULT hrKept = SendDeferredUpdate(call, lock); FAILED(hrKept)) {
        // The call that stored the value has long returned with success, so only a state can tell of its loss.
        lock.unlock();
        ReportFailure(call, hrKept, kMsgCantWrite);
        lock.lock();
    }
    return hr;
}
