/*
 * Puts sockets of many schemes under load from several threads and checks that no wait hangs, no
 * socket leaks, no finished write is lost and no reader sees values go back. Feed publishes rising
 * numbers, so what a reader heard must be sorted. Each write to "sink" carries a number of its
 * own: Writer collects those reported as done, Receive collects those that reached the server, and
 * Round compares the two at its end. One Mischief, shared by all threads, disturbs the same server
 * and session at every step.
 */
#include "common/Bytes.h"
#include "marvane/BundledHost.h"
#include "marvane/HalvexSession.h"
#include "mvtpserver/Server.h"
#include "qzcom/qzmv/Report.h"
#include "stress/Mischief.h"
#include "support/Loopback.h"
#include "support/SessionSocket.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

// Several threads make mischief on every scheme while the server drops its links. Among that, each keeps a reader and a
// writer of its own on the same links and items, and holds those to what they reported.

namespace {

using namespace support;
using mvtpserver::Server;

constexpr int kThreads = 4;
constexpr int kRounds = 40;
// 4 threads × 40 rounds × 60 steps make 9,600 steps in all.
constexpr int kStepsPerRound = 60;

/// Writes synchronously, now and then on a new connection, and remembers which of its writes were reported as done.
class Writer {
public:
    Writer(IUnknown* pSession, const std::string& url, std::int32_t options)
        : m_url(url), m_options(options), m_socket(pSession)
    {
        // Set before the first connection, so that no status goes unheard.
        m_socket.heard->onStatus = [this](const Status& status) { Note(status.text); };
        Reconnect();
    }

    void Reconnect() { m_socket.Connect(m_url, krmvWrite, m_options); }

    void Write(double number)
    {
        // Has to be set before the call, as the acknowledgement arrives inside it and Note then
        // reads this number.
        m_writing = number;
        EXPECT_FALSE(WaitsOutItsPatience([&] { return !m_socket.SyncWrite(Number(number)); }))
            << m_url << " neither ended nor failed a write";
    }

    std::vector<double> Finish()
    {
        // The socket goes first, as its callbacks add to m_done, which is read here without a
        // lock.
        m_socket.marvane.Reset();
        return m_done;
    }

private:
    void Note(const std::string& text)
    {
        // The text after the prefix identifies a write: the acknowledgement files the number under
        // it, and the end with the same text moves that number to m_done. An end that matches no
        // acknowledgement is ignored. The lookup runs before the prefix is tested, so std::min
        // keeps substr from throwing on a shorter text.
        if (text.starts_with(kWriteAck))
            m_accepted[text.substr(kWriteAck.size())] = m_writing;
        else if (const auto write = m_accepted.find(text.substr(std::min(kWriteEnd.size(), text.size())));
                 text.starts_with(kWriteEnd) && write != m_accepted.end())
            m_done.push_back(write->second);
    }

    const std::string m_url;
    const std::int32_t m_options;

    // "Write ack: " comes inside the call that writes. The rest is guarded by the mutex that callbacks run under.
    double m_writing = 0;
    std::map<std::string, double> m_accepted;
    std::vector<double> m_done;
    // Declared last and so destroyed first, as its callbacks use the members above.
    SessionSocket m_socket;
};

class Stress : public testing::Test {
protected:
    Stress()
    {
        QZSetGXClassCreator(MarvaneHostCreateClass);
        HalvexCreateLocalSession(m_pSession.Out());
        m_pSession->DefineItem(L"plant/feed", kHalvexRead, kHalvexNumeric);
        m_pSession->DefineItem(L"plant/sink", kHalvexReadWrite, kHalvexNumeric);
    }

    std::string ItemUrl(const std::string& item) const { return "mvtp://" + m_address + '/' + item; }

    /// Where a writer of the round's own may write, beside the item that the server checks.
    std::vector<std::string> WritableUrls() const
    {
        return {ItemUrl("sink?writeack=false"),
                "tcpip://" + m_address + ":3015/[flexpacket]",
                "demodata:",
                "test://a",
                "file:" + m_folder.Path("b.flexpacket?append=true"),
                "vrp://plant/sink?sync=true",
                "sentrel://plant/sink"};
    }

    std::vector<Mischief::Target> Targets() const
    {
        // Writes a shortcut file that points to the URL, and gives the address of that file.
        const auto link = [&](const std::string& name, const std::string& url) {
            return "file:" + m_folder.Write(name, "[InternetShortcut]\nURL=" + url);
        };
        const std::string stream = "tcpip://" + m_address + ":3015/[flexpacket]";
        // Mischief may not write to the feeds, since its 1 among the rising numbers could make a
        // reader's values go back.
        return {{ItemUrl("feed"), false},
                {ItemUrl("sink")},
                {ItemUrl("sink?writeack=false")},
                {stream},
                {"demodata:"},
                {"test://a"},
                {"file:" + m_folder.Path("a.flexpacket?append=true")},
                {link("item.mvl", ItemUrl("sink")), false},
                {link("stream.mvl", stream), false},
                {"halvex://plant/feed", false},
                {"vrp://plant/sink?sync=true"},
                {"sentrel://plant/sink"},
                {"terravo://plant/missing"},
                {"http://nowhere"}};
    }

    /// Gives both feeds their next, higher, value.
    void Feed()
    {
        // Held over both calls of Publish. Otherwise a thread with a higher number could publish
        // first, and readers would see the order broken.
        const std::lock_guard lock(m_feedMutex);
        ++m_lastFed;
        m_server.Publish("feed", mvtpserver::Value::Double(m_lastFed));
        m_pSession->Publish(L"plant/feed", {.pValue = Number(m_lastFed).Get()});
    }

    void Step(Mischief& mischief, Writer& writer, Writer& anywhere)
    {
        mischief.Act();
        // Out of 400, 80 feed, 70 write, 5 reconnect, 5 write elsewhere, 20 send a keep-alive, 2
        // drop the links and 1 ends the application's use of the library. The other 217 leave the
        // step to the mischief. Over 9,600 steps that makes about 24 calls of QZMVTerminateApp.
        const std::size_t luck = RandomBelow(400);
        if (luck < 80)
            Feed();
        else if (luck < 150)
            writer.Write(++m_lastWritten);
        else if (luck < 155)
            writer.Reconnect();
        else if (luck < 160)
            anywhere.Write(0);
        else if (luck < 180) // Something for the "tcpip" sockets to read.
            m_server.Send(mvtpserver::Encode(mvtpserver::kKeepAlive));
        else if (luck < 182)
            m_server.DropLinks(luck % 2 ? Server::Ending::Close : Server::Ending::Reset);
        else if (luck < 183)
            QZMVTerminateApp();
    }

    void Round(Mischief& mischief)
    {
        const std::int32_t options = RandomBelow(2) == 0 ? krmvConnectSync : 0;
        const std::string feed = RandomBelow(3) == 0 ? "halvex://plant/feed" : ItemUrl("feed");
        const SessionSocket reader(m_pSession.Get(), feed, kReading, options);
        Writer writer(m_pSession.Get(), ItemUrl("sink"), options);
        const std::vector<std::string> elsewhere = WritableUrls();
        Writer anywhere(m_pSession.Get(), elsewhere[RandomBelow(elsewhere.size())], options);
        for (int step = 0; step < kStepsPerRound; ++step)
            Step(mischief, writer, anywhere);

        const std::vector<double> read = reader.heard->Numbers();
        // Equal neighbours pass, so a value that comes again after a new connection is no error,
        // but a lower one is.
        EXPECT_TRUE(std::ranges::is_sorted(read)) << feed << " gave " << testing::PrintToString(read);
        m_valuesRead += read.size();

        const std::vector<double> done = writer.Finish();
        m_writesDone += done.size();
        const std::lock_guard lock(m_receivedMutex);
        // Checks one direction only: a number that arrived without being reported as done is
        // allowed, as its link may have dropped in between.
        for (const double number : done)
            EXPECT_TRUE(m_received.contains(number)) << number << " never reached the server";
    }

    bool Receive(const mvtpserver::Request& request)
    {
        const std::lock_guard lock(m_receivedMutex);
        // The size is checked first, as LoadLE reads a whole double. Numbers from the mischief may
        // get in too, but a 1 cannot be taken for a writer's, which start at 2.
        if (request.command == mvtpserver::kSetValueAcknowledged && request.value.data.size() == sizeof(double))
            m_received.insert(qz::LoadLE<double>(request.value.data.data()));
        return true;
    }

    const std::string m_address = OwnLoopbackAddress();
    const TempFolder m_folder;
    CQZComPtr<IHalvexLocalSession> m_pSession;

    std::mutex m_feedMutex;
    double m_lastFed = 0; // Guarded by m_feedMutex.

    std::mutex m_receivedMutex;
    std::set<double> m_received; // Guarded by m_receivedMutex.

    std::atomic<int> m_lastWritten = 1; ///< The mischief writes 1.
    std::atomic<std::size_t> m_valuesRead = 0;
    std::atomic<std::size_t> m_writesDone = 0;

    // Declared last, so that the filter, which uses m_receivedMutex and m_received, stops before
    // they are destroyed.
    Server m_server{{.address = m_address, .filter = [this](int, const auto& request) { return Receive(request); }}};
};

TEST_F(Stress, NothingHangsLeaksIsLostOrOvertaken)
{
    const auto pMischief = QZMakeObject<Mischief>(Targets(), m_pSession.Get());
    {
        // The threads join at the end of this block, so Finish runs when none of them can act any
        // more.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round)
                    Round(*pMischief);
            });
        }
    }
    EXPECT_TRUE(pMischief->Finish());
    // The checks in Round would also pass if nothing had been read or written, so the totals must
    // show that something was.
    EXPECT_GT(m_valuesRead, 0u);
    EXPECT_GT(m_writesDone, 0u);
}

} // namespace
