#include "qzini/CompareRule.h"

#include "common/NoDestructor.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <langinfo.h>

namespace qzini {
namespace {

CharClasses ProbeLocale()
{
    CharClasses classes{};
    std::map<int, unsigned char> lowestOfCase;
    for (int byte = 0; byte < 256; ++byte) {
        const auto [lowest, added] = lowestOfCase.try_emplace(std::toupper(byte), static_cast<unsigned char>(byte));
        classes.sameCase[byte] = lowest->second;
        classes.space[byte] = std::isspace(byte) != 0;
    }
    return classes;
}

/// One copy of each set of classes, for rules to point to.
const CharClasses* Interned(const CharClasses& classes)
{
    static qz::NoDestructor<std::mutex> mutex;
    static qz::NoDestructor<std::deque<CharClasses>> known;
    const std::lock_guard lock(*mutex);
    const auto found = std::find(known->begin(), known->end(), classes);
    return found != known->end() ? &*found : &known->emplace_back(classes);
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
    return CompareRule(caseAndWhitespaceSensitive ? nullptr : LocaleClasses());
}

std::string_view CompareRule::Compared(std::string_view name) const
{
    const auto isSpace = [this](char c) { return m_classes->space[static_cast<unsigned char>(c)]; };
    while (!name.empty() && isSpace(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isSpace(name.back()))
        name.remove_suffix(1);
    return name;
}

std::size_t CompareRule::Hash(std::string_view name) const
{
    if (!m_classes)
        return std::hash<std::string_view>()(name);
    // FNV-1a over the bytes as their case has them.
    std::uint64_t hash = 14'695'981'039'346'656'037u;
    for (const char c : Compared(name))
        hash = (hash ^ m_classes->sameCase[static_cast<unsigned char>(c)]) * 1'099'511'628'211u;
    return hash;
}

bool CompareRule::Equal(std::string_view a, std::string_view b) const
{
    if (!m_classes)
        return a == b;
    return std::ranges::equal(Compared(a), Compared(b), [this](char x, char y) {
        return m_classes->sameCase[static_cast<unsigned char>(x)] == m_classes->sameCase[static_cast<unsigned char>(y)];
    });
}

} // namespace qzini
