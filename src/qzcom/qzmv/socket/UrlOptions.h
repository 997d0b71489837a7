#pragma once

#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/socket/Url.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The options in a URL's query: ?name=value&name=value. Nothing here keeps state, so any thread may use it.

/// Splits one option in place at its first '='. Without one the value is empty.
void FindOptionNameAndValue(char* pszOption, char** ppszName, char** ppszValue);

/// Offers each option to `take`, and gives the text without those for which it answered true. Empty options and
/// leading question marks go as well; the rest stays as it was written.
CQZStr TakeUrlOptions(std::string_view text, const std::function<bool(const CQZStr& name, const CQZStr& value)>& take);
/// The same for a query without its '?', whose kept options follow the text that is given.
CQZStr TakeQueryOptions(std::string kept, std::string_view query,
                        const std::function<bool(const CQZStr& name, const CQZStr& value)>& take);

/// Takes the next run of characters other than the separator from the front of the text, with the separators before it
/// and one after it. Empty when there is none left.
std::string_view NextToken(std::string_view& text, char separator);

struct UrlOption {
    std::string_view name;
    std::string_view value;
};

/// Takes the next option from the front of a query, as byte streams read theirs: a name up to the next '=', whatever it
/// holds, and a value up to the next '&'. Nothing once either is missing.
std::optional<UrlOption> NextStreamOption(std::string_view& query);

/// Whether the URL is of type "text" and names a delimiter between values, which is then stored.
bool IsMultiValueTextStream(const CQZUrl& url, CQZStr* pDelimiter);

/// The options that are meant for the socket itself. Each is empty unless the URL gave it a value that is taken.
struct ClientOptions {
    std::optional<std::int32_t> maxBytes;
    std::optional<std::int32_t> maxPackets;
    std::optional<bool> lossyWrites;
};

/// Reads the client options, and gives the URL without them.
CQZStr ParseUrlOptions(std::string_view url, ClientOptions& options);

/// Reads "maxbytes", "maxpackets" and "diag", with the client buffer's defaults where they are absent or below 1.
/// *ppUrlOut becomes the URL without them, for the caller to delete[]. Gives 1 if either limit was named, else 0.
std::int32_t ParseUrlForBufferingParameters(const unsigned char* pUrl, std::int32_t* pMaxBytes,
                                            std::int32_t* pMaxPackets, std::int32_t* pDiag, unsigned char** ppUrlOut);
