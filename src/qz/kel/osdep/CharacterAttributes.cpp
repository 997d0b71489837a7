#include "qz/kel/osdep/CharacterAttributes.h"

#include "qz/kel/exception/MessageExceptions.h"

#include <type_traits>

namespace qz::kel::osdep {

template <class C>
CharacterAttributes<C>::CharacterAttributes(const char* localeName)
{
    try {
        m_locale = std::locale(localeName);
    } catch (const std::exception& error) {
        Throw(exception::InvalidArgument2(error.what()));
    }
}

template <class C>
bool CharacterAttributes<C>::is(std::ctype_base::mask characterClass, C character) const
{
    // A byte above ASCII may be a piece of a longer character, so it is in no class whatever the locale says.
    if (std::is_same_v<C, char> && static_cast<signed char>(character) < 0)
        return false;
    return std::use_facet<std::ctype<C>>(m_locale).is(characterClass, character);
}

template class CharacterAttributes<char>;
template class CharacterAttributes<wchar_t>;

} // namespace qz::kel::osdep
