#include "qzcom/qzmv/parsers/DataParser.h"

#include "qzcom/qzmv/Report.h"

HRESULT CMV_DataParserCommon::Connect(IMarvaneProtocolClient* pClient, const CQZUrl* /*pUrl*/, KRMVAccessModes /*mode*/)
{
    m_pTarget = CKRFlex::Create();
    if (!m_pTarget)
        return E_OUTOFMEMORY;
    m_pClient = pClient;
    return S_OK;
}

HRESULT CMV_DataParserCommon::Disconnect()
{
    m_pClient.Reset();
    return S_OK;
}

CKRFlex& CMV_DataParserCommon::Target() const
{
    QZ_CHECK(m_pTarget);
    return *m_pTarget;
}

HRESULT CMV_DataParserCommon::Deliver() const
{
    return m_pClient ? m_pClient->ProtocolSetValue(&Target()) : E_FAIL;
}

HRESULT CMV_DataParserCommon::DeliverWith(const char* pszAttribute, std::int32_t value) const
{
    CKRFlex attribute;
    HRESULT hr = attribute.Init(value);
    if (SUCCEEDED(hr))
        hr = Target().SetAttribute(CQZStr(pszAttribute), attribute);
    return FAILED(hr) ? hr : Deliver();
}

void CMV_DataParserCommon::ProtocolSetStatus(KRMVStatus state, HRESULT hr, QZMVMessage message) const
{
    ReportStatus(m_pClient.Get(), state, hr, message);
}
