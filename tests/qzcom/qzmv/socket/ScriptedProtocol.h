/*
 * Puts a handler under the test's control behind a real socket. When the socket connects, the
 * handler keeps the client pointer and publishes itself as the latest one, which is how a test
 * gets hold of it. From then on Report and Deliver push statuses and values into the socket, while
 * onWrite and onDisconnect show what the socket asks of the handler. The latest handler is a
 * static reference, so a test has to call Forget, or use ConnectScripted, which does so, before it
 * checks that everything is freed.
 */
#pragma once

#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Report.h"
#include "support/Socket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

/// A handler that does only what a test tells it, on the test's threads. Once Install has been called, it serves
/// "halvex", which runs under the engine mutex, and "tcpip", which does not.
class ScriptedProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                         public IMarvaneProtocol,
                         public IMarvaneBufferLimits {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<ScriptedProtocol, IMarvaneProtocol, IMarvaneBufferLimits>();
    }

    // So that a CQZComPtr can hold the class itself.
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;

    static void Install()
    {
        constexpr auto create = CQZComCreator<CQZComObject<ScriptedProtocol>>::_CreateInstance;
        // Local statics are built on the first call, so Install may be called any number of times.
        static CQZComClassFactory locked(create, kClassVRProtocol);
        static CQZComClassFactory unlocked(create, kClassTCPIPProtocol);
    }

    /// The handler that was connected last.
    static CQZComPtr<ScriptedProtocol> Latest()
    {
        const std::lock_guard lock(gm_mutex);
        // The copy is made under the lock, as another thread may be connecting and replacing the
        // pointer.
        return gm_pLatest;
    }

    static void Forget()
    {
        const std::lock_guard lock(gm_mutex);
        gm_pLatest.Reset();
    }

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl*, KRMVAccessModes, std::int32_t) override
    {
        // Filled in before the handler is published, so whoever gets it from Latest finds the
        // client set.
        client = pClient;
        connected = true;
        ++gm_connections;
        const std::lock_guard lock(gm_mutex);
        gm_pLatest = this;
        return S_OK;
    }

    HRESULT Disconnect() override
    {
        // The exchange lets the count drop once per connection, however often Disconnect is
        // called. The client is kept, so that a test can still report or deliver too late.
        if (connected.exchange(false))
            --gm_connections;
        if (onDisconnect)
            onDisconnect();
        return S_OK;
    }

    HRESULT TriggerRead() override { return S_OK; }
    HRESULT TriggerWrite(const IFlexData* pValue) override { return onWrite ? onWrite(pValue) : S_OK; }

    HRESULT SetBuffer(std::int32_t maxBytes, std::int32_t maxPackets) override
    {
        limits = {maxBytes, maxPackets};
        return S_OK;
    }

    virtual ~ScriptedProtocol() = default;

    void Report(KRMVStatus state, const std::string& message, HRESULT hr = S_OK) const
    {
        ReportStatus(client.Get(), state, hr, message);
    }
    // Gives back the socket's answer, by which a test sees a refusal. Requires a client that has
    // not been detached.
    HRESULT Deliver(const support::Value& value) const { return client->ProtocolSetValue(value.Get()); }

    CQZComPtr<IMarvaneProtocolClient> client;
    std::function<HRESULT(const IFlexData*)> onWrite;
    std::function<void()> onDisconnect;
    std::pair<std::int32_t, std::int32_t> limits;
    std::atomic<bool> connected = false;

    // Connections begun and not yet ended, over all threads.
    static inline std::atomic<int> gm_connections = 0;

private:
    static inline std::mutex gm_mutex;
    static CQZComPtr<ScriptedProtocol> gm_pLatest; // Guarded by gm_mutex.
};

inline CQZComPtr<ScriptedProtocol> ScriptedProtocol::gm_pLatest;

inline const std::string kLockedUrl = "halvex://host/item";
inline const std::string kUnlockedUrl = "tcpip://host:1/";

/// Connects the socket and gives its handler. The socket is left connecting.
inline CQZComPtr<ScriptedProtocol> ConnectScripted(const support::Socket& socket, KRMVAccessModes mode,
                                                   const std::string& url = kLockedUrl)
{
    ScriptedProtocol::Install();
    socket.Connect(url, mode);
    // Done after the connect, so that a test hears nothing of the connect itself.
    socket.heard->Clear();
    const auto pHandler = ScriptedProtocol::Latest();
    // Leaves the caller's pointer and the socket as the holders of the handler.
    ScriptedProtocol::Forget();
    return pHandler;
}
