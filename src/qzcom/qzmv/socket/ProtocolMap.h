#pragma once

#include "qzcom/qzcore/qzstr.h"
#include "qzcom/qzmv/Interfaces.h"

// Which handler serves which scheme. Any thread may ask.

/// Makes the handler of a scheme. An unknown scheme gives kErrUnknownProtocol and the null protocol; any other failure
/// gives no handler.
HRESULT PickProtocolHandler(const CQZStr& scheme, CQZComPtr<IMarvaneProtocol>& pHandler);
