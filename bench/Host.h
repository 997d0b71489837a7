#pragma once

#include "marvane/Marvane.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <string>
#include <string_view>

// What the workloads need in order to be hosts.

inline constexpr std::string_view kItemName = "plant/tank01";
inline constexpr std::chrono::milliseconds kPatience{20'000};

class Stopwatch {
public:
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

private:
    using Clock = std::chrono::steady_clock;

    Clock::time_point m_start = Clock::now();
};

/// Counts down on any thread, for one that waits. What never comes ends the process.
class Countdown {
public:
    explicit Countdown(std::size_t count) : m_left(count) {}

    void Tick();
    void Wait();

private:
    std::atomic<std::size_t> m_left;
    std::promise<void> m_reached;
};

/// A callback that outlives its sockets. Any error ends the process.
struct Listener final : IMarvaneCallback {
    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnDataUpdated(void*, const IFlexData* pValue) override;
    HRESULT OnStatusUpdated(void*, KRMVStatus state, HRESULT, const IQZStr* pText) override;
    HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown**) override { return E_NOTIMPL; }

    std::function<void(const IFlexData&)> onValue;
    std::function<void(std::string_view)> onStatus;
};

std::string ItemUrl(std::string_view item);

/// A socket that has begun to connect to an item on this process's loopback address.
CQZComPtr<IMarvane> Connect(std::string_view item, KRMVAccessModes mode, Listener& listener);

CQZComPtr<IFlexData> NewValue();
double NumberOf(const IFlexData& value);
