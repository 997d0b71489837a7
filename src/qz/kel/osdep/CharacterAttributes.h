#pragma once

#include <locale>

namespace qz::kel::osdep {

/// The character classes and case mappings of one locale, for `char` and `wchar_t`. Any thread may use it.
template <class C>
class CharacterAttributes {
public:
    /// The "C" locale, where only ASCII characters have a class or another case.
    CharacterAttributes() = default;

    /// Throws InvalidArgument2 if the platform has no such locale.
    explicit CharacterAttributes(const char* localeName);

    bool isAlnum(C character) const { return is(std::ctype_base::alnum, character); }
    bool isAlpha(C character) const { return is(std::ctype_base::alpha, character); }
    bool isCntrl(C character) const { return is(std::ctype_base::cntrl, character); }
    bool isDigit(C character) const { return is(std::ctype_base::digit, character); }
    bool isGraph(C character) const { return is(std::ctype_base::graph, character); }
    bool isLower(C character) const { return is(std::ctype_base::lower, character); }
    bool isPrint(C character) const { return is(std::ctype_base::print, character); }
    bool isPunct(C character) const { return is(std::ctype_base::punct, character); }
    bool isSpace(C character) const { return is(std::ctype_base::space, character); }
    bool isUpper(C character) const { return is(std::ctype_base::upper, character); }
    bool isXDigit(C character) const { return is(std::ctype_base::xdigit, character); }

    C toLower(C character) const { return std::tolower(character, m_locale); }
    C toUpper(C character) const { return std::toupper(character, m_locale); }

private:
    bool is(std::ctype_base::mask characterClass, C character) const;

    std::locale m_locale = std::locale::classic();
};

} // namespace qz::kel::osdep
