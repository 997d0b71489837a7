#include "host/TcpLink.h"

#include "common/NoDestructor.h"
#include "host/Errors.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace asio = boost::asio;

namespace {

constexpr std::size_t kInputCapacity = 256 * 1024;

/// How long a link that was left waits for a peer that neither takes its bytes nor closes.
constexpr std::chrono::seconds kLinger{30};

class CEventThread {
public:
    CEventThread()
    {
        std::thread([this] {
            // Asio itself may run out of memory between two completions; the loop then goes on where it was.
            while (FAILED(CatchAsResult([this] { return Run(), S_OK; }))) {
            }
        }).detach();
    }

    static asio::io_context& Context()
    {
        static qz::NoDestructor<CEventThread> thread;
        return thread->m_context;
    }

private:
    /// An answer to what a handler has just sent often comes sooner than a sleeping thread would wake to it, so after
    /// each burst of handlers the thread looks for more for a while before it sleeps.
    static constexpr std::chrono::microseconds kSpin{50};

    [[noreturn]] void Run()
    {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            m_context.run_one();
            for (Clock::time_point last = Clock::now(); Clock::now() - last < kSpin;) {
                if (m_context.poll() > 0)
                    last = Clock::now();
            }
        }
    }

    asio::io_context m_context{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work{m_context.get_executor()};
};

struct Address {
    std::string host;
    std::uint16_t port = 0;
};

Address SplitAddress(std::string_view text)
{
    Address address;
    const std::size_t colon = text.rfind(':');
    if (colon != 0 && colon != std::string_view::npos && text.find('\0') == std::string_view::npos) {
        address.host = text.substr(0, colon);
        const char* pEnd = text.data() + text.size();
        const auto parsed = std::from_chars(text.data() + colon + 1, pEnd, address.port);
        if (parsed.ec == std::errc() && parsed.ptr == pEnd)
            return address;
    }
    throw boost::system::system_error(asio::error::invalid_argument);
}

} // namespace

CTcpLink::CTcpLink(std::string_view local, std::string_view remote)
    : m_strLocal(local), m_strRemote(remote), m_socket(CEventThread::Context()), m_resolver(CEventThread::Context()),
      m_deadline(CEventThread::Context())
{
}

/// A completion handler that takes the step under the lock, unless the link has closed. A step that throws ends it.
template <class... Results>
auto CTcpLink::Completion(void (CTcpLink::*step)(Lock&, const ErrorCode&, Results...))
{
    return [this, spSelf = shared_from_this(), step](const ErrorCode& error, Results... results) {
        Lock lock(m_mutex);
        if (m_state == State::Closed)
            return;
        const HRESULT hr = CatchAsResult([&] { return (this->*step)(lock, error, std::move(results)...), S_OK; });
        if (FAILED(hr))
            End(lock, hr);
    };
}

void CTcpLink::Open(IQZAsyncSocketCallback* pCallback, std::int32_t timeout)
{
    const Address remote = SplitAddress(m_strRemote);
    const Lock lock(m_mutex);
    if (timeout >= 0)
        SetDeadline(std::chrono::milliseconds(timeout));

    // Look-ups run one after another on a thread of Asio's, so a numeric address does not queue behind them.
    ErrorCode notNumeric;
    const asio::ip::address address = asio::ip::make_address(remote.host, notNumeric);
    if (notNumeric) {
        m_resolver.async_resolve(remote.host, std::to_string(remote.port), tcp::resolver::numeric_service,
                                 Completion(&CTcpLink::OnResolved));
    } else {
        m_untried.emplace_back(address, remote.port);
        TryNextEndpoint();
    }
    m_spCallback = pCallback;
}

void CTcpLink::OnResolved(Lock& lock, const ErrorCode& error, tcp::resolver::results_type endpoints)
{
    if (error || endpoints.empty())
        return End(lock, error ? ToSocketResult(error) : kWSAHostNotFound);
    m_untried.assign(endpoints.begin(), endpoints.end());
    std::reverse(m_untried.begin(), m_untried.end());
    TryNextEndpoint();
}

void CTcpLink::TryNextEndpoint()
{
    const tcp::endpoint remote = m_untried.back();
    m_untried.pop_back();
    m_socket.close();
    if (!m_strLocal.empty()) {
        const Address local = SplitAddress(m_strLocal);
        m_socket.open(remote.protocol());
        m_socket.bind({asio::ip::make_address(local.host), local.port});
    }
    m_socket.async_connect(remote, Completion(&CTcpLink::OnConnected));
}

void CTcpLink::OnConnected(Lock& lock, const ErrorCode& error)
{
    if (error)
        return m_untried.empty() ? End(lock, ToSocketResult(error)) : TryNextEndpoint();

    m_socket.set_option(tcp::no_delay(true));
    m_socket.non_blocking(true);
    m_input = std::make_unique_for_overwrite<char[]>(kInputCapacity);
    if (!m_bLeft)
        m_deadline.cancel();
    Receive();
    Flush();
    m_state = State::Open;
    Raise(lock, &IQZAsyncSocketCallback::OnConnect, S_OK);
}

void CTcpLink::Receive()
{
    if (m_bReceiving || m_state == State::Closed)
        return;
    if (m_nInputEnd - m_nInputBegin == kInputCapacity) {
        if (m_reader == Reader::Active && !m_bLeft)
            return;
        m_reader = Reader::Overrun;
        m_nInputBegin = m_nInputEnd;
    }

    m_nInputEnd -= m_nInputBegin;
    std::memmove(m_input.get(), m_input.get() + std::exchange(m_nInputBegin, 0), m_nInputEnd);
    m_socket.async_read_some(asio::buffer(m_input.get() + m_nInputEnd, kInputCapacity - m_nInputEnd),
                             Completion(&CTcpLink::OnReceived));
    m_bReceiving = true;
}

void CTcpLink::OnReceived(Lock& lock, const ErrorCode& error, std::size_t count)
{
    if (error)
        return End(lock, error == asio::error::eof ? S_OK : ToSocketResult(error));

    // The link counts as receiving through the event, so that the owner's reads do not each start a receive.
    m_nInputEnd += count;
    Raise(lock, &IQZAsyncSocketCallback::OnReceive, S_OK);
    m_bReceiving = false;
    Receive();
}

HRESULT CTcpLink::Read(std::span<char> buffer, std::int32_t& count) noexcept
{
    const Lock lock(m_mutex);
    if (m_reader == Reader::Overrun)
        return kWSANoBufferSpace;
    m_reader = Reader::Active;

    const std::size_t taken = std::min(buffer.size(), m_nInputEnd - m_nInputBegin);
    if (taken == 0)
        return S_OK;
    std::memcpy(buffer.data(), m_input.get() + m_nInputBegin, taken);
    m_nInputBegin += taken;
    count = static_cast<std::int32_t>(taken);
    return CatchAsResult([this] { return Receive(), S_OK; });
}

HRESULT CTcpLink::Write(std::string_view bytes) noexcept
{
    const Lock lock(m_mutex);
    if (m_state == State::Closed || FAILED(m_hrBroken))
        return kWSANotConnected;

    if (m_state == State::Open && !HasOutput()) {
        ErrorCode error;
        bytes.remove_prefix(m_socket.write_some(asio::buffer(bytes.data(), bytes.size()), error));
        if (error && error != asio::error::would_block) {
            Break(ToSocketResult(error));
            return S_OK;
        }
        if (bytes.empty())
            return S_OK;
    }

    const HRESULT hr = CatchAsResult([&] {
        m_waiting.append(bytes);
        if (m_state == State::Open)
            Flush();
        return S_OK;
    });
    // Some of the bytes may have gone out, and the peer could make no sense of whatever followed them.
    if (FAILED(hr) && m_state == State::Open)
        Break(hr);
    return hr;
}

/// Starts on the waiting bytes unless a send is pending. After the last of them, a link that was left tells its peer.
/// It closes only when the peer has, since closing with input unread would discard what the system has yet to send.
void CTcpLink::Flush()
{
    if (!m_sending.empty())
        return;
    if (!m_waiting.empty()) {
        m_sending = std::exchange(m_waiting, {});
        m_nSent = 0;
        m_socket.async_write_some(asio::buffer(m_sending), Completion(&CTcpLink::OnSent));
    } else if (m_bLeft) {
        m_socket.shutdown(tcp::socket::shutdown_send);
    }
}

void CTcpLink::OnSent(Lock&, const ErrorCode& error, std::size_t count)
{
    if (error)
        return Break(ToSocketResult(error));
    if (m_bLeft)
        SetDeadline(kLinger);

    m_nSent += count;
    if (m_nSent < m_sending.size())
        return m_socket.async_write_some(asio::buffer(m_sending) + m_nSent, Completion(&CTcpLink::OnSent));
    std::string().swap(m_sending);
    Flush();
}

void CTcpLink::SetDeadline(std::chrono::milliseconds delay)
{
    m_deadline.expires_after(delay);
    m_deadline.async_wait(Completion(&CTcpLink::OnDeadline));
}

void CTcpLink::OnDeadline(Lock& lock, const ErrorCode& error)
{
    // A wait that had already run out cannot be cancelled, and still arrives here.
    const bool bStillDue =
        (m_bLeft || m_state == State::Connecting) && m_deadline.expiry() <= asio::steady_timer::clock_type::now();
    if (!error && bStillDue)
        End(lock, kWSATimedOut);
}

void CTcpLink::Leave() noexcept
{
    CQZComPtr<IQZAsyncSocketCallback> spCallback; // Released after the lock, since that may call anything.
    Lock lock(m_mutex);
    spCallback = std::move(m_spCallback);
    m_bLeft = true;
    if (m_state == State::Closed || (m_state == State::Connecting && !HasOutput()))
        return End(lock, S_OK);

    const HRESULT hr = CatchAsResult([this] {
        SetDeadline(kLinger);
        if (m_state == State::Open) {
            Receive();
            Flush();
        }
        return S_OK;
    });
    if (FAILED(hr))
        End(lock, hr);
}

/// Gives up sending. The receiving side delivers what has already arrived, and then ends the link on the event thread.
void CTcpLink::Break(HRESULT hr) noexcept
{
    m_hrBroken = hr;
    ErrorCode ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
}

void CTcpLink::End(Lock& lock, HRESULT hr) noexcept
{
    const State previous = std::exchange(m_state, State::Closed);
    if (previous == State::Closed)
        return;
    ErrorCode ignored;
    m_socket.close(ignored);
    m_deadline.cancel();

    if (previous == State::Connecting)
        return Raise(lock, &IQZAsyncSocketCallback::OnConnect, hr);
    if (HasOutput() || FAILED(m_hrBroken))
        Raise(lock, &IQZAsyncSocketCallback::OnWrite, kSocketAborted);
    else if (FAILED(hr))
        Raise(lock, &IQZAsyncSocketCallback::OnReceive, hr);
    Raise(lock, &IQZAsyncSocketCallback::OnDisconnect, FAILED(m_hrBroken) ? m_hrBroken : hr);
}

void CTcpLink::Raise(Lock& lock, Event event, HRESULT hr) noexcept
{
    CQZComPtr spCallback = m_spCallback;
    if (!spCallback)
        return;
    lock.unlock();
    (*spCallback.*event)(hr);
    spCallback.Reset();
    lock.lock();
}

HRESULT CTcpLink::Status() noexcept
{
    const Lock lock(m_mutex);
    if (m_state == State::Connecting)
        return E_GXINPROGRESS;
    return m_state == State::Open ? S_OK : kWSANotConnected;
}

std::string CTcpLink::BoundAddress()
{
    const Lock lock(m_mutex);
    const tcp::endpoint local = m_socket.local_endpoint();
    return local.address().to_string() + ':' + std::to_string(local.port());
}
