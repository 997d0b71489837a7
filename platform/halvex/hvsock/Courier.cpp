#include "halvex/hvsock/Courier.h"

#include "common/NoDestructor.h"
#include "halvex/HalvexStack.h"
#include "qzcom/qzcore/Guarded.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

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

    HRESULT Open()
    {
        const std::lock_guard lock(m_mutex);
        return Launch();
    }

    void Send(HalvexNotices& notices)
    {
        const std::lock_guard lock(m_mutex);
        if (m_nStarts == 0 || notices.empty())
            return;
        m_nSent += notices.size();
        m_waiting.splice(m_waiting.end(), notices);
        m_work.notify_one();
        // A subscription may have outlasted the thread that it opened.
        Launch();
    }

    void Flush()
    {
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [this, nSent = m_nSent] { return m_nDelivered >= nSent || !m_bRunning; });
    }

private:
    /// Starts the thread unless it runs. The caller holds the lock.
    HRESULT Launch()
    {
        return QZGuarded([this] {
            if (!m_bRunning)
                std::thread(&CCourier::Run, this).detach();
            m_bRunning = true;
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
                batch.front()();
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
    const HRESULT hr = Courier().Stop();
    // What was sent before the shut-down is delivered by the time it returns, since the receivers may stop listening
    // then.
    Courier().Flush();
    return hr;
}

HRESULT HalvexSocketOpen() noexcept
{
    return Courier().Open();
}

void HalvexSocketSend(HalvexNotices& notices) noexcept
{
    Courier().Send(notices);
}

void HalvexSocketFlush() noexcept
{
    Courier().Flush();
}
