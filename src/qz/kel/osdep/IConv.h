#pragma once

namespace qz {
class Transcoder;
}

namespace qz::kel::osdep {

/// Converts [begin, end) between two code sets of the platform's iconv; the empty name is the character set of the
/// current locale. It writes at most up to `outEnd`, which it then moves to the end of the output. A unit that cannot
/// be converted, or whose result does not fit the room that is left, becomes '?'. Throws InvalidLocale if the platform
/// has no such converter.
///
/// There are instances from `wchar_t` to `char` and to `unsigned short`, and back.
template <class From, class To>
void IConv(const From* begin, const From* end, const char* fromCode, To* out, To*& outEnd, const char* toCode);

/// Throws if the converter could not be opened: bad_alloc for want of memory, else InvalidLocale.
void RequireOpen(const Transcoder& transcoder);

} // namespace qz::kel::osdep
