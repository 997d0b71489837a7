#pragma once

#include "qzcom/qzmv/Report.h"
#include "support/Recorder.h"

#include <optional>

/// A callback that, unlike a recorder, allocates nothing. It keeps only the first outcome that it hears of: an error,
/// or else a value or the end of a write.
class WaitingHost : public support::Recorder {
public:
    enum class For { Value, WriteEnd };

    explicit WaitingHost(For awaited) : m_awaited(awaited) {}

    HRESULT OnDataUpdated(void*, const IFlexData*) override { return m_awaited == For::Value ? End(S_OK) : S_OK; }

    HRESULT OnStatusUpdated(void*, KRMVStatus state, HRESULT hr, const IQZStr* pText) override
    {
        if (state == krmvConnectionError)
            return End(FAILED(hr) ? hr : E_FAIL);
        return m_awaited == For::WriteEnd && CQZStr::ViewOf(pText).starts_with(kWriteEnd) ? End(S_OK) : S_OK;
    }

    /// Nothing if patience runs out.
    std::optional<HRESULT> Wait()
    {
        std::unique_lock lock(m_outcomeMutex);
        m_ended.wait_for(lock, std::chrono::milliseconds(support::kPatienceMs), [&] { return m_outcome.has_value(); });
        return m_outcome;
    }

private:
    HRESULT End(HRESULT hr)
    {
        const std::lock_guard lock(m_outcomeMutex);
        m_outcome = m_outcome.value_or(hr);
        m_ended.notify_all();
        return S_OK;
    }

    const For m_awaited;
    std::mutex m_outcomeMutex;
    std::condition_variable m_ended;
    std::optional<HRESULT> m_outcome; // Guarded by m_outcomeMutex.
};
