/*
 * Gives the status reports constant texts that can be passed as IQZStr by address, with no string
 * built at run time. Each wraps a literal and has no write buffer, so GetWritePtr gives null,
 * SetSize fails, and the text stays the same for every connection that reports it.
 */
#pragma once

#include "qzcom/qzmv/protocols/pubsub/StringAdapters.h"

// What a publish-subscribe connection tells its host, after the state's prefix.

inline constexpr CQZCStr kKRMVStat_HVConnecting("Connecting to Server.");
inline constexpr CQZCStr kKRMVStat_HVDisconnected("Disconnected from Server.");
inline constexpr CQZCStr kKRMVStat_HVCantConnect("Can't connect to Server.");
inline constexpr CQZCStr kKRMVStat_HVSubscriptionSuccessful("Subscription successful.");
inline constexpr CQZCStr kKRMVStat_HVSubscriptionFailed("Subscription failed.");
inline constexpr CQZCStr kKRMVStat_HVNoAccessPermission("No access permission.");
inline constexpr CQZCStr kKRMVStat_HVNoWritePermission("No write permission.");
inline constexpr CQZCStr kKRMVStat_HVNoReadPermission("No read permission.");
inline constexpr CQZCStr kKRMVStat_HVLookingupURL("Looking up URL.");
inline constexpr CQZCStr kKRMVStat_HVBreak("Break.");
inline constexpr CQZCStr kKRMVStat_HVPulse("Pulse.");
inline constexpr CQZCStr kKRMVStat_HVNotSupported("Data type of item not supported.");
