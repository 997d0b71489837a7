#include "qzcom/qzmv/socket/UrlOptions.h"

#include "qzcom/qzmv/socket/ClientBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

bool Is(const CQZStr& text, const char* pszWord)
{
    return text.CompareNoCase(pszWord) == 0;
}

void TakeLimit(const CQZStr& value, std::optional<std::int32_t>& limit)
{
    if (const auto taken = FlexMarvaneBuffer::AsLimit(std::strtol(value.CStr(), nullptr, 10)))
        limit = taken;
}

} // namespace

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
    return TakeQueryOptions(std::move(kept), text, take);
}

CQZStr TakeQueryOptions(std::string kept, std::string_view query,
                        const std::function<bool(const CQZStr& name, const CQZStr& value)>& take)
{
    char separator = '?';
    for (auto option = NextToken(query, '&'); !option.empty(); option = NextToken(query, '&')) {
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

bool IsMultiValueTextStream(const CQZUrl& url, CQZStr* pDelimiter)
{
    const std::int32_t questionMark = url.m_strPath.Find('?');
    if (url.m_strType != "text" || questionMark == CQZStr::kNotFound)
        return false;
    std::string_view query = url.m_strPath.View().substr(static_cast<std::size_t>(questionMark) + 1);
    while (const auto option = NextStreamOption(query)) {
        if (option->name == "delimiter") {
            *pDelimiter = CQZStr(option->value);
            return true;
        }
    }
    return false;
}

CQZStr ParseUrlOptions(std::string_view url, ClientOptions& options)
{
    return TakeUrlOptions(url, [&](const CQZStr& name, const CQZStr& value) {
        if (Is(name, "maxpackets") || Is(name, "clientbuffermaxpackets"))
            TakeLimit(value, options.maxPackets);
        else if (Is(name, "maxbytes") || Is(name, "clientbuffermaxbytes"))
            TakeLimit(value, options.maxBytes);
        else if (!Is(name, "lossywrites"))
            return false;
        else if (Is(value, "true") || Is(value, "false"))
            options.lossyWrites = Is(value, "true");
        return true;
    });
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
    // Here the URL is all that comes before the first '?', even when that is nothing.
    const std::size_t query = std::min(url.find('?'), url.size());
    const std::string_view options = url.substr(std::min(query + 1, url.size()));
    const CQZStr rest =
        TakeQueryOptions(std::string(url.substr(0, query)), options, [&](const CQZStr& name, const CQZStr& value) {
            if (Is(name, "maxbytes"))
                takeLimit(value, pMaxBytes);
            else if (Is(name, "maxpackets"))
                takeLimit(value, pMaxPackets);
            else if (Is(name, "diag"))
                *pDiag |= Is(value, "true");
            else
                return false;
            return true;
        });

    *ppUrlOut = new unsigned char[url.size() + 1]();
    std::copy(rest.begin(), rest.end(), *ppUrlOut);
    return bLimitNamed;
}
