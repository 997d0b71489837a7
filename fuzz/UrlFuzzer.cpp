/*
 * Takes the input as a URL, strips its options, splits both the full text and the stripped rest,
 * and reads the buffering parameters from the full text, checking rules that must hold for any
 * input.
 */
#include "common/Check.h"
#include "qzcom/qzmv/socket/Url.h"
#include "qzcom/qzmv/socket/UrlOptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A URL may come from a link file or from a peer. It takes the road of a connect, short of opening anything.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
    const CQZStr text(std::string_view(reinterpret_cast<const char*>(pData), size));

    ClientOptions options;
    const CQZStr rest = ParseUrlOptions(text.View(), options);
    QZ_CHECK(rest.GetLength() <= text.GetLength());
    // One pass must remove every option, so a second changes nothing.
    QZ_CHECK(ParseUrlOptions(rest.View(), options) == rest);

    for (const CQZStr& candidate : {text, rest}) {
        CQZUrl url;
        if (url.SplitURL(candidate))
            QZ_CHECK(url.m_strURL.View().ends_with(url.m_strPath.View()));
        CQZStr delimiter;
        // These checks run even when the split failed.
        QZ_CHECK(IsMultiValueTextStream(url, &delimiter) == !delimiter.IsEmpty());
        QZ_CHECK(url.m_strPassword.IsEmpty() || url.ForTrace().GetLength() < url.m_strURL.GetLength());
    }

    std::int32_t maxBytes = 0;
    std::int32_t maxPackets = 0;
    std::int32_t diag = 0;
    unsigned char* pRest = nullptr;
    ParseUrlForBufferingParameters(reinterpret_cast<const unsigned char*>(text.CStr()), &maxBytes, &maxPackets, &diag,
                                   &pRest);
    // The caller owns the returned array, which must be freed with delete[].
    const std::unique_ptr<unsigned char[]> owned(pRest);
    // Both start at 0, so the parser must set them even when the URL names neither.
    QZ_CHECK(maxBytes >= 1 && maxPackets >= 1);
    return 0;
}
