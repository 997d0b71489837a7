#include "qzcom/qzmv/socket/ProtocolMap.h"

#include "qzcom/qzmv/socket/FlexFunctions.h"
#include "qzcom/qzmv/socket/Marvane.h"

#include <algorithm>
#include <string>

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

/// The schemes that are offered to a user, in the order of their descriptions. Those without a handler are left out.
constexpr ProtocolName kProtocolNames[] = {
    {kDescriptionUnnamed, "opc"},   {kDescriptionFile, "file"}, {kDescriptionTCPIP, "tcpip"},
    {kDescriptionDemo, "demodata"}, {kDescriptionFTP, "ftp"},   {kDescriptionHTTP, "http"},
    {kDescriptionMVTP, "mvtp"},
};

QZClassNumber HandlerClass(const CQZStr& scheme)
{
    const auto* pEntry = std::find_if(std::begin(kProtocols), std::end(kProtocols),
                                      [&](const Protocol& entry) { return scheme == entry.pszScheme; });
    return pEntry != std::end(kProtocols) ? pEntry->handler : kClassNone;
}

HRESULT Describe(const ProtocolName& name, IFlexData* pElement)
{
    const CQZStr prefix = CQZStr(name.pszScheme) + ':';
    CQZStr description;
    gMVProtocolTable.LookupByResID(name.description, description);
    CQZComPtr<IMarvaneSelectURL> pBrowser;
    QZCoCreateObject(HandlerClass(name.pszScheme), pBrowser);

    HRESULT hr = SetAttributeTo(pElement, "Protocol", &prefix);
    if (SUCCEEDED(hr))
        hr = SetAttributeTo(pElement, "Description", &description);
    return FAILED(hr) ? hr : SetAttributeTo<std::int32_t>(pElement, "IsBrowsable", pBrowser ? 1 : 0);
}

} // namespace

HRESULT PickProtocolHandler(const CQZStr& scheme, CQZComPtr<IMarvaneProtocol>& pHandler)
{
    const QZClassNumber handler = HandlerClass(scheme);
    const HRESULT hr = QZCoCreateObject(handler != kClassNone ? handler : kClassNoProtocol, pHandler);
    return SUCCEEDED(hr) && handler == kClassNone ? kErrUnknownProtocol : hr;
}

HRESULT CMarvane::GetAvailableProtocols(IFlexData** ppList)
{
    if (!ppList)
        return E_INVALIDARG;
    *ppList = nullptr;
    return QZGuarded([&] {
        CQZComPtr<IFlexData> pList = CKRFlexCreate();
        int count = 0;
        for (const ProtocolName& name : kProtocolNames) {
            if (HandlerClass(name.pszScheme) == kClassNone)
                continue;
            const CQZComPtr<IFlexData> pElement = CKRFlexCreate();
            HRESULT hr = Describe(name, pElement.Get());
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
