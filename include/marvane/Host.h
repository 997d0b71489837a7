#pragma once

#include "marvane/Unknown.h"

/// What the library asks of its host's class creator.
enum QZGXClassKind : std::int32_t {
    kGXAsyncSocket = 1,    ///< An IQZAsyncSocket.
    kGXThreadProvider = 8, ///< An IQZAsyncSocketThreadProvider.
};

/// Gives a new object of the kind with one reference, or null. The library uses the pointer as that kind's interface
/// as it stands, without QueryInterface.
using QZGXClassCreator = IUnknown* (*)(std::int32_t kind);

/// The host's own record of a thread.
struct THTHREADREC;

inline constexpr _GUID IID_IQZAsyncSocketThreadProvider = MakeZUID(1042);

/// Lends the library threads of the host's. The library asks for it once and keeps it until QZMVTerminateApp.
struct IQZAsyncSocketThreadProvider : IUnknown {
    static constexpr const _GUID& kIID = IID_IQZAsyncSocketThreadProvider;

    using ThreadProc = void* (*)(void* pArgument);
    using WakeProc = void (*)(long context);

    /// The library never calls this.
    virtual HRESULT Reserved3() = 0;
    /// Runs the procedure on a new thread; a failure refuses. The host may call pfnWake with the context to have the
    /// thread call CheckOccurrences soon.
    virtual HRESULT CreateThread(ThreadProc pfnRun, void* pArgument, WakeProc pfnWake, void* pContext) = 0;
    /// The host's turn on the library's worker thread, on every pass of its loop.
    virtual HRESULT CheckOccurrences() = 0;
    /// The library never calls this.
    virtual HRESULT Reserved6() = 0;
    /// Called with null when the library shuts down.
    virtual HRESULT DestroyThread(THTHREADREC** ppThread) = 0;
};

/// Registers the function through which the library gets its sockets and threads, in place of an earlier one. Without
/// it, the network schemes do not work.
MARVANE_API HRESULT QZSetGXClassCreator(QZGXClassCreator pfnCreator);

enum QZModuleInfo : std::int32_t {
    kModuleBuild = 1,
    kModuleVersion = 2, ///< Major times 100 plus minor times 10.
};

MARVANE_API HRESULT QZGetModuleInfo(std::int32_t selector, std::uint32_t* pResult);
