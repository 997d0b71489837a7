#pragma once

#include "qz/kel/StringBase.h"

#include <optional>
#include <string_view>

// How a path crosses between wide text and the bytes that the system takes, in the character set of the current
// locale. Any thread may call these.
//
// Every name that the system holds has a text that leads back to it. A byte that the locale cannot read stands in the
// text for itself, as the unit kEscapedByte plus its value (U+DC80 to U+DCFF): no character set can hold such a unit,
// which is half of a UTF-16 pair, so it never stands for a character as well. The other way the conversion must be
// exact, since a unit that became '?' would have the system act on another file than the one that was named.
namespace qz::kel::osdep {

inline constexpr wchar_t kEscapedByte = 0xDC00;

/// Nothing if the path holds a zero unit, which would cut it short, or a unit that the locale cannot express and that
/// stands for no byte, or if its bytes would read back as another text than the path: no name has that text.
std::optional<NarrowString> ExactPathBytes(const WideString& path);
/// Throws PosixError with EILSEQ where ExactPathBytes gives nothing.
NarrowString PathBytes(const WideString& path);

/// The text of a path that the system gave, which PathBytes turns back into the same bytes. Each name between slashes
/// is read on its own, so that a name reads alike in every path that holds it; one whose reading the locale would write
/// back as other bytes has every byte above ASCII escaped.
WideString PathText(std::string_view bytes);

} // namespace qz::kel::osdep
