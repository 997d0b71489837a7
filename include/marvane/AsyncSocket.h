#pragma once

#include "marvane/Buffer.h"
#include "marvane/SocketErrors.h"

inline constexpr _GUID IID_IQZAsyncSocket = MakeZUID(1040);
inline constexpr _GUID IID_IQZAsyncSocketCallback = MakeZUID(1041);

inline constexpr std::int32_t kNoTimeout = -1;

/// The events of one socket, each with S_OK or the failure. The host raises them on threads of its own, or
/// inside a call of the socket.
struct IQZAsyncSocketCallback : IUnknown {
    static constexpr const _GUID& kIID = IID_IQZAsyncSocketCallback;

    virtual HRESULT OnConnect(HRESULT hr) = 0;
    virtual HRESULT OnAccept(HRESULT hr) = 0;
    virtual HRESULT OnReceive(HRESULT hr) = 0;
    virtual HRESULT OnWrite(HRESULT hr) = 0;
    virtual HRESULT OnDisconnect(HRESULT hr) = 0;
};

/// A TCP socket that the host supplies; the library has no socket code of its own. No operation may block.
///
/// An event may wait for the library's engine mutex, and the thread that has that mutex may be calling this socket. So
/// no operation, Disconnect included, may wait for an event on another thread or for a lock that is held across one. An
/// event may also disconnect and release its socket, which must therefore keep itself alive while it raises one.
struct IQZAsyncSocket : IUnknown {
    static constexpr const _GUID& kIID = IID_IQZAsyncSocket;

    /// The remote address is "host:port"; the local one may be null. S_OK and E_GXINPROGRESS both accept the
    /// request. A socket that raises events on other threads keeps a reference to the callback while it does.
    virtual HRESULT Connect(IQZAsyncSocketCallback* pCallback, const IQZStr* pLocal, const IQZStr* pRemote,
                            std::int32_t timeout) = 0;
    virtual HRESULT GetActualSrcAddr(IQZStr* pAddress) = 0;
    virtual HRESULT GetSrcAddr(IQZStr* pAddress) = 0;
    virtual HRESULT GetDstAddr(IQZStr* pAddress) = 0;
    virtual HRESULT Listen() = 0;
    virtual HRESULT Disconnect() = 0;
    /// Gives bytes that have already arrived; a count of 0 when there are none.
    virtual HRESULT Read(void* pBuffer, std::int32_t capacity, std::int32_t* pCount) = 0;
    /// Accepts all the bytes. A later failure to send them arrives as OnWrite.
    virtual HRESULT Write(const void* pData, std::int32_t count, std::int32_t timeout) = 0;
    virtual HRESULT GetStatus() = 0;
};
