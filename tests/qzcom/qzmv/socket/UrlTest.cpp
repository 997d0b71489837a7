#include "qzcom/qzmv/socket/Url.h"

#include "qzcom/qzmv/socket/UrlOptions.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

CQZUrl Split(const char* pszText)
{
    CQZUrl url;
    url.SplitURL("stale://user:password@host:1/path.type#anchor");
    url.SplitURL(pszText);
    return url;
}

/// scheme|user|password|host|port|path|type|anchor|URL, with a forced type in brackets.
std::string Parts(const CQZUrl& url)
{
    const CQZStr type = url.m_bTypeForced ? '[' + url.m_strType + ']' : url.m_strType;
    const CQZStr all = url.m_strScheme + '|' + url.m_strUser + '|' + url.m_strPassword + '|' + url.m_strHost + '|' +
                       CQZStr(std::to_string(url.m_lPort)) + '|' + url.m_strPath + '|' + type + '|' + url.m_strAnchor +
                       '|' + url.m_strURL;
    return std::string(all.View());
}

TEST(Url, IsSplitIntoItsParts)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\dir\a.txt)", R"(file||||0|C:\dir\a.txt|txt||file:C:\dir\a.txt)"},
        {R"(\\server\share\a.mvd)", R"(file|||server|0|\share\a.mvd|mvd||file:\\server\share\a.mvd)"},
        {"www.example.com/a", "http|||www.example.com|0|/a|||http://www.example.com/a"},
        {"MVTP:///item", "mvtp|||127.0.0.1|0|/item|||MVTP:///item"},
        {"test://localhost", "test|||127.0.0.1|0||||test://localhost"},
        {"file:data.txt", "file||||0|data.txt|txt||file:data.txt"},
        {"x1://u:p:q@r@h:80:9/a", "x1|u|p:q@r|h|80|/a|||x1://u:p:q@r@h:80:9/a"},
        {"tcpip://host:6000/[flexpacket]", "tcpip|||host|6000|/|[flexpacket]||tcpip://host:6000/"},
        {"file:a.txt[text]?delimiter=;", "file||||0|a.txt?delimiter=;|[text]||file:a.txt?delimiter=;"},
        {"file:a.txt[]", "file||||0|a.txt|[]||file:a.txt"},
        {"file:data.mvd#part", "file||||0|data.mvd|mvd|part|file:data.mvd"},
        {"halvex://host/a.x#b[c]", "halvex|||host|0|/a.x#b[c]|||halvex://host/a.x#b[c]"},
        {"opc:a#b[c].d", "opc||||0|a#b[c].d|d||opc:a#b[c].d"},
        {"file:a.b/c", "file||||0|a.b/c|||file:a.b/c"},
        {"mvtp://h/x.y/z?a=1.2", "mvtp|||h|0|/x.y/z?a=1.2|y/z||mvtp://h/x.y/z?a=1.2"},
        {"://host/x", "|||host|0|/x|||://host/x"},
    };
    for (const auto& [pszText, pszParts] : cases) {
        const CQZUrl url = Split(pszText);
        EXPECT_TRUE(url.m_bValid) << pszText;
        EXPECT_EQ(Parts(url), pszParts);
    }
}

TEST(Url, ThatIsNotValidKeepsWhatWasFound)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},        {"name", ""},          {"mvtp:item", "mvtp"},    {"file:a]", "file"},
        {"[a:b]", "[a"}, {"file:a]?x", "file"}, {"file:a]?x=[y", "file"},
    };
    for (const auto& [pszText, pszScheme] : cases) {
        const CQZUrl url = Split(pszText);
        EXPECT_FALSE(url.m_bValid) << pszText;
        EXPECT_EQ(url.m_strScheme.View(), pszScheme) << pszText;
    }
}

TEST(Url, ShowsNoPasswordInATrace)
{
    EXPECT_EQ(Split("mvtp://me:secret@host:1/a").ForTrace().View(), "mvtp://me@host:1/a");
    EXPECT_EQ(Split("mvtp://me:sec/ret@host/a").ForTrace().View(), "mvtp://me@host/a");
    EXPECT_EQ(Split("mvtp://me@host:1/a").ForTrace().View(), "mvtp://me@host:1/a");
}

TEST(UrlOptions, OfTheClientAreTakenOutAndTheRestStays)
{
    ClientOptions options;
    EXPECT_EQ(ParseUrlOptions("file:x?MaxBytes=100&append=true&LossyWrites=TRUE&&=1&b", options).View(),
              "file:x?append=true&=1&b");
    EXPECT_EQ(options.maxBytes, 100);
    EXPECT_EQ(options.lossyWrites, true);

    options = {};
    EXPECT_EQ(ParseUrlOptions("??x?&clientbuffermaxpackets=5=6&maxbytes=2147483648&lossywrites", options).View(), "x");
    EXPECT_EQ(options.maxPackets, 5);
    EXPECT_FALSE(options.maxBytes);
    EXPECT_FALSE(options.lossyWrites);
}

TEST(UrlOptions, GiveADelimiterOnlyToText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"file:a[text]?x=1&delimiter=;;&delimiter=,", ";;"},
        {"file:a.txt?delimiter=;", "none"},
        {"file:a.text?Delimiter=;", "none"},
        {"file:a.text?flag&delimiter=;", "none"},
        {"file:a.text?delimiter=", "none"},
    };
    for (const auto& [pszText, pszDelimiter] : cases) {
        CQZStr delimiter = "none";
        EXPECT_EQ(IsMultiValueTextStream(Split(pszText), &delimiter), CQZStr(pszDelimiter) != "none") << pszText;
        EXPECT_EQ(delimiter.View(), pszDelimiter);
    }
}

TEST(UrlOptions, ForBufferingKeepTheDefaultsBelowOne)
{
    std::int32_t maxBytes = 0;
    std::int32_t maxPackets = 0;
    std::int32_t diag = 0;
    unsigned char* pRest = nullptr;
    const unsigned char url[] = "a?maxbytes=0&diag=TRUE&other=1&MaxPackets=7";
    EXPECT_EQ(ParseUrlForBufferingParameters(url, &maxBytes, &maxPackets, &diag, &pRest), 1);
    const std::unique_ptr<unsigned char[]> rest(pRest);
    EXPECT_STREQ(reinterpret_cast<const char*>(pRest), "a?other=1");
    EXPECT_EQ(std::tuple(maxBytes, maxPackets, diag), std::tuple(104857600, 7, 1));

    const unsigned char bare[] = "?maxbytes=5";
    EXPECT_EQ(ParseUrlForBufferingParameters(bare, &maxBytes, &maxPackets, &diag, &pRest), 1);
    const std::unique_ptr<unsigned char[]> bareRest(pRest);
    EXPECT_STREQ(reinterpret_cast<const char*>(pRest), "");
    EXPECT_EQ(std::tuple(maxBytes, maxPackets, diag), std::tuple(5, 1, 0));
}

} // namespace
