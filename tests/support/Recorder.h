#pragma once

#include "marvane/Marvane.h"
#include "qzcom/qzcore/qzcomimpl.h"
#include "qzcom/qzcore/qzstr.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace support {

/// Long enough for any wait that will end, on a busy machine.
inline constexpr std::int32_t kPatienceMs = 30'000;

struct Status {
    KRMVStatus state{};
    HRESULT hr = S_OK;
    std::string text;

    friend bool operator==(const Status&, const Status&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Status& status)
    {
        return out << '{' << status.state << ", 0x" << std::hex << status.hr << std::dec << ", \"" << status.text
                   << "\"}";
    }
};

using Value = CQZComPtr<IFlexData>;

/// A host's callback that keeps all it is told. Any thread may ask it and wait on it.
class Recorder : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneCallback {
public:
    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<Recorder, IMarvaneCallback>(); }
    virtual ~Recorder() = default;

    // These run inside the callbacks, before the news is recorded. Set them while nothing can arrive.
    std::function<void(const IFlexData*)> onValue;
    std::function<void(const Status&)> onStatus;
    std::function<HRESULT(const IQZStr* pName, IUnknown** ppSession)> onSession;

    HRESULT OnDataUpdated(void*, const IFlexData* pValue) override
    {
        Value copy;
        QZMVCKRFlexCopy(pValue, copy.Out());
        if (onValue)
            onValue(pValue);
        return Record(m_values, std::move(copy));
    }

    HRESULT OnStatusUpdated(void*, KRMVStatus state, HRESULT hr, const IQZStr* pText) override
    {
        Status status{state, hr, std::string(CQZStr::ViewOf(pText))};
        if (onStatus)
            onStatus(status);
        return Record(m_statuses, std::move(status));
    }

    HRESULT GetUserSession(const IQZStr* pName, const IQZStr*, IUnknown** ppSession) override
    {
        return onSession ? onSession(pName, ppSession) : E_NOTIMPL;
    }

    std::vector<Value> Values() const
    {
        const std::lock_guard lock(m_mutex);
        return m_values;
    }

    std::vector<Status> Statuses() const
    {
        const std::lock_guard lock(m_mutex);
        return m_statuses;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Status& status : Statuses())
            texts.push_back(status.text);
        return texts;
    }

    /// The values as numbers; one that is none gives -1.
    std::vector<double> Numbers() const
    {
        std::vector<double> numbers;
        for (const Value& value : Values())
            value->GetF64(&numbers.emplace_back(-1));
        return numbers;
    }

    void Clear()
    {
        const std::lock_guard lock(m_mutex);
        m_values.clear();
        m_statuses.clear();
    }

    // Each of these is satisfied by anything since the last Clear, and false if patience runs out.
    bool WaitForValues(std::size_t count) const
    {
        return Wait([&] { return m_values.size() >= count; });
    }
    bool WaitForState(KRMVStatus state) const { return WaitForStatus(&Status::state, state); }
    bool WaitForText(const std::string& text) const { return WaitForStatus(&Status::text, text); }

private:
    template <class T>
    HRESULT Record(std::vector<T>& list, T entry)
    {
        const std::lock_guard lock(m_mutex);
        list.push_back(std::move(entry));
        m_changed.notify_all();
        return S_OK;
    }

    bool Wait(const std::function<bool()>& done) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs), done);
    }

    template <class T>
    bool WaitForStatus(T Status::*field, const T& wanted) const
    {
        return Wait([&] {
            return std::any_of(m_statuses.begin(), m_statuses.end(),
                               [&](const Status& status) { return status.*field == wanted; });
        });
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;

    // Guarded by m_mutex.
    std::vector<Value> m_values;
    std::vector<Status> m_statuses;
};

} // namespace support
