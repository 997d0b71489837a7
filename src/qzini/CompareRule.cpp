#include "qzini/CompareRule.h"

#include "common/Check.h"
#include "common/NoDestructor.h"
#include "qzini/Toolbox.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

#include <langinfo.h>

namespace qzini {
namespace {

CharClasses ProbeLocale()
{
    CharClasses classes{};
    std::array<std::pair<int, int>, 256> upperOfByte;
    for (int byte = 0; byte < 256; ++byte) {
        upperOfByte[byte] = {std::toupper(byte), byte};
        classes.space[byte] = std::isspace(byte) != 0;
    }
    // Sorted by upper case and then by byte, each run of one upper case begins with its lowest byte.
    std::ranges::sort(upperOfByte);
    for (std::size_t i = 0, first = 0; i < upperOfByte.size(); ++i) {
        if (upperOfByte[i].first != upperOfByte[first].first)
            first = i;
        classes.sameCase[upperOfByte[i].second] = static_cast<unsigned char>(upperOfByte[first].second);
    }
    return classes;
}

/// One copy of each set of classes, for rules to point to. Null when memory runs out.
const CharClasses* Interned(const CharClasses& classes) noexcept
{
    static qz::NoDestructor<std::mutex> mutex;
    static qz::NoDestructor<std::deque<CharClasses>> known;
    const std::lock_guard lock(*mutex);
    const auto found = std::find(known->begin(), known->end(), classes);
    if (found != known->end())
        return &*found;
    try {
        return &known->emplace_back(classes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

#if defined(__GLIBC__)

/// The tables that toupper and isspace read on this thread. What a table holds never changes, so the classes need to be
/// probed again only when a table is another. toupper follows the locale of the moment, also one that another thread
/// sets for the process, while isspace reads a table that only this thread's own setlocale and uselocale change.
struct LocaleTables {
    const void* upper = nullptr;
    const void* classes = nullptr;

    bool operator==(const LocaleTables&) const = default;
};

const CharClasses* LocaleClasses()
{
    thread_local LocaleTables seen;
    thread_local const CharClasses* classes = nullptr;
    const LocaleTables now{nl_langinfo(_NL_CTYPE_TOUPPER), *__ctype_b_loc()};
    if (!classes || now != seen) {
        classes = Interned(ProbeLocale());
        seen = now;
    }
    return classes;
}

#else

const CharClasses* LocaleClasses()
{
    return Interned(ProbeLocale());
}

#endif

} // namespace

CompareRule CompareRule::Current(bool caseAndWhitespaceSensitive)
{
    if (caseAndWhitespaceSensitive)
        return CompareRule(false, nullptr);
    return CompareRule(true, LocaleClasses());
}

std::string_view CompareRule::Compared(std::string_view name) const
{
    if (!m_folded)
        return name;
    if (!m_classes)
        return Trimmed(name);
    const auto isSpace = [this](char c) { return m_classes->space[static_cast<unsigned char>(c)]; };
    while (!name.empty() && isSpace(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isSpace(name.back()))
        name.remove_suffix(1);
    return name;
}

std::size_t CompareRule::Hash(std::string_view name) const
{
    QZ_CHECK(Hashable());
    if (!m_folded)
        return std::hash<std::string_view>()(name);
    // FNV-1a over the bytes as their case has them.
    std::uint64_t hash = 14'695'981'039'346'656'037u;
    for (const char c : Compared(name))
        hash = (hash ^ m_classes->sameCase[static_cast<unsigned char>(c)]) * 1'099'511'628'211u;
    return hash;
}

bool CompareRule::Equal(std::string_view a, std::string_view b) const
{
    if (!m_folded)
        return a == b;
    const auto sameCase = [this](unsigned char x, unsigned char y) {
        return m_classes ? m_classes->sameCase[x] == m_classes->sameCase[y] : std::toupper(x) == std::toupper(y);
    };
    return std::ranges::equal(Compared(a), Compared(b), sameCase);
}

} // namespace qzini
