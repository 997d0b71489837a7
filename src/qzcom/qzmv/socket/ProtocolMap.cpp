#include "common/NoDestructor.h"
#include "qzcom/qzcore/qzcomtl.h"
#include "qzcom/qzmv/socket/FlexFunctions.h"
#include "qzcom/qzmv/socket/Marvane.h"

#include <string>

// Which handler serves which scheme, and how the schemes are offered to a user.

struct ProtocolMaps {
    ProtocolMaps();

    /// kClassNone for a scheme without a handler.
    QZClassNumber HandlerClass(const CQZStr& scheme) const;

    CQZMap<CQZStr, QZClassNumber, QZClassNumber> m_mapProtocols;
    CQZMap<QZMVProtocolDescription, CQZStr> m_mapProtocolNames;
};

namespace {

struct Protocol {
    const char* pszScheme;
    QZClassNumber handler;
};

constexpr Protocol kProtocols[] = {
    {"", kClassNoProtocol},        {"test", kClassNoProtocol},     {"file", kClassFileProtocol},
    {"mvtp", kClassMVTPProtocol},  {"tcpip", kClassTCPIPProtocol}, {"demodata", kClassDemoProtocol},
    {"halvex", kClassVRProtocol},  {"vrp", kClassVRProtocol},      {"sentrel", kClassVRProtocol},
    {"terravo", kClassVRProtocol},
};

struct ProtocolName {
    QZMVProtocolDescription description;
    const char* pszScheme;
};

/// A description has one scheme. Those without a handler are not offered.
constexpr ProtocolName kProtocolNames[] = {
    {kDescriptionUnnamed, "opc"},   {kDescriptionFile, "file"}, {kDescriptionTCPIP, "tcpip"},
    {kDescriptionDemo, "demodata"}, {kDescriptionFTP, "ftp"},   {kDescriptionHTTP, "http"},
    {kDescriptionMVTP, "mvtp"},
};

HRESULT Describe(const CQZStr& scheme, QZMVProtocolDescription code, QZClassNumber handler, IFlexData* pElement)
{
    const CQZStr prefix = scheme + ':';
    CQZStr description;
    gMVProtocolTable.LookupByResID(code, description);
    CQZComPtr<IMarvaneSelectURL> pBrowser;
    QZCoCreateObject(handler, pBrowser);

    HRESULT hr = SetAttributeTo(pElement, "Protocol", &prefix);
    if (SUCCEEDED(hr))
        hr = SetAttributeTo(pElement, "Description", &description);
    return FAILED(hr) ? hr : SetAttributeTo<std::int32_t>(pElement, "IsBrowsable", pBrowser ? 1 : 0);
}

} // namespace

ProtocolMaps::ProtocolMaps()
{
    for (const Protocol& protocol : kProtocols)
        m_mapProtocols.SetAt(protocol.pszScheme, protocol.handler);
    for (const ProtocolName& name : kProtocolNames)
        m_mapProtocolNames.SetAt(name.description, name.pszScheme);
}

QZClassNumber ProtocolMaps::HandlerClass(const CQZStr& scheme) const
{
    QZClassNumber handler = kClassNone;
    m_mapProtocols.Lookup(scheme, handler);
    return handler;
}

const ProtocolMaps& CMarvane::InitializeProtocolMap()
{
    static qz::NoDestructor<ProtocolMaps> maps;
    return *maps;
}

HRESULT CMarvane::PickProtocolHandler(const CQZStr& scheme, CQZComPtr<IMarvaneProtocol>& pHandler) noexcept
{
    return QZGuarded([&] {
        const QZClassNumber handler = InitializeProtocolMap().HandlerClass(scheme);
        const HRESULT hr = QZCoCreateObject(handler != kClassNone ? handler : kClassNoProtocol, pHandler);
        return SUCCEEDED(hr) && handler == kClassNone ? kErrUnknownProtocol : hr;
    });
}

HRESULT CMarvane::GetAvailableProtocols(IFlexData** ppList)
{
    if (!ppList)
        return E_INVALIDARG;
    *ppList = nullptr;
    return QZGuarded([&] {
        CQZComPtr<IFlexData> pList = CKRFlexCreate();
        int count = 0;
        const ProtocolMaps& maps = InitializeProtocolMap();
        for (const auto& [code, scheme] : maps.m_mapProtocolNames) {
            const QZClassNumber handler = maps.HandlerClass(scheme);
            if (handler == kClassNone)
                continue;
            const CQZComPtr<IFlexData> pElement = CKRFlexCreate();
            HRESULT hr = Describe(scheme, code, handler, pElement.Get());
            if (SUCCEEDED(hr))
                hr = CKRFlexSetAttribute(pList.Get(), ("Elt-" + std::to_string(count++)).c_str(), pElement.Get());
            if (FAILED(hr))
                return hr;
        }
        *ppList = pList.Detach();
        return S_OK;
    });
}

HRESULT CMarvane::SelectURL(const IQZStr* pStartUrl, const IQZStr* pTitle, std::int32_t options, const IQZStr* pFilter,
                            std::int32_t* pSelected, IQZStr* pUrl)
{
    if (!pStartUrl)
        return E_INVALIDARG;
    return QZGuarded([&] {
        const CQZStr text(pStartUrl);
        CQZUrl start;
        start.SplitURL(text.IsEmpty() ? CQZStr("mvtp:") : text);
        if (!start.m_strAnchor.IsEmpty())
            return E_INVALIDARG;

        CQZComPtr<IMarvaneProtocol> pHandler;
        PickProtocolHandler(start.m_strScheme, pHandler);
        if (!pHandler)
            return E_FAIL;
        const auto pBrowser = pHandler.As<IMarvaneSelectURL>();
        if (!pBrowser)
            return E_NOTIMPL;
        pBrowser->SetProtocolClient(this);
        return pBrowser->SelectURL(&start, pTitle, options, pFilter, pSelected, pUrl);
    });
}
