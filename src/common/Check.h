#pragma once

#include <cstdio>
#include <cstdlib>

/// Ends the process with the condition's text unless it holds, in every kind of build. This is for states that the
/// design rules out, a broken interface contract among them; no input, file or peer may lead here.
#define QZ_CHECK(condition) ((condition) ? void() : ::qz::CheckFailed(#condition, __FILE__, __LINE__))

namespace qz {

[[noreturn, gnu::cold]] inline void CheckFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace qz
