#pragma once

#include "marvane/Unknown.h"

#include <functional>
#include <list>

// What libhvsock is to libhvrealt. Where a networked stack has its sockets, this one has a thread that carries calls
// to the receivers, one at a time and in order. It works between HalvexSocketStartup and HalvexSocketCleanup, which
// may be nested. Any thread but its own may use this.

/// A call of a receiver, with copies of all that it needs.
using HalvexNotice = std::function<void()>;

/// A list, so that notices can be made before a change and then sent without any way to fail.
using HalvexNotices = std::list<HalvexNotice>;

/// Sees to it that the thread runs. This comes before a subscription, which without the thread would never hear a word.
MARVANE_API HRESULT HalvexSocketOpen() noexcept;

/// Takes the notices over; while the stack is not started, it leaves them to the caller. It calls nothing.
MARVANE_API void HalvexSocketSend(HalvexNotices& notices) noexcept;

/// Waits until all notices sent so far have been delivered.
MARVANE_API void HalvexSocketFlush() noexcept;
