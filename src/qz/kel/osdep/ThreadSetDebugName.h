#pragma once

namespace qz::kel::osdep {

class Thread;

/// Names the calling thread for debuggers. A name that is too long for the system keeps its beginning and its end, with
/// "..." between them. The two numbers identify the thread on other systems and are not used here.
void ThreadSetDebugName(unsigned long, unsigned long, const char* name) noexcept;

/// Does nothing: a thread names only itself.
inline void ThreadSetDebugName(const Thread&, const char*) {}

} // namespace qz::kel::osdep
