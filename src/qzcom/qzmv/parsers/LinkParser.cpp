#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr std::uint32_t kMaxLinkSize = 2047;

/// Takes the next line that is not empty from the front of the text.
CQZStr NextLine(std::string_view& text)
{
    constexpr std::string_view kLineEnds = "\r\n";
    text.remove_prefix(std::min(text.find_first_not_of(kLineEnds), text.size()));
    const std::string_view line = text.substr(0, text.find_first_of(kLineEnds));
    text.remove_prefix(line.size());
    return CQZStr(line);
}

/// Takes the word, in any case, from the front of the line, with the blanks before it.
bool SkipWord(CQZStr& line, const CQZStr& word)
{
    line.TrimLeftWhiteSpace();
    if (line.CompareNoCase(word.CStr(), word.GetLength()) != 0)
        return false;
    line.TrimLeft(word.GetLength());
    return true;
}

std::optional<CQZStr> FindUrl(std::string_view text)
{
    if (NextLine(text).CompareNoCase("[InternetShortcut]") != 0)
        return std::nullopt;
    CQZStr line = NextLine(text);
    if (!SkipWord(line, "url") || !SkipWord(line, "="))
        return std::nullopt;
    line.TrimLeftWhiteSpace();
    return line;
}

} // namespace

/// A link file, as a text value that sends the socket on to the URL it holds. Read only.
class CMV_LinkParser : public CMV_DataParserCommon {
public:
    HRESULT Read(ISequentialStream* pStream) override;
};

CQZComClassFactory g_CMV_LinkParserClassFactory(CQZComCreator<CQZComObject<CMV_LinkParser>>::_CreateInstance,
                                                kClassLinkParser);

HRESULT CMV_LinkParser::Read(ISequentialStream* pStream)
{
    std::string text;
    if (const HRESULT hr = ReadUpTo(pStream, kMaxLinkSize, text); IsStreamError(hr))
        return hr;
    const auto url = FindUrl(text.c_str());
    if (!url)
        return E_FAIL;

    HRESULT hr = Target().SetText(url->View());
    if (SUCCEEDED(hr))
        hr = DeliverWith(kForwardAttribute, 0);
    // The rest of a long file is not another link.
    return FAILED(hr) ? hr : kEndOfStream;
}
