#pragma once

#include "qzcom/qzcore/Mutex.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"

#include <concepts>
#include <cstdint>
#include <memory>

class CMarvane;

/// One call into a socket, from a host or a handler. It lives on the caller's stack.
struct SocketCall {
    SocketCall(std::shared_ptr<CMarvane> pTarget, bool bEngineMutex, std::uint64_t number) noexcept;
    /// For a call inside another on this thread that holds the socket, such as a value that its parser delivers.
    SocketCall(CMarvane& target, bool bEngineMutex, std::uint64_t number) noexcept;

    /// With the engine mutex, for the connection that is current once that has been had.
    template <std::invocable ReadNumber>
    SocketCall(std::shared_ptr<CMarvane> pTarget, ReadNumber readNumber) : SocketCall(std::move(pTarget), true, 0)
    {
        connection = readNumber();
    }

    /// A callback may release the socket in the middle of the call, so the call holds it, unless one further up the
    /// stack does.
    const std::shared_ptr<CMarvane> pHeld;
    CMarvane* const pSocket;
    const CQZAutoLock engineLock;
    std::uint64_t connection; ///< The connection that the call is for.
};

/// The operations of a protocol client, for whichever connection Enter names. Once it has entered, an operation does
/// not touch this object again, so a callback may release it.
class CProtocolClientBase : public IMarvaneProtocolClient {
public:
    HRESULT ProtocolSetValue(const IFlexData* pValue) final;
    HRESULT ProtocolSetStatus(KRMVStatus state, HRESULT hr, const IQZStr* pMessage, std::int32_t verbatim) final;
    HRESULT GetUserSession(const IQZStr* pName, const IQZStr* pQualifier, IUnknown** ppSession) final;
    HRESULT SetMimeType(const IQZStr* pMimeType) final;
    HRESULT ParseStream(ISequentialStream* pStream, std::int32_t length, QZMVStreamStatus status) final;
    HRESULT WriteStream(ISequentialStream* pStream, const IFlexData* pValue) final;
    KRMVStatus GetStatus() final;

protected:
    ~CProtocolClientBase() = default;

    /// With bOnlyIfActive, a socket that is not krmvActive drops the value and fails with E_FAIL, reporting nothing.
    HRESULT SetValue(const IFlexData* pValue, bool bOnlyIfActive);

    virtual SocketCall Enter() = 0;
};

/// The client that the handler and the parser of one connection are given. It never changes, so it needs no lock.
class CConnectionClient : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                          public CProtocolClientBase,
                          public IMarvaneProtocolClient2 {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CConnectionClient, IMarvaneProtocolClient, IMarvaneProtocolClient2>();
    }

    CConnectionClient(const SocketCall& call, bool bEngineMutex) noexcept;

    HRESULT OnWriteAbandoned(std::int32_t number) override;
    HRESULT OnFailure(HRESULT hr, std::int32_t message) override;
    HRESULT OnWriteSent(std::int32_t number) override;
    HRESULT OnSourceEnded() override;
    HRESULT ProtocolSetActiveValue(const IFlexData* pValue) override { return SetValue(pValue, true); }
    HRESULT ProtocolSetPassingError(HRESULT hr, const IQZStr* pMessage) override;
    HRESULT ProtocolSetEndingError(HRESULT hr, const IQZStr* pMessage) override;
    virtual ~CConnectionClient() = default;

private:
    SocketCall Enter() override;
    /// An error of a CMarvane::Failure kind, which this header cannot name.
    template <class Failure>
    HRESULT ReportError(HRESULT hr, const IQZStr* pMessage, Failure failure);

    const std::shared_ptr<CMarvane> m_pSocket;
    const std::uint64_t m_connection;
    const bool m_bEngineMutex;
};
