#pragma once

#include "qzcom/qzcore/Mutex.h"

/// The engine mutex. It guards the protocol handlers and all that they share, and the host's callbacks run under it.
/// "qzcom/qzmv/Interfaces.h" has its place among the other locks. It is valid from the start and never destroyed.
extern CQZMutex& g_qzmvMutex;
