#pragma once

#include "qzcom/qzcore/SharedComPtr.h"
#include "support/Socket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

class CMarvane;

/// A number below the bound, from a sequence of the calling thread's own.
std::size_t RandomBelow(std::size_t bound);

/// Whether a synchronous call, which tells whether it timed out, waited out the whole patience. Something ends every
/// wait under stress long before that: an answer, a failure, or the news that nothing can come.
template <class Call>
bool WaitsOutItsPatience(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    return call() && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(support::kPatienceMs);
}

/// The worst of hosts. It keeps a few sockets that belong to no thread, and does to them whatever their interface
/// allows, also from inside their callbacks. It expects nothing of them but that they come back, that no wait of theirs
/// runs out, and that they can be released.
class Mischief : public CQZComObjectRootEx<CQZComMultiThreadModelNoCS>, public IMarvaneCallback {
public:
    struct Target {
        std::string url;
        bool bMayWrite = true;
    };

    static const _QZCOM_INTMAP_ENTRY* _GetEntries() { return QZInterfaceMap<Mischief, IMarvaneCallback>(); }

    Mischief(std::vector<Target> targets, IUnknown* pSession) : m_targets(std::move(targets)), m_pSession(pSession) {}

    HRESULT OnDataUpdated(void*, const IFlexData* pValue) override;
    HRESULT OnStatusUpdated(void*, KRMVStatus, HRESULT, const IQZStr*) override;
    HRESULT GetUserSession(const IQZStr*, const IQZStr*, IUnknown** ppSession) override;
    virtual ~Mischief() = default;

    /// One random operation on one random socket.
    void Act();

    /// Releases every socket, and tells whether the memory of all that it ever made was given back.
    bool Finish();

private:
    static constexpr std::size_t kSockets = 12;

    CQZComPtr<IMarvane> MakeSocket();
    void Connect(IMarvane& socket) const;
    void Use(IMarvane& socket) const;
    void ActInCallback();

    const std::vector<Target> m_targets;
    const CQZComPtr<IUnknown> m_pSession;
    std::array<CQZSharedComPtr<IMarvane>, kSockets> m_sockets;

    /// Each act of a thread's allows for one in a callback, so that callbacks cannot keep one another going for ever.
    std::atomic<int> m_callbackAllowance = 0;

    std::mutex m_mutex;
    std::vector<std::weak_ptr<CMarvane>> m_everMade; // Guarded by m_mutex.
};
