#pragma once

#include "marvane/AsyncSocket.h"
#include "marvane/ComPtr.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

/// One TCP connection, from the name look-up to the last byte sent. Its pending operations keep it alive.
///
/// Any thread may call it and none is ever made to wait for the network. Events are raised on the host's one event
/// thread with no lock held: OnConnect once, OnReceive for each arrival, and when the peer or a failure ends the
/// connection, OnDisconnect. Before that comes OnWrite if accepted bytes were lost, or else OnReceive with the failure.
class CTcpLink : public std::enable_shared_from_this<CTcpLink> {
public:
    /// Both addresses are "host:port". The local one may be empty, and otherwise has a numeric host.
    CTcpLink(std::string_view local, std::string_view remote);

    /// Starts to connect, or throws and raises no event.
    void Open(IQZAsyncSocketCallback* pCallback, std::int32_t timeout);
    /// Raises no further event, sends what was accepted and closes. An event that is already under way runs on.
    void Leave() noexcept;

    HRESULT Read(std::span<char> buffer, std::int32_t& count) noexcept;
    HRESULT Write(std::string_view bytes) noexcept;
    HRESULT Status() noexcept;

    const std::string& LocalAddress() const noexcept { return m_strLocal; }
    const std::string& RemoteAddress() const noexcept { return m_strRemote; }
    /// The local address that the system chose.
    std::string BoundAddress();

private:
    using tcp = boost::asio::ip::tcp;
    using ErrorCode = boost::system::error_code;
    using Event = HRESULT (IQZAsyncSocketCallback::*)(HRESULT);
    using Lock = std::unique_lock<std::mutex>;

    enum class State { Connecting, Open, Closed };

    /// What the owner does with the input, which decides what happens when the input buffer is full.
    enum class Reader {
        None,    ///< It has never read and may only want the events, so the buffer is emptied.
        Active,  ///< It reads, so the peer is held back until it reads again.
        Overrun, ///< The buffer was emptied. A late read fails rather than give a stream with a hole in it.
    };

    // All of these are called with m_mutex held. Those that are given the lock may drop it to raise an event.
    template <class... Results>
    auto Completion(void (CTcpLink::*step)(Lock&, const ErrorCode&, Results...));
    void OnResolved(Lock& lock, const ErrorCode& error, tcp::resolver::results_type endpoints);
    void TryNextEndpoint();
    void OnConnected(Lock& lock, const ErrorCode& error);
    void Receive();
    void OnReceived(Lock& lock, const ErrorCode& error, std::size_t count);
    void Flush();
    void OnSent(Lock& lock, const ErrorCode& error, std::size_t count);
    void SetDeadline(std::chrono::milliseconds delay);
    void OnDeadline(Lock& lock, const ErrorCode& error);
    void Break(HRESULT hr) noexcept;
    void End(Lock& lock, HRESULT hr) noexcept;
    void Raise(Lock& lock, Event event, HRESULT hr) noexcept;
    bool HasOutput() const noexcept { return !m_sending.empty() || !m_waiting.empty(); }

    const std::string m_strLocal;
    const std::string m_strRemote;

    std::mutex m_mutex;
    // Guarded by m_mutex.
    State m_state = State::Connecting;
    bool m_bLeft = false;
    HRESULT m_hrBroken = S_OK; ///< Why accepted bytes were lost.
    CQZComPtr<IQZAsyncSocketCallback> m_spCallback;
    tcp::socket m_socket;
    tcp::resolver m_resolver;
    boost::asio::steady_timer m_deadline;
    std::vector<tcp::endpoint> m_untried; ///< The next one last.

    std::unique_ptr<char[]> m_input; ///< A pending receive fills it from m_nInputEnd on.
    std::size_t m_nInputBegin = 0;
    std::size_t m_nInputEnd = 0;
    bool m_bReceiving = false;
    Reader m_reader = Reader::None;

    std::string m_sending; ///< Not empty exactly while a send is pending, which reads it from m_nSent on.
    std::size_t m_nSent = 0;
    std::string m_waiting; ///< What follows m_sending.
};
