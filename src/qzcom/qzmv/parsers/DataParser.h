#pragma once

#include "flexdata/KRFlex.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzmv/Interfaces.h"
#include "qzcom/qzmv/Messages.h"

/// What the parsers share: the client, and the value into which each decodes. A parser serves one stream, is created
/// by its class number, and is connected before it reads. Unless a format says otherwise, one Read decodes one value,
/// and a failure is the caller's to report.
class CMV_DataParserCommon : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneParser {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<CMV_DataParserCommon, IMarvaneParser>(); }

    HRESULT Connect(IMarvaneProtocolClient* pClient, const CQZUrl* pUrl, KRMVAccessModes mode) override;
    HRESULT Disconnect() override;
    HRESULT SetFDTarget(IFlexData*) override { return E_FAIL; }
    HRESULT Read(ISequentialStream*) override { return E_NOTIMPL; }
    HRESULT Write(ISequentialStream*, const IFlexData*) override { return E_NOTIMPL; }
    HRESULT SetDelimiter(IQZStr*) override { return S_OK; }
    virtual ~CMV_DataParserCommon() = default;

protected:
    CKRFlex& Target() const;
    /// Hands the target to the client, and gives its answer.
    HRESULT Deliver() const;
    /// The same after giving the target an attribute that is a 32-bit integer.
    HRESULT DeliverWith(const char* pszAttribute, std::int32_t value) const;
    void ProtocolSetStatus(KRMVStatus state, HRESULT hr, QZMVMessage message) const;

private:
    CQZComPtr<IMarvaneProtocolClient> m_pClient;
    CQZComPtr<CKRFlex> m_pTarget;
};
