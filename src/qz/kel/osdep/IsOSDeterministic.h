#pragma once

namespace qz::kel::osdep {

/// Whether this is a real-time system, on which locks inherit priority and threads get small, fixed stacks.
constexpr bool IsOSDeterministic() noexcept
{
    return false;
}

} // namespace qz::kel::osdep
