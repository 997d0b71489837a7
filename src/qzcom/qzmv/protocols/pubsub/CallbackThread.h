#pragma once

#include "qzcom/qzmv/protocols/pubsub/HalvexMessages.h"

#include <cstddef>
#include <memory>

// The queue that takes the stack's news off the stack's threads, and the one thread that hands it to the handlers.

/// Bounds the memory that a host which falls behind can cost. A full queue drops its oldest message.
inline constexpr std::size_t kHalvexQueueLimit = 32000;

/// For any thread. It takes only the queue's mutex, and never waits for a handler.
void QZMVHVThreadAddQueueRequest(std::unique_ptr<HalvexMessage> pMessage) noexcept;

/// The same: all handlers share the one queue, whatever their URLs ask for.
void PostHalvexMessage(CMV_VRProtocol* pHandler, std::unique_ptr<HalvexMessage> pMessage) noexcept;

/// In place of a message for which there is no memory: the subscription gets no more news, and the thread tells its
/// host why.
void QZMVHVThreadReportLostMessage(HalvexCookie cookie) noexcept;

/// The thread's procedure. Its argument is the queue's event.
void* QZMVHVCallbackThread(void* pEvent) noexcept;

// Both of these are called under the engine mutex.

/// Sees to it that there is exactly one thread, also if the last one has been asked to stop and has not yet left.
HRESULT QZMVHVStartCallbackThread() noexcept;
/// Asks the thread to leave, without waiting for it. It delivers what is queued before it leaves; what comes after that
/// waits for the next thread.
void QZMVHVStopCallbackThread() noexcept;
