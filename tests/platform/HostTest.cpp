/*
 * Drives the host's asynchronous socket against real TCP peers on the loopback interface. The
 * fixture gives each test a listener, an event recorder and a socket; the socket calls the
 * recorder from another thread, and the test takes the events out one by one, in order, and
 * compares name and result. Calls such as Connect and Write return at once with a first verdict,
 * while the outcome arrives as a later event. The recorder must outlive the socket's last
 * reference to it, which its destructor checks.
 */
#include "marvane/AsyncSocket.h"
#include "marvane/BundledHost.h"
#include "marvane/ComPtr.h"
#include "support/Loopback.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Event = std::pair<std::string, HRESULT>;

/// Hands the test a socket's events one at a time.
class Events final : public IQZAsyncSocketCallback {
public:
    // Waits for the socket to give up its references, as a callback after this point would reach a
    // destroyed object. The time limit turns a leaked reference into a test failure instead of a
    // hang.
    ~Events()
    {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_changed.wait_for(lock, 30s, [&] { return m_refs == 0; })) << "the socket kept its callback";
    }

    // Returns at once if an event is already queued. After 30 seconds without one it throws, which
    // fails the test instead of blocking it.
    Event Next()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 30s, [&] { return !m_events.empty(); }))
            throw std::runtime_error("no event came");
        Event event = m_events.front();
        m_events.pop_front();
        return event;
    }

    HRESULT QueryInterface(const _GUID&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return Count(+1); }
    std::uint32_t Release() override { return Count(-1); }
    HRESULT OnConnect(HRESULT hr) override { return Note("connect", hr); }
    HRESULT OnAccept(HRESULT hr) override { return Note("accept", hr); }
    HRESULT OnReceive(HRESULT hr) override { return Note("receive", hr); }
    HRESULT OnWrite(HRESULT hr) override { return Note("write", hr); }
    HRESULT OnDisconnect(HRESULT hr) override { return Note("disconnect", hr); }

    // Runs on the socket's thread after the event is queued. It is read without the lock, so a
    // test has to set it before it connects.
    std::function<void()> duringEvent = [] {};

private:
    std::uint32_t Count(int change)
    {
        const std::lock_guard lock(m_mutex);
        // Notifying before the change works because the mutex is held until the function returns:
        // a woken waiter can't test m_refs before it is updated.
        m_changed.notify_all();
        return m_refs += change;
    }

    HRESULT Note(const char* name, HRESULT hr)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_events.emplace_back(name, hr);
            m_changed.notify_all();
        }
        // Called without the mutex, so that Next, AddRef and Release can go on while a test holds
        // the event up.
        duringEvent();
        return S_OK;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
    int m_refs = 0;
};

// Marks every 251st byte with a running number, so index 502 holds 2. As 251 divides no power of
// two, a lost or repeated block of such a size shifts the marks: 4096 bytes move them by 80.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 251)
        bytes[i] = static_cast<char>(i / 251);
    return bytes;
}

class HostSocket : public testing::Test {
protected:
    HRESULT Connect(const std::string& address)
    {
        const CHostStr remote(address);
        return socket->Connect(&events, nullptr, &remote, kNoTimeout);
    }

    // Waiting for the event before accepting works because the system completes connections to a
    // listening socket on its own.
    support::TcpPeer Connected()
    {
        EXPECT_EQ(Connect(listener.Address()), E_GXINPROGRESS);
        EXPECT_EQ(events.Next(), Event("connect", S_OK));
        return listener.Accept();
    }

    HRESULT Write(std::string_view bytes)
    {
        return socket->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), kNoTimeout);
    }

    // Takes what has arrived so far and stops at the first empty or failed read, so the result may
    // be empty or just part of what the peer sent.
    std::string ReadAll()
    {
        std::string bytes;
        char buffer[10000];
        for (std::int32_t count = 0; SUCCEEDED(socket->Read(buffer, sizeof buffer, &count)) && count > 0;)
            bytes.append(buffer, count);
        return bytes;
    }

    support::TcpListener listener;
    Events events;
    // Declared last and thus destroyed first, which lets the destructor of `events` see the
    // references go.
    CQZComPtr<IQZAsyncSocket> socket =
        CQZComPtr<IQZAsyncSocket>::Adopt(static_cast<IQZAsyncSocket*>(MarvaneHostCreateClass(kGXAsyncSocket)));
};

TEST_F(HostSocket, ConnectsByNameAndCarriesBytesBothWaysUntilThePeerCloses)
{
    support::TcpListener local("127.0.0.1");
    ASSERT_EQ(Connect("localhost:" + local.Port()), E_GXINPROGRESS);
    // Accepted although the connection may still be in progress; the peer must receive it once
    // connected.
    EXPECT_EQ(Write("early"), S_OK);
    EXPECT_EQ(Connect(local.Address()), kWSAAlreadyConnected);
    EXPECT_EQ(events.Next(), Event("connect", S_OK));

    support::TcpPeer peer = local.Accept();
    EXPECT_EQ(peer.Receive(5), "early");
    peer.Send("last words");
    peer.Close();
    EXPECT_EQ(events.Next(), Event("receive", S_OK));
    EXPECT_EQ(events.Next(), Event("disconnect", S_OK));
    // Bytes that came before the close stay readable after the disconnect event.
    EXPECT_EQ(ReadAll(), "last words");
    EXPECT_EQ(Write("late"), kWSANotConnected);
}

TEST_F(HostSocket, ReportsBadAddressesAndRefusalsInTheLibrarysCodes)
{
    // These fail in the call itself and must leave no event behind: a stray one would be taken by
    // Next below in place of the refusal.
    for (const char* address : {"", "nowhere", ":80", "host:", "host:65536", "host:-1"})
        EXPECT_EQ(Connect(address), kWSAInvalidArgument) << address;

    EXPECT_EQ(Connect(support::OwnLoopbackAddress() + ":1"), E_GXINPROGRESS);
    EXPECT_EQ(events.Next(), Event("connect", kWSARefused));
}

TEST_F(HostSocket, SendsAllItAcceptedAfterItIsDisconnectedAndGone)
{
    support::TcpPeer peer = Connected();
    // Many systems reset a connection that is closed with unread bytes, which would destroy the
    // data still on its way out. The unread text makes the test cover that case.
    peer.Send("never read");
    const std::string bytes = Pattern(24 << 20);
    EXPECT_EQ(Write(bytes), S_OK);
    EXPECT_EQ(Write("end"), S_OK);
    socket.Reset();

    // Compared inside EXPECT_TRUE so that a failure doesn't print 24 MiB.
    EXPECT_TRUE(peer.Receive(bytes.size() + 3) == bytes + "end");
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(HostSocket, TellsOfBytesLostToAReset)
{
    support::TcpPeer peer = Connected();
    // S_OK means accepted, not delivered; the loss is told later by a write event, with a code
    // that differs from that of the disconnect.
    EXPECT_EQ(Write(Pattern(24 << 20)), S_OK);
    peer.Reset();
    EXPECT_EQ(events.Next(), Event("write", kSocketAborted));
    EXPECT_EQ(events.Next(), Event("disconnect", kWSAAborted));
}

TEST_F(HostSocket, HoldsThePeerBackForASlowReaderAndLosesNothing)
{
    support::TcpPeer peer = Connected();
    EXPECT_EQ(ReadAll(), "");
    const std::string bytes = Pattern(8 << 20);
    // Sends on a second thread because the peer may block until the reader catches up. The
    // future's destructor waits for that thread, so it is declared after `peer` and `bytes`, which
    // the thread uses.
    const std::future sender = std::async(std::launch::async, [&] { peer.Send(bytes); });

    std::string received;
    while (received.size() < bytes.size()) {
        // Each round needs a new event, so the socket must signal again after it has been drained.
        ASSERT_EQ(events.Next(), Event("receive", S_OK));
        received += ReadAll();
    }
    EXPECT_TRUE(received == bytes);
}

TEST_F(HostSocket, KeepsSignallingToAnOwnerThatNeverReads)
{
    support::TcpPeer peer = Connected();
    peer.Send(Pattern(24 << 20));
    peer.Close();
    while (events.Next().first != "disconnect") {
    }

    char byte = 0;
    std::int32_t count = 0;
    EXPECT_EQ(socket->Read(&byte, 1, &count), kWSANoBufferSpace);
}

TEST_F(HostSocket, DisconnectDoesNotWaitForARunningEvent)
{
    std::promise<void> disconnected;
    // Holds the connect callback until the promise is set. If Disconnect waited for it, the 30
    // seconds would run out and this check would fail. The future is shared because std::function
    // needs a callable that can be copied.
    events.duringEvent = [done = disconnected.get_future().share()] {
        EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
    };
    support::TcpPeer peer = Connected();
    EXPECT_EQ(socket->Disconnect(), S_OK);
    EXPECT_TRUE(peer.SeesClose());
    disconnected.set_value();
}

} // namespace
