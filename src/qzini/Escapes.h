#pragma once

#include <string>
#include <string_view>

namespace qzini {

/// Makes a text fit between double quotes on one line: \t, \n, \" and \\, and \xHH for the other control characters.
std::string Escaped(std::string_view text);

/// Undoes Escaped. A backslash before any other character, or at the end, is dropped; a \x that lacks its two digits
/// stays as it is.
std::string Unescaped(std::string_view text);

} // namespace qzini
