#pragma once

#include "qzcom/qzmv/threads/RequestQueue.h"

#include <cstdint>
#include <memory>

// The MVTP worker: one thread of the host's that does the work of all shared "mvtp" and "tcpip" connections, in order
// of arrival. Any thread may use what is here.

enum MVTPRequestType : std::int32_t {
    kWriteQueueRequest = 1,
    kOnDataUpdatedRequest = 2,
    kOnStatusUpdatedRequest = 3,
    kDestroySocketRequest = 4,
    kCreateSocketRequest = 5,
    kTCPReadFromSocketRequest = 6,
    kTCPProtocolSetStatus = 7,
    kCheckOccurrencesRequest = 8,
    kPrimeNewConnectionRequest = 9,
};

class MVTPThreadQueueRequest : public QZMVThreadQueueRequest {
public:
    virtual MVTPRequestType GetType() const noexcept = 0;
    /// For the trace.
    const char* GetTypeStr() const noexcept;
};

using MVTPRequestPtr = std::unique_ptr<MVTPThreadQueueRequest>;

/// Names one connection of one handler in a cookie jar. Whatever points to a handler without holding it keeps
/// this in place of the address, which a later handler may come to have.
/// No two are alike, and each is greater than those before it.
using MVTPCookie = std::uint64_t;
inline constexpr MVTPCookie kNoCookie = 0;

MVTPCookie MVTPNextCookie() noexcept;
/// Greater than every cookie drawn so far, and greater than none drawn after: it parts old from new as a cookie drawn
/// now would, without drawing one.
MVTPCookie MVTPCookieBound() noexcept;

enum class MVTPThreadState {
    NotStarted,
    Running,
    Failed, ///< The host gave no thread. For the rest of the process there are no sockets, and requests run at once.
    StopRequested,
};

MVTPThreadState MVTPGetThreadState() noexcept;

/// Sees to it that the worker runs: starts it, or takes back a request to stop that it has not yet acted on.
void MVTPThreadInitialize() noexcept;

/// Whether there is a worker to take requests. It is started if need be.
bool MVTPThreadAvailable() noexcept;

/// Asks the worker to stop, and does not wait. Whatever needs it later starts it again.
void QZMVMVTPTerminateApp() noexcept;

/// With bQueueIt, hands the request to the worker; without, or if there can be no worker, processes it at once.
void MVTPThreadAddQueueRequest(MVTPRequestPtr pRequest, bool bQueueIt) noexcept;

/// The worker's procedure. Its argument is the event that wakes it.
void* MVTPThreadRequestProc(void* pEvent);

/// Has the worker make a pass now.
void MVTPWakeupAndChkOccProc(long context);

/// Whether the event was set within the time.
bool MVTPEventWait(qz::kel::osdep::Event& event, std::int32_t ms);

/// The socket lock, under which inner sockets are called and a "tcpip" socket is told of its events. Work that runs
/// in the threads that cause it has the engine mutex for this. Otherwise it is taken before the engine mutex.
CQZMutex& MVTPGetSocketCookieJarMutex(bool bThreadLocal) noexcept;

/// Stands in for the worker, under the engine mutex, on a connection that is thread-local or can have none. A request
/// is processed at once in the thread that adds it, unless that happens in a callback of an earlier one: it then
/// follows that one, so that neither is overtaken or entered twice.
class CMVTPInlineQueue {
public:
    /// Keeps requests back for its scope.
    class [[nodiscard]] Hold {
    public:
        explicit Hold(CMVTPInlineQueue& queue) noexcept;
        ~Hold();

        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CMVTPInlineQueue& m_queue;
        const bool m_bOutermost;
    };

    void Add(MVTPRequestPtr pRequest) noexcept;

private:
    QZMVRequestList m_requests;
    bool m_bHeld = false;
};
