#pragma once

#include "qz/kel/StringBase.h"

#include <optional>

// How a path crosses between wide text and the bytes that the system takes, in the character set of the current locale.
// Both ways the conversion must be exact: a unit that became '?' would have the system act on another file than the
// one that was named. Any thread may call these.
namespace qz::kel::osdep {

/// Nothing if the locale cannot express the path exactly, or if it holds a zero unit, which would cut it short.
std::optional<NarrowString> ExactPathBytes(const WideString& path);
/// Throws PosixError with EILSEQ where ExactPathBytes gives nothing.
NarrowString PathBytes(const WideString& path);

/// Nothing if the locale cannot read the bytes exactly.
std::optional<WideString> ExactPathText(const NarrowString& bytes);
/// Throws PosixError with EILSEQ where ExactPathText gives nothing.
WideString PathText(const NarrowString& bytes);

} // namespace qz::kel::osdep
