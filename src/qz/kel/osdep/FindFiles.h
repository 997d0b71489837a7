#pragma once

#include "qz/kel/StringBase.h"
#include "qz/kel/Vector.h"

#include <cstdint>

namespace qz::kel::osdep {

/// Lists a directory by a pattern such as "/data/run?_*.mvd". What follows the last slash or backslash must match a
/// whole name, whatever its case: '*' stands for any run of bytes and '?' for one. A pattern without a directory lists
/// the current one. The results are the directory, a slash and a name, in no particular order. Any thread may use it.
///
/// Every name is listed, as a text that leads the path functions back to it (see path.h). A pattern that the locale
/// cannot express exactly throws PosixError with EILSEQ.
class FindFiles {
public:
    using FindFlags = std::uint32_t;
    static constexpr FindFlags kNoFlags = 0;
    /// Names that begin with a dot, other than "." and "..".
    static constexpr FindFlags kIncludeHidden = 0x01;
    /// Each with a slash at its end. Finds nothing under a relative directory.
    static constexpr FindFlags kDirectoriesOnly = 0x02;
    /// A symbolic link is listed as its text. Has no effect under a relative directory, nor with kDirectoriesOnly.
    static constexpr FindFlags kResolveLinks = 0x04;
    /// "." and ".." come last, whatever the pattern.
    static constexpr FindFlags kAppendDots = 0x08;

    /// A directory that cannot be opened counts as empty.
    Vector<WideString> getFilenames(const WideString& pattern) const;
    /// A directory that cannot be opened throws PosixError.
    Vector<WideString> getFilenames(const WideString& pattern, FindFlags flags) const;

private:
    static Vector<WideString> getFilenamesHelper(const WideString& pattern, FindFlags flags, bool tolerateMissing);
};

} // namespace qz::kel::osdep
