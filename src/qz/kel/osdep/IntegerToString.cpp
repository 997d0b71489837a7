#include "qz/kel/osdep/IntegerToString.h"

#include "qz/kel/osdep/NumberBase.h"

#include <array>
#include <limits>
#include <type_traits>
#include <utility>

namespace qz::kel::osdep {

template <std::integral T>
WideString IntegerToString(T value, std::uint32_t base)
{
    using Unsigned = std::make_unsigned_t<T>;
    constexpr wchar_t kDigits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

    CheckNumberBase(base);
    const bool minus = base == 10 && std::cmp_less(value, 0);
    auto rest = static_cast<Unsigned>(value);
    if (minus)
        rest = static_cast<Unsigned>(-rest);

    // Base 2 is the longest form, and has no sign.
    std::array<wchar_t, std::numeric_limits<Unsigned>::digits> scratch;
    wchar_t* const end = scratch.data() + scratch.size();
    wchar_t* first = end;
    do {
        *--first = kDigits[rest % base];
        rest = static_cast<Unsigned>(rest / base);
    } while (rest != 0);
    if (minus)
        *--first = L'-';
    return WideString(first, end);
}

template WideString IntegerToString(std::uint64_t, std::uint32_t);
template WideString IntegerToString(std::uint32_t, std::uint32_t);
template WideString IntegerToString(std::uint16_t, std::uint32_t);
template WideString IntegerToString(std::uint8_t, std::uint32_t);
template WideString IntegerToString(std::int64_t, std::uint32_t);
template WideString IntegerToString(std::int32_t, std::uint32_t);
template WideString IntegerToString(std::int16_t, std::uint32_t);
template WideString IntegerToString(std::int8_t, std::uint32_t);

} // namespace qz::kel::osdep
