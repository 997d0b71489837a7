#include "qzcom/qzmv/parsers/DataParser.h"
#include "qzcom/qzmv/parsers/StreamIO.h"

#include <utility>

/// Text as it stands. With a delimiter, one Read takes the bytes up to the next one and leaves the rest in the stream;
/// text whose delimiter has not come yet waits for the next Read, or for the end of the stream, which makes it the last
/// value. Without one, it takes all that the stream has. A stream that ends right after a value holds no further one,
/// and one that held nothing at all is one empty text.
class CMV_RawTextParser : public CMV_DataParserCommon {
public:
    HRESULT Read(ISequentialStream* pStream) override;
    /// Writes no delimiter.
    HRESULT Write(ISequentialStream* pStream, const IFlexData* pValue) override;
    HRESULT SetDelimiter(IQZStr* pDelimiter) override { return m_strDelimiter.Assign(pDelimiter); }

private:
    CQZStr m_strDelimiter;
    CQZStr m_strPending;
    bool m_bTookValue = false;
};

CQZComClassFactory g_CMV_RawTextParserClassFactory(CQZComCreator<CQZComObject<CMV_RawTextParser>>::_CreateInstance,
                                                   kClassRawTextParser);

HRESULT CMV_RawTextParser::Read(ISequentialStream* pStream)
{
    const HRESULT hrRead = ReadIntoDelimitedString(pStream, m_strDelimiter, &m_strPending);
    if (hrRead == S_FALSE && !m_strDelimiter.IsEmpty())
        return S_OK;
    const CQZStr text = std::exchange(m_strPending, {});
    if (IsStreamError(hrRead))
        return hrRead;
    if (hrRead == kEndOfStream && text.IsEmpty() && m_bTookValue)
        return kEndOfStream;

    m_bTookValue = true;
    HRESULT hr = Target().SetText(text.View());
    if (SUCCEEDED(hr))
        hr = Deliver();
    return SUCCEEDED(hr) && hrRead == kEndOfStream ? kEndOfStream : hr;
}

HRESULT CMV_RawTextParser::Write(ISequentialStream* pStream, const IFlexData* pValue)
{
    CQZStr text;
    const HRESULT hr = pValue->GetQZStr(text);
    return FAILED(hr) ? hr : WriteAll(pStream, text.View());
}
