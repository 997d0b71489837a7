#include "qzcom/qzmv/socket/Url.h"

#include <string>
#include <string_view>

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kTwoBackslashes = "\\\\";
constexpr const char* kLoopbackHost = "127.0.0.1";

/// The item names of these schemes may hold brackets, '#' and dots, which mean nothing there.
bool NamesFreely(const CQZStr& scheme)
{
    return scheme == "halvex" || scheme == "vrp";
}

bool NeedsAuthority(const CQZStr& scheme)
{
    return scheme != "file" && scheme != "opc" && scheme != "demodata";
}

/// Moves the type that ends with the bracket at `close` from the text into the record. False if nothing opens it.
bool CutForcedType(std::string& text, std::size_t close, CQZUrl& url)
{
    const std::size_t open = text.rfind('[');
    if (open == npos || open == 0 || open > close)
        return false;
    url.m_strType = text.substr(open + 1, close - open - 1);
    url.m_bTypeForced = true;
    text.erase(open, close - open + 1);
    return true;
}

bool CutTypeAndAnchor(std::string& text, CQZUrl& url)
{
    if (text.ends_with(']') && !CutForcedType(text, text.size() - 1, url))
        return false;

    const std::size_t query = text.find('?');
    const bool bBracketBeforeQuery = query != npos && query > 1 && text[query - 1] == ']';
    if (url.m_strType.IsEmpty() && bBracketBeforeQuery && !CutForcedType(text, query - 1, url))
        return false;

    if (const std::size_t hash = text.rfind('#'); hash != npos && hash > 0) {
        url.m_strAnchor = text.substr(hash + 1);
        text.erase(hash);
    }
    return true;
}

/// Gives drive paths, network paths and "www." names their scheme. False if the text has none and implies none.
bool SettleScheme(std::string& text, bool bHasColon, CQZStr& scheme)
{
    const bool bDrive = bHasColon && scheme.GetLength() == 1 && scheme[0] >= 'a' && scheme[0] <= 'z';
    if (bDrive || text.starts_with(kTwoBackslashes)) {
        scheme = "file";
        text.insert(0, "file:");
    } else if (text.starts_with("www.")) {
        scheme = "http";
        text.insert(0, "http://");
    } else if (!bHasColon) {
        scheme.Empty();
        return false;
    }
    return true;
}

/// Removes the first colon and what follows it from the text, and gives what followed.
CQZStr CutAtColon(std::string_view& text)
{
    const std::size_t colon = text.find(':');
    if (colon == npos)
        return {};
    CQZStr tail(text.substr(colon + 1));
    text = text.substr(0, colon);
    return tail;
}

/// The text is what follows the two slashes.
void SplitAuthority(std::string_view text, CQZUrl& url)
{
    std::string_view host = text.substr(0, text.find_first_of("/\\"));
    url.m_strPath = CQZStr(text.substr(host.size()));

    if (const std::size_t at = host.rfind('@'); at != npos) {
        std::string_view user = host.substr(0, at);
        url.m_strPassword = CutAtColon(user);
        url.m_strUser = CQZStr(user);
        host.remove_prefix(at + 1);
    }
    url.m_lPort = CutAtColon(host).ParseLong();

    const bool bLoopback = host == "localhost" || (host.empty() && url.m_strScheme == "mvtp");
    url.m_strHost = CQZStr(bLoopback ? kLoopbackHost : host);
}

std::string_view Extension(std::string_view text, bool bHasQuery)
{
    if (bHasQuery)
        text = text.substr(0, text.find('?'));
    const std::size_t dot = text.rfind('.');
    if (dot == npos || dot == 0)
        return {};
    const std::string_view extension = text.substr(dot + 1);
    return bHasQuery || extension.find_first_of(":#?[]/\\") == npos ? extension : std::string_view();
}

/// Fills in all but m_strURL, which is what becomes of the text. False as soon as the URL proves not valid.
bool Split(std::string& text, CQZUrl& url)
{
    const bool bHasColon = text.find(':') != npos;
    url.m_strScheme = text.substr(0, text.find(':'));
    url.m_strScheme.MakeLower();

    if (!NamesFreely(url.m_strScheme) && url.m_strScheme != "opc" && !CutTypeAndAnchor(text, url))
        return false;
    if (!SettleScheme(text, bHasColon, url.m_strScheme))
        return false;

    // The colon may have gone with the type or the anchor, and then the whole text is the path.
    const std::string_view path = std::string_view(text).substr(text.find(':') + 1);
    url.m_strPath = CQZStr(path);
    if (path.starts_with("//") || path.starts_with(kTwoBackslashes))
        SplitAuthority(path.substr(2), url);
    else if (NeedsAuthority(url.m_strScheme))
        return false;

    if (!NamesFreely(url.m_strScheme) && !url.m_bTypeForced)
        url.m_strType = CQZStr(Extension(text, url.m_strPath.Find('?') != CQZStr::kNotFound));
    return true;
}

} // namespace

bool CQZUrl::SplitURL(const CQZStr& url)
{
    std::string text(url.View());
    *this = CQZUrl();
    m_bValid = Split(text, *this);
    m_strURL = std::move(text);
    return m_bValid;
}

CQZStr CQZUrl::ForTrace() const
{
    // Not m_strPassword but all that may be one: a password with a slash in it is split as host, port and path.
    std::string text(m_strURL.View());
    const std::size_t colon = text.find(':', text.find(':') + 1);
    const std::size_t at = text.rfind('@');
    if (at != npos && colon < at)
        text.erase(colon, at - colon);
    return text;
}
