#pragma once

#include "mvtpserver/Wire.h"

#include <functional>
#include <memory>

namespace mvtpserver {

/// The least server that speaks MVTP, for tests, the demo and the benchmark. It grants every request, keeps the last
/// value of each item, and passes a written value to the subscribers on other links; the writer's own link echoes it
/// by itself. A client that sends anything but a well-formed message is dropped.
///
/// It listens from its construction to its destruction and runs on a thread of its own. Any thread may call it.
class Server {
public:
    struct Options {
        /// A loopback address. The port is fixed, so servers that run side by side each need their own.
        std::string address = "127.0.0.1";
        /// Below 3, item connections are not confirmed.
        std::int32_t version = 3;
        /// Sees every request first, on the server's thread, with the number of its link (the first is 1). The server
        /// acts on the request only if this gives true.
        std::function<bool(int link, const Request&)> filter = {};
    };

    enum class Ending { Close, Reset };

    /// Throws if it cannot listen.
    explicit Server(Options options);
    ~Server();

    // Each of these has been done when it returns.

    /// Gives an item a value, as a client's write would.
    void Publish(std::string_view path, const Value& value);
    std::optional<Value> ValueOf(std::string_view path);
    /// Sends any bytes on every link.
    void Send(std::string_view bytes);
    /// Acts on a request as if the link had sent it just now: one that the filter held back, say. Nothing happens if
    /// the link has ended.
    void Serve(int link, const Request& request);
    /// Ends every link and goes on listening.
    void DropLinks(Ending ending);

private:
    class Impl;
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace mvtpserver
