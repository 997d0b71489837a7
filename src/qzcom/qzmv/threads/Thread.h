#pragma once

#include "marvane/Host.h"
#include "qz/kel/osdep/Thread.h"

// Where the engine gets its threads: from the host, and only failing that from the system. Any thread may use this.

enum QZMVKindOfThread : std::int32_t {
    kHostThreadOnly = 1,
    kHostOrOwnThread = 2,
};

/// A thread of the library's own, which deletes itself when its procedure returns.
class QZMVThread final : public qz::kel::osdep::Thread {
public:
    using ThreadProc = IQZAsyncSocketThreadProvider::ThreadProc;
    using WakeProc = IQZAsyncSocketThreadProvider::WakeProc;

    /// Runs the procedure on a new thread, which nobody joins. The procedure must let no exception out. The last two
    /// arguments go to the host's provider, and may be null.
    static HRESULT create(ThreadProc pfnRun, void* pArgument, QZMVKindOfThread kind, WakeProc pfnWake,
                          void* pContext) noexcept;

private:
    QZMVThread(ThreadProc pfnRun, void* pArgument) : m_proc(pfnRun), m_arg(pArgument) {}

    int proc() override;

    const ThreadProc m_proc;
    void* const m_arg;
};

// These call the host's thread provider, and do nothing while the library holds none.
void QZMVThreadCheckOccurrences();
void QZMVThreadDestroyGXThread(THTHREADREC** ppThread);

/// Lets go of the provider. The next thread asks the host for one again.
void QZMVThreadDestroyThreadProvider();
