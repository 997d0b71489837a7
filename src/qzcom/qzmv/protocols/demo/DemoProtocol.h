#pragma once

#include "marvane/AsyncSocket.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"

#include <cstdint>
#include <string_view>

/// The handler of "demodata" URLs. It connects to the demo endpoint, whose host is the build setting MARVANE_DEMO_HOST,
/// and whenever bytes arrive from there it delivers the next value of a ramp (0.1, 0.2, ...) that the whole process
/// shares. It never reads those bytes. The rest of the URL plays no part, and writes are dropped. When the server
/// closes, the connection is in error.
///
/// Events are handled on the thread that raises them, under the engine mutex.
class CMV_DemoProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>,
                         public IMarvaneProtocol,
                         public IQZAsyncSocketCallback {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries()
    {
        return QZInterfaceMap<CMV_DemoProtocol, IMarvaneProtocol, IQZAsyncSocketCallback>();
    }

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    HRESULT TriggerRead() override { return S_OK; }
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_DemoProtocol() = default;

    HRESULT OnConnect(HRESULT hr) override;
    HRESULT OnAccept(HRESULT) override { return S_OK; }
    HRESULT OnReceive(HRESULT hr) override;
    HRESULT OnWrite(HRESULT) override { return S_OK; }
    /// A server that closes ends the connection as a "tcpip" peer does, so that no one waits for its values.
    HRESULT OnDisconnect(HRESULT hr) override;

private:
    void Fail(HRESULT hr, std::string_view message);

    // Guarded by g_qzmvMutex.
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
    CQZComPtr<IQZAsyncSocket> m_pSocket; ///< Null before Connect and after Disconnect.
    bool m_bFailed = false;
};

extern CQZComClassFactory g_CMV_DemoProtocolClassFactory;
