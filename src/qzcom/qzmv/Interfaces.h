#pragma once

#include "marvane/Marvane.h"
#include "marvane/Stream.h"

#include <cstdint>

// What a socket, its protocol handler and its parser are to one another.
//
// Lifetime
//
// - A socket makes a new handler for each connection and calls its Connect once. It always calls Disconnect before it
//   lets go, also at the host's last Release, so a handler may hold references and registrations until then.
// - The client that a handler or a parser is given stands for that one connection, not for the socket. Keep it by a
//   counted reference for as long as is convenient: it is safe on any thread and does not keep the connection open.
//   Once the connection has ended it is deaf: it drops reports, fails values and streams with E_FAIL, and answers
//   krmvUnconnected. So late work can never reach a freed socket or the socket's next connection.
// - Any call on the client but GetStatus may run a host callback, and that may call the handler again, disconnect it,
//   or release the socket. The socket keeps the handler and the parser alive during its own calls to them; work that
//   starts on another thread holds its own reference to the handler. After a call on the client, look again at
//   whatever Disconnect changes.
// - Disconnect may come inside any such callback, in the middle of Connect too, and it may come twice.
//
// Locks, in the order in which they are taken
//
//     the MVTP socket lock  >  g_qzmvMutex  >  a handler's own lock  >  leaves
//
//   A leaf (a socket's state, a cookie jar, a request queue) is never held while calling out. Nor is a handler's own
//   lock held while calling the client: the host's callback may go on to another handler, whose lock has no order
//   against this one.
// - The socket calls a handler under g_qzmvMutex, and the client takes that mutex itself unless the thread has it. So
//   it is all the lock that a handler needs, and work on another thread takes it first.
// - "tcpip" is the exception. Only its Connect is sure to run under g_qzmvMutex. Once that has returned, TriggerRead,
//   TriggerWrite and Disconnect come from any threads at once, with or without the mutex and beside deliveries: they
//   may take leaves only. Its client takes no engine mutex either, except to follow a link, and is deaf before
//   Disconnect is called. The handler sees to it that its calls of ParseStream come one at a time; WriteStream may run
//   beside them and beside itself.
//
// Failures
//
// - The socket turns an exception from a handler or a parser into a failure code, and the client throws nothing.

struct CQZUrl;

inline constexpr _GUID IID_IPeekSequentialStream = MakeZUID(1003);
inline constexpr _GUID IID_IMarvaneProtocolClient = MakeZUID(1022);
inline constexpr _GUID IID_IMarvaneProtocol = MakeZUID(1023);
inline constexpr _GUID IID_IMarvaneParser = MakeZUID(1024);
inline constexpr _GUID IID_IMarvaneSelectURL = MakeZUID(1025);
inline constexpr _GUID IID_IMarvaneProtocolClient2 = MakeZUID(1090);
inline constexpr _GUID IID_IMarvaneBufferLimits = MakeZUID(1091);

/// From a stream's Read: the stream ends with the bytes of this call. It is passed on, and never reported as an error.
inline constexpr HRESULT kEndOfStream = MakeHResult(0x8ABF0002);

/// A value with this attribute is a link: its text is the URL that the socket goes on to.
inline constexpr const char* kForwardAttribute = "_ForwardURL";

/// Comes with each piece of a stream. The socket looks only at kStreamNew.
enum QZMVStreamStatus : std::uint32_t {
    kStreamNew = 0x01, ///< The first piece, for which a parser is chosen.
    kStreamOfSocket = 0x10,
    kStreamOfFile = 0x1C,
};

constexpr QZMVStreamStatus operator|(QZMVStreamStatus a, QZMVStreamStatus b) noexcept
{
    return static_cast<QZMVStreamStatus>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

/// For the length that ParseStream takes and does not use.
inline constexpr std::int32_t kUnknownLength = -1;

/// A stream that can be looked into before it is read.
struct IPeekSequentialStream : ISequentialStream {
    static constexpr const _GUID& kIID = IID_IPeekSequentialStream;

    virtual HRESULT Connect(ISequentialStream* pStream) = 0;
    virtual HRESULT Peek(void* pv, std::uint32_t cb, std::uint32_t* pcbRead) = 0;
};

/// A socket as its handler and its parser see it. "qzcom/qzmv/Report.h" has the short ways to report.
struct IMarvaneProtocolClient : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneProtocolClient;

    /// Delivers a value, which the socket copies or, if it is a link, follows. A failure says that there is no point in
    /// delivering more. The host of a "tcpip" socket is shown this very object.
    virtual HRESULT ProtocolSetValue(const IFlexData* pValue) = 0;
    /// Unless verbatim, the host sees the message between the state's prefix and the text of a failure that the message
    /// tables know. A null message is an empty one.
    virtual HRESULT ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pMessage, std::int32_t verbatim) = 0;
    virtual HRESULT GetUserSession(const IQZStr* pName, const IQZStr* pQualifier, IUnknown** ppSession) = 0;
    /// Chooses the parser where neither the URL nor the first bytes do.
    virtual HRESULT SetMimeType(const IQZStr* pMimeType) = 0;
    /// Gives the result of the parser's Read, or E_FAIL when there is no parser for the stream.
    virtual HRESULT ParseStream(ISequentialStream* pStream, std::int32_t length, QZMVStreamStatus status) = 0;
    /// Gives the result of the parser's Write. A URL whose type has no parser is reported, as kErrUnknownDataFormat.
    virtual HRESULT WriteStream(ISequentialStream* pStream, const IFlexData* pValue) = 0;
    virtual KRMVStatus GetStatus() = 0;
};

/// A second interface of the client, for what goes wrong without being a plain report.
struct IMarvaneProtocolClient2 : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneProtocolClient2;

    /// In place of a number: inside TriggerWrite, the write that it is handling; elsewhere, the latest write that the
    /// handler has taken. For writes that have no number.
    static constexpr std::int32_t kThisWrite = -1;

    /// Ends a SyncWrite that waits for the write of this number, as timed out. It makes no report and no callback.
    virtual HRESULT OnWriteAbandoned(std::int32_t number) = 0;
    /// Reports krmvConnectionError with a message of the table, unless the socket is in error already.
    virtual HRESULT OnFailure(HRESULT hr, std::int32_t message) = 0;
    /// Ends a SyncWrite that waits for the write of this number, as done: the write has gone out, and nothing will
    /// confirm it. It makes no report and no callback.
    virtual HRESULT OnWriteSent(std::int32_t number) = 0;
    /// Nothing more will come on this connection, as at the end of a file: a SyncRead that finds no value returns.
    virtual HRESULT OnSourceEnded() = 0;
    /// ProtocolSetValue for a handler that passes values on only while the socket is krmvActive: the state is read as
    /// GetStatus reads it, under the lock that the delivery takes anyway. In any other state the value is dropped
    /// with E_FAIL and no report.
    virtual HRESULT ProtocolSetActiveValue(const IFlexData* pValue) = 0;
    /// ProtocolSetStatus of krmvConnectionError, for a failure that the handler may mend by itself, such as a source
    /// that is not there yet: the host hears it as any other, but a SyncRead goes on waiting, since values may still
    /// come without a new connect.
    virtual HRESULT ProtocolSetPassingError(HRESULT hr, const IQZStr* pMessage) = 0;
    /// ProtocolSetStatus of krmvConnectionError, for a connection whose source has gone for good, such as a stack that
    /// has stopped: nothing can come any more, so every wait on the socket ends at once, timed out, and so does every
    /// later one until a new connect.
    virtual HRESULT ProtocolSetEndingError(HRESULT hr, const IQZStr* pMessage) = 0;
};

/// The handler of a scheme. It tells of its progress and of its failures through the client.
struct IMarvaneProtocol : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneProtocol;

    /// The URL is valid for the length of the call. The options are KRMVConnectOptions. A failure other than
    /// E_GXINPROGRESS ends a waiting SyncConnectTo, but the socket reports none except E_OUTOFMEMORY.
    virtual HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                            std::int32_t options) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT TriggerRead() = 0;
    /// A failure says that nothing was written.
    virtual HRESULT TriggerWrite(const IFlexData* pValue) = 0;
};

/// Offered by a handler that can browse. Such a handler is released afterwards, and never connected or disconnected.
struct IMarvaneSelectURL : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneSelectURL;

    virtual HRESULT SetProtocolClient(IMarvaneProtocolClient* pClient) = 0;
    virtual HRESULT SelectURL(const CQZUrl* pStartUrl, const IQZStr* pTitle, std::int32_t options,
                              const IQZStr* pFilter, std::int32_t* pSelected, IQZStr* pUrl) = 0;
};

/// Offered by a handler whose source keeps a buffer of its own. It is called under g_qzmvMutex.
struct IMarvaneBufferLimits : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneBufferLimits;

    virtual HRESULT SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets) = 0;
};

/// Turns the bytes of one stream into values, and values into bytes.
///
/// The socket gives it its delimiter and connects it before any other use, and calls Disconnect only when a new stream
/// takes its place; otherwise it is just released. Write may run beside any other operation, so it must touch none of
/// the parser's state.
struct IMarvaneParser : IUnknown {
    static constexpr const _GUID& kIID = IID_IMarvaneParser;

    virtual HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT SetFDTarget(IFlexData* pTarget) = 0;
    virtual HRESULT Read(ISequentialStream* pStream) = 0;
    virtual HRESULT Write(ISequentialStream* pStream, const IFlexData* pValue) = 0;
    virtual HRESULT SetDelimiter(IQZStr* pDelimiter) = 0;
};
