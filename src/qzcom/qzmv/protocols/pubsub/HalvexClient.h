#pragma once

// The life of the publish-subscribe client as a whole. CMV_VRProtocol::StartHalvex begins it. All of this is used under
// the engine mutex.

struct IHalvexRealTimeReceiverSync;

/// Whether the last URL to name "halvexCallbacks" asked for "subscribingThread". A subscribing thread has no loop in
/// which the library could call it back, so messages take the callback thread either way.
extern bool g_defaultCallbackThread;

/// The process's one receiver, without a reference; null unless the client is started.
IHalvexRealTimeReceiverSync* HalvexReceiver() noexcept;

/// Stops the client, if it is started, and waits for no handler. Every subscription ends with it: its handler gives
/// its item back at once and takes no more writes. The news that the stack has sent by then still reach the handlers,
/// in order, so that no write in flight waits for a confirmation that was already on its way; then each connection
/// ends in an error, which also ends every wait on it. Handlers keep their sessions until they are disconnected, and
/// the next connection starts everything again.
void HalvexShutdown() noexcept;
