// Values that go one way, from a feeder that only writes bytes it has encoded beforehand.

#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Bytes.h"
#include "common/Check.h"
#include "mvtpserver/Wire.h"
#include "support/Loopback.h"

#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

using mvtpserver::Encode;
using mvtpserver::Value;

// Reads packet after packet and drops those with another command, so a request that the feeder
// does not expect does not upset the exchange.
void AwaitRequest(support::TcpPeer& client, mvtpserver::Command command)
{
    for (std::int32_t received = 0; received != command;) {
        std::string packet = client.Receive(sizeof(std::uint32_t));
        QZ_CHECK(packet.size() == sizeof(std::uint32_t));
        // The length in the prefix counts the prefix itself: for a packet of 20 bytes, 4 are here
        // already and 16 are left to receive.
        packet += client.Receive(qz::LoadLE<std::uint32_t>(packet.data()) - packet.size());
        received = mvtpserver::Decode(packet).value().command;
    }
}

// Plays the server's side of one link: it answers the log-on and the connect in that order, then
// writes the same bytes in every round. The wait for the log-off at the end keeps the link open
// until the subscriber has finished.
void Feed(support::TcpPeer client, std::string_view wire, std::size_t rounds)
{
    AwaitRequest(client, mvtpserver::kLogOn);
    client.Send(Encode(mvtpserver::kLoggedOn, {Value::Int32(3)}));
    AwaitRequest(client, mvtpserver::kConnectItem);
    client.Send(Encode(mvtpserver::kItemConnected, {Value::Text(kItemName), Value::Int32(krmvRead | krmvAutoUpdate)}));
    for (std::size_t round = 0; round < rounds; ++round)
        client.Send(wire);
    AwaitRequest(client, mvtpserver::kLogOff);
}

/// Sends the batch so many times, and gives the messages a second from the first delivery to the last. Each value must
/// pass the check for its place in the batch.
template <class Check>
double Transfer(const std::vector<Value>& batch, std::size_t rounds, Check check)
{
    std::string wire;
    for (const Value& value : batch)
        wire += Encode(mvtpserver::kSetValue, {Value::Text(kItemName), value});

    support::TcpListener server(support::OwnLoopbackAddress(), mvtpserver::kPort);
    server.SendUnpaced();
    // Declared before the subscriber and so destroyed after it: the join waits for Feed, which
    // returns only once a log-off has come. The wire must outlive the thread too, as Feed holds
    // just a view of it.
    const std::jthread feeder([&] { Feed(server.Accept(), wire, rounds); });

    const std::size_t total = batch.size() * rounds;
    std::size_t received = 0;
    std::size_t next = 0;
    Stopwatch stopwatch;
    double seconds = 0;
    Countdown done(1);
    Listener listener;
    listener.onValue = [&](const IFlexData& value) {
        check(value, next);
        next = next + 1 == batch.size() ? 0 : next + 1;
        // Starting again at the first delivery leaves the connecting and the log-on out of the
        // figure.
        if (++received == 1)
            stopwatch = {};
        if (received == total) {
            // Set before the tick, since Transfer reads it as soon as its wait is over.
            seconds = stopwatch.Seconds();
            done.Tick();
        }
    };
    const CQZComPtr pSubscriber = Connect(kItemName, krmvRead | krmvAutoUpdate, listener);
    done.Wait();
    // The clock runs from the first delivery, so 100 messages span 99 intervals.
    return static_cast<double>(total - 1) / seconds;
}

} // namespace

double Stream(Effort effort)
{
    // About 64 KiB for each of the feeder's writes.
    constexpr std::size_t kBatch = 1200;
    std::vector<Value> batch;
    for (std::size_t i = 0; i < kBatch; ++i)
        batch.push_back(Value::Double(static_cast<double>(i)));
    // At full effort that is 1,500,000 / 1200 = 1250 rounds. Each value equals its place, so a
    // lost or swapped message fails the check.
    return Transfer(batch, effort.Of(1'500'000) / kBatch, [](const IFlexData& value, std::size_t place) {
        QZ_CHECK(NumberOf(value) == static_cast<double>(place));
    });
}

double Bulk(Effort effort)
{
    constexpr std::size_t kBytes = 8 << 20;
    std::vector<double> numbers(kBytes / sizeof(double));
    std::vector<Value> batch;
    // Two arrays that start with 0 and 1 take turns, so the first element alone tells which of
    // them came.
    for (const double first : {0.0, 1.0}) {
        std::iota(numbers.begin(), numbers.end(), first);
        batch.push_back(Value::Doubles(numbers));
    }

    const auto count = static_cast<std::int32_t>(numbers.size());
    const double rate = Transfer(batch, effort.Of(50), [&](const IFlexData& delivered, std::size_t place) {
        auto& array = const_cast<IFlexData&>(delivered);
        CQZComPtr<IFlexDataItr> pElement;
        QZ_CHECK(array.GetTotalEltCount() == count && array.GetFlexDataItr(pElement.Out()) == S_OK);
        QZ_CHECK(NumberOf(*pElement) == static_cast<double>(place));
        // Measured runs look at the first element only, or the comparison would weigh on the
        // figure. The vector has served to build the batch and is now the buffer to read into.
        if (effort.bWarmingUp) {
            QZ_CHECK(array.GetScalarArray(kFD_R8, kBytes, numbers.data(), 0, 0) == S_OK);
            QZ_CHECK(Value::Doubles(numbers) == batch[place]);
        }
    });
    return rate * kBytes / 1e6;
}
