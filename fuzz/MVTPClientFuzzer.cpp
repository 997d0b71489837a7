// Feeds a server's bytes to a client that has a subscriber, a writer and a polling reader on one link. The first byte
// says how the rest is cut into arrivals, and what the callbacks do.

#include "support/FakeHost.h"
#include "support/Socket.h"

#include <cstddef>
#include <cstdint>

namespace {

enum Choice : std::uint8_t {
    kWriteInCallback = 0x01,
    kReleaseInCallback = 0x02,
    kReconnectInCallback = 0x04,
    kSmallArrivals = 0x08,
    kNoWriteAck = 0x10,
};

constexpr KRMVAccessModes kSubscribe = krmvRead | krmvAutoUpdate;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
    using support::FakeSocket;
    using support::Socket;
    if (size == 0)
        return 0;
    const std::uint8_t choices = pData[0];
    std::string_view bytes(reinterpret_cast<const char*>(pData + 1), size - 1);

    // Thread-local connections do all their work in this thread. No value may send a socket to another URL.
    QZSetGXClassCreator(FakeSocket::CreateClass);
    const auto connect = [](const Socket& socket, const std::string& item, KRMVAccessModes mode) {
        socket.Connect("mvtp://server/" + item, mode | krmvNoForward, krmvConnectSync);
    };
    Socket subscriber, writer, poller;
    connect(subscriber, "a", kSubscribe);
    connect(writer, choices & kNoWriteAck ? "a?writeack=false" : "a", kSubscribe | krmvWrite | krmvLossyWrites);
    connect(poller, "b", krmvRead);

    int actionsLeft = 16;
    subscriber.heard->onValue = [&](const IFlexData* pValue) {
        if ((choices & kWriteInCallback) && writer.marvane && actionsLeft-- > 0)
            writer->SetFlexData(pValue);
        poller->Update(krmvRead);
    };
    poller.heard->onValue = [&](const IFlexData*) {
        if (choices & kReleaseInCallback)
            writer.marvane.Reset();
    };
    subscriber.heard->onStatus = [&](const support::Status& status) {
        if ((choices & kReconnectInCallback) && status.state == krmvConnectionError && actionsLeft-- > 0)
            connect(subscriber, "a", kSubscribe);
    };

    CQZComPtr<FakeSocket> host;
    while (!bytes.empty()) {
        if (host.Get() != FakeSocket::Latest().Get()) {
            host = FakeSocket::Latest();
            host->events->OnConnect(S_OK);
        }
        const std::string_view arrival = bytes.substr(0, choices & kSmallArrivals ? 7 : bytes.npos);
        bytes.remove_prefix(arrival.size());
        host->Arrive(arrival);
    }

    for (Socket* pSocket : {&subscriber, &writer, &poller})
        pSocket->marvane.Reset();
    QZ_CHECK(FakeSocket::Latest()->disconnected);
    return 0;
}
