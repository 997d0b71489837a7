#pragma once

namespace qz::kel::osdep {

/// Reports a failed check on the standard error stream, and goes on. It prints the message, which is not null, or the
/// expression if the message is empty. Any thread may call it.
///
/// It is silent unless, when the library was loaded, "halvex.ini" in the working directory set ShowReleaseAsserts in
/// section OXE to True.
void OutputReleaseAssertion(const char* expression, const char* message, const char* file, unsigned int line);

} // namespace qz::kel::osdep
