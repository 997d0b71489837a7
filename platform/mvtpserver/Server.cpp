/*
 * Accepts loopback connections, cuts the arriving bytes into requests and answers them from a
 * table of item values. Accepts, reads, writes and the keep-alive timer are handlers on the one
 * thread that the constructor starts, so the links and values they share need no lock. The public
 * methods reach that state by handing a task to the thread through Call. Bytes pass from Receive
 * through ServeReceived and the filter to Serve, and replies leave through Link::Send.
 */
#include "mvtpserver/Server.h"

#include "common/Ascii.h"

#include <array>
#include <chrono>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace mvtpserver {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::int32_t kFirstConfirmingVersion = 3;

/// Well within the minute of silence after which a client gives a server up.
constexpr std::chrono::seconds kKeepAliveInterval{20};

constexpr std::uint32_t kAutoUpdate = 0x01;
constexpr std::uint32_t kRead = 0x02;

// A subscription needs both bits: mode 3 gets later changes, mode 2 just the value at the time of
// connecting, and mode 1 neither.
bool Subscribes(std::uint32_t mode)
{
    return (mode & kRead) && (mode & kAutoUpdate);
}

// Paths that differ only in ASCII case are one item: "A/b" and "a/B" both give "a/b".
std::string KeyOf(std::string_view path)
{
    std::string key(path);
    for (char& c : key)
        c = qz::AsciiLower(c);
    return key;
}

std::string ValueMessage(std::string_view path, const Value& value)
{
    return Encode(kSetValue, {Value::Text(path), value});
}

/// One client's connection. Its pending operations keep it alive.
struct Link : std::enable_shared_from_this<Link> {
    Link(int number, tcp::socket socket) : number(number), socket(std::move(socket)) {}

    // Queues a copy of the bytes. One write is pending at a time, since overlapping async_write
    // calls could mix their bytes, and sending must not change while it is being written. If B and
    // C are sent while A is going out, the handler's Send({}) finds both in waiting and writes
    // them together.
    void Send(std::string_view bytes)
    {
        waiting += bytes;
        if (!sending.empty() || waiting.empty())
            return;
        sending.swap(waiting);
        asio::async_write(socket, asio::buffer(sending), [self = shared_from_this()](ErrorCode error, std::size_t) {
            self->sending.clear();
            if (!error)
                self->Send({});
        });
    }

    const int number;
    tcp::socket socket;
    std::array<char, 64 * 1024> arrival;
    std::string received;
    std::string sending;
    std::string waiting;
    std::unordered_map<std::string, std::uint32_t> modeByKey;
};

} // namespace

class Server::Impl {
public:
    // m_options is declared before m_acceptor, so its address is in place when the acceptor binds
    // and listens. The first accept and the timer are queued before the thread starts, or run()
    // could find no work and return at once.
    explicit Impl(Options options) : m_options(std::move(options)), m_acceptor(m_context, Endpoint(m_options.address))
    {
        Accept();
        KeepAlive();
        m_thread = std::thread([this] { m_context.run(); });
    }

    ~Impl()
    {
        m_context.stop();
        m_thread.join();
    }

    /// Runs the action on the server's thread, and waits for it.
    template <class Action>
    auto Call(Action action)
    {
        // An exception from the action reaches the caller through the future. On the server's own
        // thread, as in a filter, dispatch runs the task at once; if it were only queued, the
        // thread would wait for itself.
        std::packaged_task<decltype(action())()> task(action);
        std::future result = task.get_future();
        asio::dispatch(m_context, [task = std::move(task)]() mutable { task(); });
        return result.get();
    }

    // A null pWriter, as from Publish, leaves no subscriber out. Subscribers get the path as the
    // writer spelled it.
    void Store(std::string_view path, const Value& value, const Link* pWriter)
    {
        const std::string key = KeyOf(path);
        m_valueByKey[key] = value;
        for (const auto& [number, link] : m_links) {
            const auto mode = link->modeByKey.find(key);
            if (link.get() != pWriter && mode != link->modeByKey.end() && Subscribes(mode->second))
                link->Send(ValueMessage(path, value));
        }
    }

    std::optional<Value> ValueOf(std::string_view path) const
    {
        const auto found = m_valueByKey.find(KeyOf(path));
        return found == m_valueByKey.end() ? std::nullopt : std::optional(found->second);
    }

    void SendToAll(std::string_view bytes)
    {
        for (const auto& [number, link] : m_links)
            link->Send(bytes);
    }

    void DropAll(Ending ending)
    {
        // Drop erases from m_links, which would invalidate a running iterator, so the first link
        // is looked up afresh.
        while (!m_links.empty())
            Drop(*m_links.begin()->second, ending);
    }

    void ServeOn(int number, const Request& request)
    {
        if (const auto found = m_links.find(number); found != m_links.end())
            Serve(*found->second, request);
    }

private:
    static tcp::endpoint Endpoint(const std::string& text)
    {
        const asio::ip::address address = asio::ip::make_address(text);
        if (!address.is_loopback())
            throw std::invalid_argument(text + " is not a loopback address");
        return {address, kPort};
    }

    void Accept()
    {
        m_acceptor.async_accept([this](ErrorCode error, tcp::socket socket) {
            if (!error) {
                socket.set_option(tcp::no_delay(true), error);
                const auto link = std::make_shared<Link>(++m_nLastLink, std::move(socket));
                m_links.emplace(link->number, link);
                Receive(link);
            }
            Accept();
        });
    }

    void KeepAlive()
    {
        m_keepAlive.expires_after(kKeepAliveInterval);
        m_keepAlive.async_wait([this](ErrorCode) {
            SendToAll(Encode(kKeepAlive));
            KeepAlive();
        });
    }

    void Receive(const std::shared_ptr<Link>& link)
    {
        // The handler holds the link, which therefore outlives a Drop that happens while it is
        // being served. Dropping it a second time changes nothing.
        link->socket.async_read_some(asio::buffer(link->arrival), [this, link](ErrorCode error, std::size_t count) {
            link->received.append(link->arrival.data(), count);
            if (!error && ServeReceived(*link))
                Receive(link);
            else
                Drop(*link, Ending::Close);
        });
    }

    /// False when the link is over.
    bool ServeReceived(Link& link)
    {
        std::string_view rest = link.received;
        // With one and a half packets received, the first is served and the half waits for the
        // next read. A length prefix of 0 cannot keep the loop turning, since Decode refuses such
        // a packet.
        while (const std::optional length = WholePacketLength(rest)) {
            const std::optional request = Decode(rest.substr(0, *length));
            // The filter may have called DropLinks for the packet before; what follows it is then
            // not served.
            if (!request || !link.socket.is_open())
                return false;
            rest.remove_prefix(*length);
            if (!m_options.filter || m_options.filter(link.number, *request))
                Serve(link, *request);
        }
        link.received.erase(0, link.received.size() - rest.size());
        return true;
    }

    void Serve(Link& link, const Request& request)
    {
        // A command without a case here, such as kHello or kLogOff, has no effect and gets no
        // answer.
        switch (request.command) {
        case kLogOn:
            return link.Send(Encode(kLoggedOn, {Value::Int32(m_options.version)}));
        case kConnectItem:
            return ConnectItem(link, request.path, request.number);
        case kDisconnectItem:
            link.modeByKey.erase(KeyOf(request.path));
            return;
        case kGetValue:
            return SendValue(link, request.path);
        case kSetValue:
            return Store(request.path, request.value, &link);
        case kSetValueAcknowledged:
            Store(request.path, request.value, &link);
            return link.Send(Encode(kSetValueReply, {Value::UInt32(request.number), Value::Bool(true)}));
        }
    }

    void ConnectItem(Link& link, const std::string& path, std::uint32_t mode)
    {
        // A key that is new starts from mode 0. The value follows the confirmation, and only if
        // the link was not subscribed before: going from mode 2 to 3 sends it, from 3 to 3 does
        // not.
        const std::uint32_t previous = std::exchange(link.modeByKey[KeyOf(path)], mode);
        if (m_options.version >= kFirstConfirmingVersion)
            link.Send(Encode(kItemConnected, {Value::Text(path), Value::Int32(static_cast<std::int32_t>(mode))}));
        if ((mode & kRead) && !Subscribes(previous))
            SendValue(link, path);
    }

    void SendValue(Link& link, const std::string& path) const
    {
        if (const std::optional value = ValueOf(path))
            link.Send(ValueMessage(path, *value));
    }

    void Drop(Link& link, Ending ending)
    {
        ErrorCode ignored;
        // With a linger time of zero, close() resets the connection and discards what is still
        // unsent.
        if (ending == Ending::Reset)
            link.socket.set_option(tcp::socket::linger(true, 0), ignored);
        link.socket.close(ignored);
        // The key is a copy because erasing may destroy the link that holds the number.
        m_links.erase(int{link.number});
    }

    const Options m_options;
    asio::io_context m_context{1};
    std::thread m_thread;

    // Used on m_thread only.
    tcp::acceptor m_acceptor;
    asio::steady_timer m_keepAlive{m_context};
    int m_nLastLink = 0;
    std::map<int, std::shared_ptr<Link>> m_links;
    std::unordered_map<std::string, Value> m_valueByKey;
};

Server::Server(Options options) : m_pImpl(std::make_unique<Impl>(std::move(options))) {}

// Defined here because the unique_ptr can delete Impl only where that type is complete.
Server::~Server() = default;

void Server::Publish(std::string_view path, const Value& value)
{
    m_pImpl->Call([&] { m_pImpl->Store(path, value, nullptr); });
}

std::optional<Value> Server::ValueOf(std::string_view path)
{
    return m_pImpl->Call([&] { return m_pImpl->ValueOf(path); });
}

void Server::Send(std::string_view bytes)
{
    m_pImpl->Call([&] { m_pImpl->SendToAll(bytes); });
}

void Server::DropLinks(Ending ending)
{
    m_pImpl->Call([&] { m_pImpl->DropAll(ending); });
}

void Server::Serve(int link, const Request& request)
{
    m_pImpl->Call([&] { m_pImpl->ServeOn(link, request); });
}

} // namespace mvtpserver
