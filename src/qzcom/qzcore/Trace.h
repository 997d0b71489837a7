#pragma once

#include "marvane/Unknown.h"

/// Receives the trace, one text at a time and under the trace's lock: it must neither trace nor wait for a thread
/// that does.
class CQZDebugOutputStream {
public:
    virtual void Output(const char* pszText) = 0;

protected:
    ~CQZDebugOutputStream() = default;
};

/// Hands the registered stream a text of at most 1023 characters. Without a stream it does nothing, and cheaply.
[[gnu::format(printf, 1, 2)]] void QZTrace(const char* pszFormat, ...);
void QZTraceGUID(const _GUID& id);

/// An object's address, as "%lx" takes it.
inline unsigned long QZTraceId(const void* pObject) noexcept
{
    return reinterpret_cast<unsigned long>(pObject);
}

/// Whether a stream is registered, for callers whose arguments cost something to make.
bool QZTraceEnabled() noexcept;

/// There is one stream at most: adding replaces it, and removing clears it whichever is passed.
void QZTraceAddOuputStream(CQZDebugOutputStream* pStream);
void QZTraceRemoveOuputStream(CQZDebugOutputStream* pStream);
