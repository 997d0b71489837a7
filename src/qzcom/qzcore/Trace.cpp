/*
 * Formats trace texts and passes them to the one registered stream. An atomic pointer keeps a
 * silent trace cheap, while one mutex covers both changing the stream and calling it. Once a
 * removal returns, no other thread is still inside Output.
 */
#include "qzcom/qzcore/Trace.h"

#include "common/NoDestructor.h"
#include "qzcom/qzcore/Mutex.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr std::size_t kMaxTraceLength = 1023;

// Changed and called under TraceMutex(). Atomic, so that a silent trace needs no lock.
std::atomic<CQZDebugOutputStream*> g_pQZDebugOutputStream = nullptr;

CQZMutex& TraceMutex()
{
    static qz::NoDestructor<CQZMutex> mutex;
    return *mutex;
}

} // namespace

bool QZTraceEnabled() noexcept
{
    return g_pQZDebugOutputStream.load(std::memory_order_relaxed) != nullptr;
}

void QZTrace(const char* pszFormat, ...)
{
    if (!QZTraceEnabled())
        return;

    char text[kMaxTraceLength + 1] = "";
    std::va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(text, sizeof text, pszFormat, args);
    va_end(args);

    // CQZAutoLock would let a nested call through, so a stream that traces from Output is caught
    // here.
    QZ_CHECK(!TraceMutex().IsNesting());
    CQZAutoLock lock(TraceMutex());
    // Read again, since the stream may have been removed after the first test.
    if (CQZDebugOutputStream* pStream = g_pQZDebugOutputStream)
        pStream->Output(text);
}

void QZTraceGUID(const _GUID& id)
{
    const auto wide = [](unsigned long field) { return field; };
    const auto byte = [&](int index) { return wide(id.Data4[index]); };
    // Short fields are padded with spaces, not zeros: a Data2 of 0x1A prints as two spaces and
    // "1a".
    QZTrace("%8lx-%4lx-%4lx-%2lx%2lx%2lx%2lx%2lx%2lx%2lx%2lx", wide(id.Data1), wide(id.Data2), wide(id.Data3), byte(0),
            byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7));
}

void QZTraceAddOuputStream(CQZDebugOutputStream* pStream)
{
    CQZAutoLock lock(TraceMutex());
    g_pQZDebugOutputStream = pStream;
}

void QZTraceRemoveOuputStream(CQZDebugOutputStream* /*pStream*/)
{
    QZTraceAddOuputStream(nullptr);
}
