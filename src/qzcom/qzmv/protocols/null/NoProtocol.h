#pragma once

#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/CookieJar.h"
#include "qzcom/qzmv/Interfaces.h"

/// The handler that does nothing, for the empty scheme and for unknown ones. For "test" it is a loopback: all such
/// connections of the process read and write one value.
class CMV_NoProtocol : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneProtocol {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMV_NoProtocol, IMarvaneProtocol>(); }

    /// Every such handler that is alive.
    static CQZMVCookieJar<CMV_NoProtocol*, CMV_NoProtocol*>& CookieJar();

    CMV_NoProtocol();

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode,
                    std::int32_t options) override;
    HRESULT Disconnect() override;
    HRESULT TriggerRead() override;
    HRESULT TriggerWrite(const IFlexData* pValue) override;
    virtual ~CMV_NoProtocol();

private:
    /// Delivers the value again and again until the handler is disconnected. It is handed a reference to the handler.
    static void* ThreadProc(void* pHandler);

    // Guarded by g_qzmvMutex. Set only while a "test" connection lasts.
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
};
