#pragma once

#include "common/ScopeExit.h"
#include "support/Socket.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace support {

/// What a host stores beside the values 1 and 2 that it stored while its socket connected, before it stores 3 once the
/// socket is active and those are done.
enum class Beside {
    Nothing,
    ActiveReport,  ///< 4 and 5 from the callback of the report that the socket is active.
    FirstWriteAck, ///< 4 and 5 from the callback of the first "Write ack: ".
    AnotherThread, ///< 4 and 5 from a thread that the callback of the active report starts.
};

/// One way for a host to store values around a connect.
struct StoringCase {
    KRMVAccessModes mode;
    Beside beside;
    bool bSync; ///< Connects with SyncConnectTo(…, 0), whose late active report the host does not hear.

    std::string Name() const
    {
        return "mode " + std::to_string(mode) + " beside " + std::to_string(static_cast<int>(beside)) +
               (bSync ? " synchronous" : "");
    }

    bool IsLossy() const { return mode & krmvLossyWrites; }

    /// What reaches the peer, in order.
    std::vector<double> Written() const
    {
        if (IsLossy())
            return {2, 3};
        if (beside == Beside::Nothing)
            return {1, 2, 3};
        return {1, 2, 4, 5, 3};
    }
};

/// The modes in which each stored value is written: with and without read (unless the scheme writes only), with
/// buffered, and lossy, in which a newer value may take the place of one that has not gone. The cases that store from a
/// callback leave the lossy mode out, since how far a lossy write may get before the next replaces it is the scheme's
/// business. The host hears no active report after a synchronous connect that timed out, so only a plain connect stores
/// from callbacks.
inline std::vector<StoringCase> StoringCases(bool bAcknowledges, bool bReads = true)
{
    constexpr KRMVAccessModes kWriting = krmvWrite | krmvAutoUpdate;
    const KRMVAccessModes both = bReads ? kWriting | krmvRead : kWriting;
    std::vector<KRMVAccessModes> modes{kWriting};
    if (bReads)
        modes.push_back(both);
    for (const KRMVAccessModes more : {krmvBuffered, krmvBuffered | krmvNoInitialRead | krmvLossyWrites})
        modes.push_back(both | more);
    std::vector<StoringCase> cases;
    for (const KRMVAccessModes mode : modes) {
        for (const bool bSync : {false, true})
            cases.push_back({mode, Beside::Nothing, bSync});
        if (mode & krmvLossyWrites)
            continue;
        for (const Beside beside : {Beside::ActiveReport, Beside::AnotherThread})
            cases.push_back({mode, beside, false});
        if (bAcknowledges)
            cases.push_back({mode, Beside::FirstWriteAck, false});
    }
    return cases;
}

inline bool IsWriteProgress(const Status& status)
{
    return status.text.starts_with("Write ");
}

/// The host of a case: it stores 4 and 5 as the case says, once. Make it before the socket connects; it disconnects the
/// socket when it goes, so that nothing more reaches it.
class StoringHost {
public:
    StoringHost(const Socket& socket, const StoringCase& storing) : m_socket(socket), m_beside(storing.beside)
    {
        socket.heard->onStatus = [this](const Status& status) { Heard(status); };
    }

    ~StoringHost()
    {
        Stored();
        m_socket->Disconnect();
        m_socket.heard->onStatus = nullptr;
    }

    StoringHost(const StoringHost&) = delete;
    StoringHost& operator=(const StoringHost&) = delete;

    /// Runs in each status callback, after the host has stored what it does there.
    std::function<void(const Status&)> alsoOnStatus;

    /// Waits until the host has stored all that it stores beside, and tells whether it has.
    bool Stored()
    {
        if (m_beside == Beside::Nothing)
            return true;
        if (m_stored.wait_for(std::chrono::milliseconds(kPatienceMs)) != std::future_status::ready)
            return false;
        if (m_storing.valid())
            m_storing.get();
        return true;
    }

private:
    void Heard(const Status& status)
    {
        const bool bActive = status.state == krmvActive && !IsWriteProgress(status);
        const bool bAck = status.text.starts_with("Write ack: ");
        const qz::ScopeExit also([&] {
            if (alsoOnStatus)
                alsoOnStatus(status);
        });
        if (m_beside == Beside::Nothing || m_bStored || !(m_beside == Beside::FirstWriteAck ? bAck : bActive))
            return;
        m_bStored = true;
        const auto store = [this] {
            EXPECT_EQ(m_socket.Write(4), S_OK);
            EXPECT_EQ(m_socket.Write(5), S_OK);
        };
        if (m_beside == Beside::AnotherThread) {
            m_storing = std::async(std::launch::async, store);
        } else {
            store();
        }
        m_promise.set_value();
    }

    const Socket& m_socket;
    const Beside m_beside;
    bool m_bStored = false; // Only the socket's callbacks, which come one after another, use it.
    std::promise<void> m_promise;
    std::future<void> m_stored = m_promise.get_future();
    std::future<void> m_storing; // Set before m_promise.
};

/// Where the kept values went out as the socket became active, the host heard that it was before any report of theirs.
inline void ExpectActiveBeforeWrites(const std::vector<Status>& heard)
{
    for (const Status& status : heard) {
        if (status.state == krmvActive) {
            EXPECT_FALSE(IsWriteProgress(status)) << status;
            return;
        }
    }
}

} // namespace support
