#pragma once

#include "qz/kel/osdep/Event.h"
#include "qzcom/qzcore/Mutex.h"

#include <cstddef>
#include <memory>
#include <utility>

/// A piece of work for another thread. It belongs to the list that holds it; whoever takes it out processes it.
class QZMVThreadQueueRequest {
public:
    virtual ~QZMVThreadQueueRequest() = default;
    virtual void Process() = 0;

private:
    friend class QZMVRequestList;

    std::unique_ptr<QZMVThreadQueueRequest> m_pNext;
};

using QZMVRequestPtr = std::unique_ptr<QZMVThreadQueueRequest>;

/// Requests in order of arrival. Nothing here allocates, and there is no lock.
class QZMVRequestList {
public:
    QZMVRequestList() = default;
    QZMVRequestList(QZMVRequestList&& other) noexcept;
    ~QZMVRequestList();

    void PushBack(QZMVRequestPtr pRequest) noexcept;
    /// Null when the list is empty.
    QZMVRequestPtr PopFront() noexcept;
    std::size_t GetCount() const noexcept { return m_count; }

private:
    QZMVRequestPtr m_pHead;
    QZMVThreadQueueRequest* m_pTail = nullptr;
    std::size_t m_count = 0;
};

/// The work that waits for one thread. Any thread may add to it. Keep one in a qz::NoDestructor.
struct QZMVRequestQueue {
    /// Empties the queue in one step, so that producers never wait for a request to be processed.
    QZMVRequestList TakeAll();

    CQZMutex m_mutex;
    /// Set for each request that is added; the wait that takes it clears it.
    qz::kel::osdep::Event m_event{false, false};

    // Guarded by m_mutex.
    QZMVRequestList m_requests;
};

/// Processes a request and deletes it. An exception ends only that request, so one that must not fail in silence
/// catches its own.
void QZMVThreadProcessRequest(QZMVRequestPtr pRequest) noexcept;

/// With bQueueIt, appends the request and wakes the queue's thread; the caller may hold the queue's mutex. Without,
/// processes it at once in this thread.
void QZMVThreadQueueAddRequest(QZMVRequestQueue& queue, QZMVRequestPtr pRequest, bool bQueueIt) noexcept;
