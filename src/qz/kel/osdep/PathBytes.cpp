#include "qz/kel/osdep/PathBytes.h"

#include "qz/kel/exception/Exceptions.h"

#include <cerrno>

namespace qz::kel::osdep {
namespace {

/// The conversion, if converting back gives the very same units.
template <class Target, class Source>
std::optional<Target> RoundTrip(const Source& source)
{
    Target converted(source);
    if (Source(converted).view() != source.view())
        return std::nullopt;
    return converted;
}

template <class Result>
Result Required(std::optional<Result> converted)
{
    if (!converted)
        Throw(PosixError(EILSEQ));
    return *std::move(converted);
}

} // namespace

std::optional<NarrowString> ExactPathBytes(const WideString& path)
{
    return path.hasEmbeddedNull() ? std::nullopt : RoundTrip<NarrowString>(path);
}

NarrowString PathBytes(const WideString& path)
{
    return Required(ExactPathBytes(path));
}

std::optional<WideString> ExactPathText(const NarrowString& bytes)
{
    return RoundTrip<WideString>(bytes);
}

WideString PathText(const NarrowString& bytes)
{
    return Required(ExactPathText(bytes));
}

} // namespace qz::kel::osdep
