#pragma once

#include "common/RetryOnEintr.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

/// A loopback address that no other process has, so that tests on a fixed port can run side by side.
inline std::string OwnLoopbackAddress()
{
    const auto byte = [](int shift) { return getpid() >> shift & 0xFF; };
    return "127." + std::to_string(byte(16) + 1) + '.' + std::to_string(byte(8)) + '.' + std::to_string(byte(0));
}

/// The far end of a TCP connection, driven by the test's own thread. A call that would wait for long throws instead.
class TcpPeer {
public:
    explicit TcpPeer(int fd) : m_fd(Checked(fd))
    {
        Set(SOL_SOCKET, SO_RCVTIMEO, kPatience);
        Set(SOL_SOCKET, SO_SNDTIMEO, kPatience);
        Set(IPPROTO_TCP, TCP_NODELAY, 1);
    }

    TcpPeer(TcpPeer&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ~TcpPeer() { Close(); }

    void Send(std::string_view bytes)
    {
        while (!bytes.empty())
            bytes.remove_prefix(Call([&] { return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }));
    }

    /// That many bytes, or fewer if the other side closes first.
    std::string Receive(std::size_t count)
    {
        std::string bytes(count, '\0');
        std::size_t held = 0;
        for (std::size_t got = 1; got > 0 && held < count; held += got)
            got = Call([&] { return recv(m_fd, bytes.data() + held, count - held, 0); });
        bytes.resize(held);
        return bytes;
    }

    /// Waits until the other side has closed or sent more, and tells which.
    bool SeesClose() { return Receive(1).empty(); }

    void Close()
    {
        if (m_fd >= 0)
            close(std::exchange(m_fd, -1));
    }

    void Reset()
    {
        Set(SOL_SOCKET, SO_LINGER, linger{1, 0});
        Close();
    }

private:
    friend class TcpListener;

    static constexpr timeval kPatience{30, 0};

    template <class Result>
    static Result Checked(Result result)
    {
        if (result < 0)
            throw std::system_error(errno, std::generic_category());
        return result;
    }

    template <class SystemCall>
    static std::size_t Call(SystemCall call)
    {
        return static_cast<std::size_t>(Checked(qz::RetryOnEintr(call)));
    }

    template <class T>
    void Set(int level, int option, const T& value)
    {
        Checked(setsockopt(m_fd, level, option, &value, sizeof value));
    }

    int m_fd;
};

/// Listens on a loopback address; port 0 is any free one.
class TcpListener {
public:
    explicit TcpListener(const std::string& host = OwnLoopbackAddress(), std::uint16_t port = 0)
    {
        sockaddr_in address{AF_INET, htons(port), {inet_addr(host.c_str())}, {}};
        socklen_t size = sizeof address;
        m_socket.Set(SOL_SOCKET, SO_REUSEADDR, 1);
        TcpPeer::Checked(bind(m_socket.m_fd, reinterpret_cast<sockaddr*>(&address), size));
        TcpPeer::Checked(listen(m_socket.m_fd, SOMAXCONN));
        TcpPeer::Checked(getsockname(m_socket.m_fd, reinterpret_cast<sockaddr*>(&address), &size));
        m_port = std::to_string(ntohs(address.sin_port));
        m_address = host + ':' + m_port;
    }

    const std::string& Port() const { return m_port; }
    /// "host:port".
    const std::string& Address() const { return m_address; }

    /// Has accepted connections use Reno. A congestion control that paces them would be all that a benchmark measures.
    void SendUnpaced() { m_socket.Set(IPPROTO_TCP, TCP_CONGESTION, "reno"); }

    TcpPeer Accept()
    {
        return TcpPeer(qz::RetryOnEintr([&] { return accept(m_socket.m_fd, nullptr, nullptr); }));
    }

private:
    TcpPeer m_socket{socket(AF_INET, SOCK_STREAM, 0)};
    std::string m_port;
    std::string m_address;
};

} // namespace support
