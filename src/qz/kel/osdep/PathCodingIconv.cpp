#include "common/ScopeExit.h"
#include "qz/kel/osdep/IConv.h"
#include "qz/kel/osdep/PathCoding.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <pthread.h>

namespace qz::kel::osdep::path_coding {
namespace {

constexpr char kWideCodeSet[] = "UTF-32LE";
/// As much room as the text conversions give a unit. A character that needs more makes a path that is refused.
constexpr std::size_t kMostBytesPerUnit = sizeof(wchar_t);

Transcoder& Opened(std::optional<Transcoder>& transcoder, const char* fromCode, const char* toCode)
{
    if (!transcoder) {
        transcoder.emplace(fromCode, toCode);
        if (!*transcoder) {
            // Kept as it failed, it would be taken for open by the next call.
            const ScopeExit forget([&transcoder] { transcoder.reset(); });
            RequireOpen(*transcoder);
        }
    }
    return *transcoder;
}

/// What one thread keeps, in the order in which it first used the code sets; the first goes when there are too many.
/// Converters that stay open also keep the platform from unloading and loading again the modules behind them while
/// threads change locales.
using KeptConverters = std::vector<std::unique_ptr<Converters>>;
constexpr std::size_t kMostCodeSetsKept = 8;

void Release(void* kept) noexcept
{
    delete static_cast<KeptConverters*>(kept);
}

/// The slot of each thread's converters, which lets them go when the thread ends, or null if the process has no slot
/// left. It is never deleted, since a thread may still use it while the process exits.
const pthread_key_t* ConvertersKey() noexcept
{
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t created{};
        if (pthread_key_create(&created, Release) != 0)
            return std::nullopt;
        return created;
    }();
    return key ? &*key : nullptr;
}

} // namespace

Converters* Converters::OfThisThread(const char* codeSet)
{
    const pthread_key_t* const key = ConvertersKey();
    if (!key)
        return nullptr;
    auto* kept = static_cast<KeptConverters*>(pthread_getspecific(*key));
    if (!kept) {
        auto fresh = std::make_unique<KeptConverters>();
        if (pthread_setspecific(*key, fresh.get()) != 0)
            return nullptr;
        kept = fresh.release();
    }
    const auto found = std::find_if(kept->begin(), kept->end(),
                                    [codeSet](const auto& converters) { return converters->m_codeSet == codeSet; });
    if (found != kept->end())
        return found->get();
    if (kept->size() == kMostCodeSetsKept)
        kept->erase(kept->begin());
    return kept->emplace_back(std::make_unique<Converters>(codeSet)).get();
}

Transcoder& Converters::Reader()
{
    return Opened(m_reader, m_codeSet.c_str(), kWideCodeSet);
}

Transcoder& Converters::Writer()
{
    return Opened(m_writer, kWideCodeSet, m_codeSet.c_str());
}

std::wstring IconvCoding::Read(std::string_view bytes)
{
    Transcoder& reader = m_converters.Reader();
    std::wstring text(bytes.size(), L'\0');
    wchar_t* const room = text.data() + text.size();
    wchar_t* end = reader.Convert(bytes.data(), bytes.data() + bytes.size(), text.data(), room,
                                  [](const char*& byte, wchar_t*& unit) noexcept {
                                      *unit++ = Escaped(*byte++);
                                      return true;
                                  });
    end = reader.Flush(end, room);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

std::optional<std::string> IconvCoding::Bytes(std::wstring_view text)
{
    Transcoder& writer = m_converters.Writer();
    std::string bytes(text.size() * kMostBytesPerUnit, '\0');
    char* const room = bytes.data() + bytes.size();
    bool expressed = true;
    char* end = writer.Convert(text.data(), text.data() + text.size(), bytes.data(), room,
                               [&](const wchar_t*& unit, char*& byte) noexcept {
                                   expressed = IsAscii(*unit) || IsEscapedByte(*unit);
                                   if (expressed)
                                       *byte++ = static_cast<char>(IsAscii(*unit) ? *unit : *unit - kEscapedByte);
                                   unit += expressed;
                                   return expressed;
                               });
    end = writer.Flush(end, room);
    if (!expressed)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    return bytes;
}

wchar_t* IconvCoding::Text(std::string_view bytes, wchar_t* out)
{
    return EachNameRead(bytes, out, [this](std::string_view name, wchar_t* at) { return ReadName(name, at); });
}

wchar_t* IconvCoding::ReadName(std::string_view name, wchar_t* out)
{
    if (!std::all_of(name.begin(), name.end(), IsAscii<char>)) {
        const std::wstring reading = Read(name);
        if (Bytes(reading) == name)
            return std::copy(reading.begin(), reading.end(), out);
    }
    return EscapedName(name, out);
}

wchar_t* EscapedName(std::string_view name, wchar_t* out) noexcept
{
    return std::transform(name.begin(), name.end(), out,
                          [](char byte) { return IsAscii(byte) ? static_cast<wchar_t>(byte) : Escaped(byte); });
}

} // namespace qz::kel::osdep::path_coding
