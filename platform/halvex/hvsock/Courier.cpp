#include "halvex/hvsock/Courier.h"

#include "common/NoDestructor.h"
#include "halvex/HalvexStack.h"
#include "qzcom/qzcore/Guarded.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

/// How often a notice is offered to a receiver that has no memory for it.
constexpr int kMaxAttempts = 3;

void Deliver(const HalvexNotice& notice)
{
    for (int attempt = 0; attempt < kMaxAttempts && notice() == E_OUTOFMEMORY; ++attempt)
        std::this_thread::yield();
}

class CCourier {
public:
    void Start()
    {
        const std::lock_guard lock(m_mutex);
        ++m_nStarts;
    }

    /// The thread delivers what it has, and then leaves.
    HRESULT Stop()
    {
        const std::lock_guard lock(m_mutex);
        if (m_nStarts == 0)
            return E_UNEXPECTED;
        --m_nStarts;
        m_work.notify_one();
        return S_OK;
    }

    void Send(HalvexNotices& notices)
    {
        const std::lock_guard lock(m_mutex);
        if (m_nStarts == 0 || notices.empty())
            return;
        m_nSent += notices.size();
        m_waiting.splice(m_waiting.end(), notices);
        m_work.notify_one();
        // If the system has no thread to give, the notices wait for the next attempt.
        for (int attempt = 0; attempt < kMaxAttempts && !m_bRunning; ++attempt)
            m_bRunning = SUCCEEDED(Launch());
    }

    void Flush()
    {
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [this, nSent = m_nSent] { return m_nDelivered >= nSent || !m_bRunning; });
    }

private:
    HRESULT Launch()
    {
        return QZGuarded([this] {
            std::thread(&CCourier::Run, this).detach();
            return S_OK;
        });
    }

    void Run()
    {
        for (std::size_t nDelivered = 0;;) {
            HalvexNotices batch = TakeBatch(nDelivered);
            nDelivered = batch.size();
            if (batch.empty())
                return;
            for (; !batch.empty(); batch.pop_front())
                Deliver(batch.front());
        }
    }

    /// Accounts for the last batch and waits for the next. An empty one ends the thread.
    HalvexNotices TakeBatch(std::size_t nDelivered)
    {
        std::unique_lock lock(m_mutex);
        m_nDelivered += nDelivered;
        m_progress.notify_all();
        m_work.wait(lock, [this] { return !m_waiting.empty() || m_nStarts == 0; });
        m_bRunning = !m_waiting.empty();
        return std::exchange(m_waiting, {});
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_progress;

    // Guarded by m_mutex.
    HalvexNotices m_waiting;
    std::uint64_t m_nSent = 0;
    std::uint64_t m_nDelivered = 0;
    std::uint32_t m_nStarts = 0;
    bool m_bRunning = false;
};

CCourier& Courier()
{
    static qz::NoDestructor<CCourier> courier;
    return *courier;
}

} // namespace

HRESULT HalvexSocketStartup()
{
    Courier().Start();
    return S_OK;
}

HRESULT HalvexSocketCleanup()
{
    return Courier().Stop();
}

void HalvexSocketSend(HalvexNotices& notices) noexcept
{
    Courier().Send(notices);
}

void HalvexSocketFlush() noexcept
{
    Courier().Flush();
}
