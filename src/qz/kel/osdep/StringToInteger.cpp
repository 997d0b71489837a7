#include "qz/kel/osdep/StringToInteger.h"

#include "qz/kel/osdep/CharacterAttributes.h"
#include "qz/kel/osdep/NumberBase.h"

#include <limits>
#include <string_view>
#include <type_traits>

namespace qz::kel::osdep {
namespace {

constexpr std::uint32_t kNoDigit = std::numeric_limits<std::uint32_t>::max();

template <class C>
std::uint32_t DigitValue(C character, const CharacterAttributes<C>& attributes)
{
    if (!attributes.isAlnum(character))
        return kNoDigit;
    return static_cast<std::uint32_t>(attributes.isDigit(character) ? character - '0'
                                                                    : attributes.toUpper(character) - 'A' + 10);
}

/// Drops what stands before the digits, and returns whether a minus sign was among it.
template <class C>
bool ScanToStartOfNumber(std::basic_string_view<C>& text, std::uint32_t base, IntegerSyntax syntax,
                         const CharacterAttributes<C>& attributes)
{
    while (syntax == IntegerSyntax::kLenient && !text.empty() && attributes.isSpace(text.front()))
        text.remove_prefix(1);
    const bool minus = text.starts_with('-');
    if (minus || text.starts_with('+'))
        text.remove_prefix(1);
    if (base == 16 && text.size() > 2 && text[0] == '0' && attributes.toUpper(text[1]) == 'X')
        text.remove_prefix(2);
    return minus;
}

template <class T, class C>
T Parse(std::basic_string_view<C> text, std::uint32_t base, IntegerSyntax syntax)
{
    CheckNumberBase(base);
    const CharacterAttributes<C> attributes;
    const bool minus = ScanToStartOfNumber(text, base, syntax, attributes);

    std::make_unsigned_t<T> magnitude = 0;
    std::size_t length = 0;
    for (; length < text.size(); ++length) {
        const std::uint32_t digit = DigitValue(text[length], attributes);
        if (digit >= base)
            break;
        if (__builtin_mul_overflow(magnitude, base, &magnitude) || __builtin_add_overflow(magnitude, digit, &magnitude))
            Throw(exception::UnableToConvert());
    }
    if (syntax == IntegerSyntax::kStrict && (length == 0 || length != text.size()))
        Throw(exception::UnableToConvert());
    if (base != 10)
        return static_cast<T>(magnitude);

    T result = 0;
    if (__builtin_mul_overflow(magnitude, minus ? -1 : 1, &result) && std::is_signed_v<T>)
        Throw(exception::UnableToConvert());
    return result;
}

} // namespace

template <std::integral T, IntegerSyntax Syntax>
T StringToInteger<T, Syntax>::operator()(const NarrowString& text, std::uint32_t base) const
{
    return Parse<T>(text.view(), base, Syntax);
}

template <std::integral T, IntegerSyntax Syntax>
T StringToInteger<T, Syntax>::operator()(const WideString& text, std::uint32_t base) const
{
    return Parse<T>(text.view(), base, Syntax);
}

template struct StringToInteger<std::uint64_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::uint32_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::uint16_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::uint8_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::int64_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::int32_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::int16_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::int8_t, IntegerSyntax::kLenient>;
template struct StringToInteger<std::uint64_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::uint32_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::uint16_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::uint8_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::int64_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::int32_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::int16_t, IntegerSyntax::kStrict>;
template struct StringToInteger<std::int8_t, IntegerSyntax::kStrict>;

} // namespace qz::kel::osdep
