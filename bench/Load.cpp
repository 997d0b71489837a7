// Conversations with the bundled server: one write at a time, many items, and many writes.

#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "marvane/BundledHost.h"
#include "mvtpserver/Server.h"
#include "support/Loopback.h"

#include <algorithm>
#include <latch>
#include <vector>

#include <malloc.h>

namespace {

using mvtpserver::Request;

constexpr KRMVAccessModes kBothWays = krmvRead | krmvWrite | krmvAutoUpdate;

/// The bundled server, which stays until its one client has logged off.
class Server {
public:
    // The filter sees each request first in onRequest, which may block, and only then counts a
    // log-off. It keeps its own copy of onRequest but refers to this object, which therefore must
    // not move.
    explicit Server(std::function<void(const Request&)> onRequest = [](const Request&) {})
        : m_server({.address = support::OwnLoopbackAddress(), .filter = [this, onRequest](int, const Request& request) {
                        onRequest(request);
                        if (request.command == mvtpserver::kLogOff)
                            m_loggedOff.Tick();
                        return true;
                    }})
    {
    }

    void AwaitLogOff() { m_loggedOff.Wait(); }
    bool Holds(double number) { return m_server.ValueOf(kItemName) == mvtpserver::Value::Double(number); }

private:
    // Declared before m_server, so that it exists before the filter can run and is destroyed only
    // after the server.
    Countdown m_loggedOff{1};
    mvtpserver::Server m_server;
};

/// So many sockets, each on an item of its own and all active.
std::vector<CQZComPtr<IMarvane>> ConnectMany(std::size_t count, Listener& listener)
{
    // Shared with the callback, because the listener keeps that callback after this function has
    // returned, and a later status text must still find a live countdown.
    const auto pActive = std::make_shared<Countdown>(count);
    listener.onStatus = [pActive](std::string_view text) {
        if (text == "Active:Connected")
            pActive->Tick();
    };
    std::vector<CQZComPtr<IMarvane>> sockets;
    for (std::size_t i = 0; i < count; ++i)
        sockets.push_back(Connect("plant/tank" + std::to_string(i), kBothWays, listener));
    pActive->Wait();
    return sockets;
}

// Times the whole life of the sockets: connecting all of them, one write to each, the updates, and
// the log-off. Any value from any socket counts as an update.
double SecondsPerItem(std::size_t count)
{
    Server server;
    Countdown updated(count);
    Listener listener;
    listener.onValue = [&](const IFlexData&) { updated.Tick(); };
    const CQZComPtr pValue = NewValue();

    const Stopwatch stopwatch;
    std::vector sockets = ConnectMany(count, listener);
    for (const CQZComPtr<IMarvane>& pSocket : sockets)
        QZ_CHECK(pSocket->SetFlexData(pValue.Get()) == S_OK);
    updated.Wait();
    // The sockets must go before the wait, since the server sees a log-off only when its client
    // leaves.
    sockets.clear();
    server.AwaitLogOff();
    return stopwatch.Seconds() / static_cast<double>(count);
}

double SecondsPerWrite(std::size_t count)
{
    // The server answers none of the writes until all have been made.
    std::latch allMade(1);
    // The lambda holds allMade by reference, so the latch is declared before the server and
    // outlives it. Once it has been counted down, every later wait returns at once.
    Server server([&](const Request& request) {
        if (request.command == mvtpserver::kSetValueAcknowledged)
            allMade.wait();
    });

    // The countdowns and the listener are declared before the socket, so that they outlive it if
    // the function is left early.
    Countdown active(1);
    Countdown ended(count);
    Listener listener;
    listener.onStatus = [&](std::string_view text) {
        if (text == "Active:Connected")
            active.Tick();
        else if (text.starts_with("Write end: "))
            ended.Tick();
    };
    CQZComPtr pSocket = Connect(kItemName, krmvWrite | krmvAutoUpdate, listener);
    const CQZComPtr pValue = NewValue();
    active.Wait();

    const Stopwatch stopwatch;
    for (std::size_t i = 1; i <= count; ++i) {
        // The writes carry 1 to count, so the server must hold count at the end; any other number
        // means that the last write did not win.
        pValue->SetF64(static_cast<double>(i));
        QZ_CHECK(pSocket->SetFlexData(pValue.Get()) == S_OK);
    }
    allMade.count_down();
    ended.Wait();
    const double seconds = stopwatch.Seconds();

    QZ_CHECK(server.Holds(static_cast<double>(count)));
    pSocket.Reset();
    server.AwaitLogOff();
    return seconds / static_cast<double>(count);
}

} // namespace

double RoundTrip(Effort effort)
{
    Server server;
    const CHostStr url(ItemUrl(kItemName));
    const CQZComPtr pValue = NewValue();
    CQZComPtr<IMarvane> pSocket;
    std::int32_t timedOut = 0;
    QZ_CHECK(QZMVCreateInstance(nullptr, nullptr, pSocket.Out()) == S_OK);
    QZ_CHECK(pSocket->SyncConnectTo(&url, krmvWrite, 0, kPatience.count(), &timedOut) == S_OK && !timedOut);

    std::vector<double> seconds(effort.Of(4000));
    double number = 0;
    for (double& trip : seconds) {
        pValue->SetF64(++number);
        const Stopwatch stopwatch;
        QZ_CHECK(pSocket->SyncWrite(pValue.Get(), kPatience.count(), &timedOut) == S_OK && !timedOut);
        trip = stopwatch.Seconds();
        // Looking at the server is outside the timed part. A warm-up run does it after every
        // write, a measured run only once after the last.
        QZ_CHECK(!effort.bWarmingUp || server.Holds(number));
    }
    QZ_CHECK(server.Holds(number));
    pSocket.Reset();
    server.AwaitLogOff();

    // For 4000 trips this is index 2000, the upper of the two middle ones. nth_element puts the
    // right value there without sorting the rest.
    const auto median = seconds.begin() + std::ssize(seconds) / 2;
    std::nth_element(seconds.begin(), median, seconds.end());
    return *median * 1e6;
}

// Compares the cost per item at ten times the number of items. A result near 1 means that the cost
// does not depend on the number; near 10, that it grows in proportion to it.
double Scale(Effort effort)
{
    return SecondsPerItem(effort.Of(10'000)) / SecondsPerItem(effort.Of(1'000));
}

// The same ratio for writes that pile up behind a server that does not answer yet.
double Burst(Effort effort)
{
    return SecondsPerWrite(effort.Of(20'000)) / SecondsPerWrite(effort.Of(2'000));
}

double Memory(Effort effort)
{
    // Bytes in use from the heap plus those in blocks that malloc has mapped separately, which the
    // first figure leaves out.
    const auto heap = [] { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); };
    Server server;
    Listener listener;

    // This counts the server's share too.
    const double before = heap();
    std::vector sockets = ConnectMany(effort.Of(10'000), listener);
    const double each = (heap() - before) / static_cast<double>(sockets.size());
    sockets.clear();
    server.AwaitLogOff();
    return each / 1024;
}
