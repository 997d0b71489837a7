#include "qzcom/qzmv/threads/RequestQueue.h"

#include "qzcom/qzcore/Guarded.h"

QZMVRequestList::QZMVRequestList(QZMVRequestList&& other) noexcept
    : m_pHead(std::move(other.m_pHead)), m_pTail(std::exchange(other.m_pTail, nullptr)),
      m_count(std::exchange(other.m_count, 0))
{
}

QZMVRequestList::~QZMVRequestList()
{
    // One at a time: left to themselves, the requests would destroy one another as deep as the list is long.
    while (m_pHead)
        PopFront();
}

void QZMVRequestList::PushBack(QZMVRequestPtr pRequest) noexcept
{
    QZMVRequestPtr& end = m_pHead ? m_pTail->m_pNext : m_pHead;
    end = std::move(pRequest);
    m_pTail = end.get();
    ++m_count;
}

QZMVRequestPtr QZMVRequestList::PopFront() noexcept
{
    QZMVRequestPtr pRequest = std::move(m_pHead);
    if (pRequest) {
        m_pHead = std::move(pRequest->m_pNext);
        --m_count;
    }
    return pRequest;
}

QZMVRequestList QZMVRequestQueue::TakeAll()
{
    const CQZAutoLock lock(m_mutex);
    return std::move(m_requests);
}

void QZMVThreadProcessRequest(QZMVRequestPtr pRequest) noexcept
{
    QZGuarded([&] {
        pRequest->Process();
        return S_OK;
    });
}

void QZMVThreadQueueAddRequest(QZMVRequestQueue& queue, QZMVRequestPtr pRequest, bool bQueueIt) noexcept
{
    if (!bQueueIt)
        return QZMVThreadProcessRequest(std::move(pRequest));
    {
        const CQZAutoLock lock(queue.m_mutex);
        queue.m_requests.PushBack(std::move(pRequest));
    }
    queue.m_event.set();
}
