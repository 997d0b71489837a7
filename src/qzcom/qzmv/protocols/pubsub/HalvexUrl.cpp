#include "qzcom/qzmv/protocols/pubsub/HalvexUrl.h"

#include "qz/kel/Tokenizer.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/StringToInteger.h"

#include <algorithm>
#include <initializer_list>

using qz::kel::Tokenizer;
using qz::kel::WideString;

namespace {

/// A string's own == would ignore case.
bool Is(const WideString& text, const wchar_t* pszWanted)
{
    return text.exactCompare(pszWanted) == 0;
}

bool IsOneOf(const WideString& text, std::initializer_list<const wchar_t*> choices)
{
    return std::ranges::any_of(choices, [&](const wchar_t* pszChoice) { return Is(text, pszChoice); });
}

WideString Widen(const IQZStr* pText)
{
    return WideString(pText->GetReadPtr(), static_cast<std::uint32_t>(pText->GetSize()));
}

void ReadNumber(const WideString& text, float& number)
{
    try {
        number = static_cast<float>(qz::kel::osdep::StringToInt32(text, 10));
    } catch (const qz::kel::exception::UnableToConvert&) {
        // It does not fit, so the option stays as it was.
    }
}

void ApplyOption(const WideString& name, const WideString& value, HalvexUrl& url)
{
    if (Is(name, L"updaterate"))
        ReadNumber(value, url.updateRate);
    else if (Is(name, L"deadband"))
        ReadNumber(value, url.deadband);
    else if (Is(name, L"reportChangesIn") && Is(value, L"valueOnly"))
        url.reportChangesIn = kChangeValue;
    else if (Is(name, L"reportChangesIn") && Is(value, L"valueAndQuality"))
        url.reportChangesIn = kChangeValue | kChangeQuality;
    else if (Is(name, L"blockAndFlushOnWrite") && Is(value, L"true"))
        url.bBlockAndFlushOnWrite = true;
    else if (Is(name, L"sync") && IsOneOf(value, {L"true", L"false"}))
        url.bSync = Is(value, L"true");
    else if (Is(name, L"halvexCallbacks") && IsOneOf(value, {L"subscribingThread", L"halvexThread"}))
        url.callBackOnSubscribingThread = Is(value, L"subscribingThread");
}

void ApplyQuery(WideString query, HalvexUrl& url)
{
    Tokenizer<WideString> options(std::move(query), L"&");
    while (options.hasMoreTokens()) {
        const WideString option = options.getNextToken();
        const std::uint32_t equals = option.find(L'=');
        if (equals != WideString::npos && equals + 1 < option.size())
            ApplyOption(option.substr(0, equals), option.substr(equals + 1), url);
    }
}

} // namespace

HalvexUrl ParseHalvexUrl(const IQZStr* pHost, const IQZStr* pPath)
{
    HalvexUrl url;
    WideString path = Widen(pPath);
    if (const std::uint32_t mark = path.find(L'?'); mark != WideString::npos) {
        ApplyQuery(WideString(path.view().substr(mark + 1)), url);
        path.resize(mark);
    }
    url.itemPath = L"\\\\";
    url.itemPath.append(Widen(pHost)).append(path);
    std::ranges::replace(url.itemPath, L'/', L'\\');
    return url;
}

VarDataKind InferCanonicalTypeFromUrl(const wchar_t* pszItemPath)
{
    const WideString path(pszItemPath);
    if (path.size() <= 2)
        return kVarDataNone;

    Tokenizer<WideString> pieces(path.substr(2), L"\\");
    pieces.getNextToken();
    if (!Is(pieces.getNextToken(), L"TQ"))
        return kVarDataNone;
    const bool bController = Is(pieces.getNextToken(), L"Control");
    const WideString item = pieces.getNextToken();
    const bool bConfiguration =
        bController
            ? IsOneOf(item, {L"IpAddressTable", L"AddIpAccess", L"IniFile"})
            : IsOneOf(item, {L"ConfigurationTable", L"PowerupSettings", L"WatchdogSettings", L"DeadbandConfiguration"});
    return bConfiguration ? kVarDataAnsi : kVarDataNone;
}
