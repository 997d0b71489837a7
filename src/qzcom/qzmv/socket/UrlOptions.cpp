#include "qzcom/qzmv/socket/UrlOptions.h"

#include "qzcom/qzmv/socket/ClientBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

void FindOptionNameAndValue(char* pszOption, char** ppszName, char** ppszValue)
{
    char* pEnd = pszOption + std::strcspn(pszOption, "=");
    *ppszName = pszOption;
    *ppszValue = *pEnd ? pEnd + 1 : pEnd;
    *pEnd = '\0';
}

CQZStr TakeUrlOptions(std::string_view text, const std::function<bool(const CQZStr& name, const CQZStr& value)>& take)
{
    std::string kept(NextToken(text, '?'));
    char separator = '?';
    for (auto option = NextToken(text, '&'); !option.empty(); option = NextToken(text, '&')) {
        std::string scratch(option);
        char* pszName = nullptr;
        char* pszValue = nullptr;
        FindOptionNameAndValue(scratch.data(), &pszName, &pszValue);
        if (!take(pszName, pszValue)) {
            kept += std::exchange(separator, '&');
            kept += option;
        }
    }
    return kept;
}

std::string_view NextToken(std::string_view& text, char separator)
{
    text.remove_prefix(std::min(text.find_first_not_of(separator), text.size()));
    const std::string_view token = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(token.size() + 1, text.size()));
    return token;
}

std::optional<UrlOption> NextStreamOption(std::string_view& query)
{
    const UrlOption option{NextToken(query, '='), NextToken(query, '&')};
    if (option.name.empty() || option.value.empty())
        return std::nullopt;
    return option;
}

std::int32_t ParseUrlForBufferingParameters(const unsigned char* pUrl, std::int32_t* pMaxBytes,
                                            std::int32_t* pMaxPackets, std::int32_t* pDiag, unsigned char** ppUrlOut)
{
    *pMaxBytes = FlexMarvaneBuffer::kDefaultMaxBytes;
    *pMaxPackets = FlexMarvaneBuffer::kDefaultMaxPackets;
    *pDiag = 0;

    bool bLimitNamed = false;
    const auto takeLimit = [&](const CQZStr& value, std::int32_t* pLimit) {
        bLimitNamed = true;
        if (const std::int32_t limit = value.ParseLong(); limit >= 1)
            *pLimit = limit;
    };
    const std::string_view url = reinterpret_cast<const char*>(pUrl);
    const CQZStr rest = TakeUrlOptions(url, [&](const CQZStr& name, const CQZStr& value) {
        if (name.CompareNoCase("maxbytes") == 0)
            takeLimit(value, pMaxBytes);
        else if (name.CompareNoCase("maxpackets") == 0)
            takeLimit(value, pMaxPackets);
        else if (name.CompareNoCase("diag") == 0)
            *pDiag |= value.CompareNoCase("true") == 0;
        else
            return false;
        return true;
    });

    *ppUrlOut = new unsigned char[url.size() + 1]();
    std::copy(rest.begin(), rest.end(), *ppUrlOut);
    return bLimitNamed;
}
