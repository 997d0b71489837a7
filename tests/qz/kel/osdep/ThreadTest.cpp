#include "qz/kel/osdep/Thread.h"

#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/Event.h"

#include <csignal>
#include <functional>
#include <string>

#include <gmock/gmock.h>

namespace qz::kel::osdep {
namespace {

class TestThread : public Thread {
public:
    explicit TestThread(std::function<void(Thread&)> body) : m_body(std::move(body)) {}

private:
    int proc() override
    {
        m_body(*this);
        return 0;
    }

    std::function<void(Thread&)> m_body;
};

std::string OwnName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Thread, RunsItsBodyUnderItsNameWithSignalsBlocked)
{
    std::string seen;
    TestThread thread([&](Thread& self) {
        EXPECT_TRUE(self.isCurrentThread());
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        EXPECT_TRUE(sigismember(&blocked, SIGTERM));
        seen = OwnName();
    });
    const std::pair<const char*, std::string> names[] = {
        {"Marvane Thread", "Marvane Thread"},
        {"0123456789abcde", "0123456789abcde"},
        {"0123456789abcdef", "012345...abcdef"},
        {nullptr, OwnName()},
    };
    for (const auto& [given, expected] : names) {
        thread.start(given, 0);
        EXPECT_FALSE(thread.isCurrentThread());
        thread.waitForThreadToTerminate();
        EXPECT_EQ(seen, expected);
    }
}

TEST(Thread, JoiningWithNothingToJoinOrFromInsideReturnsAtOnce)
{
    Event started(true, false);
    TestThread thread([&](Thread& self) {
        started.set();
        for (int i = 0; i < 1000; ++i) {
            self.cleanup();
            self.yield();
        }
    });
    thread.cleanup();
    thread.start(0);
    started.wait();
    thread.cleanup();
    thread.cleanup();
}

TEST(Thread, CanBeStartedAfterTheSystemRefusedAStackSize)
{
    bool ran = false;
    TestThread thread([&](Thread&) { ran = true; });
    EXPECT_THAT([&] { thread.start("refused", 1); },
                testing::Throws<PosixError>(testing::Property(&PosixError::whatcode, EINVAL)));
    thread.start(4 << 20);
    thread.cleanup();
    EXPECT_TRUE(ran);
}

TEST(Thread, PrioritiesStayOnTheirScalesAndOutOfRealTime)
{
    Event done(true, false);
    TestThread thread([&](Thread&) { done.wait(); });
    EXPECT_THROW(thread.setPriority(0), PosixError);
    thread.start(0);
    for (const int relative : {-5, 5})
        EXPECT_THROW(thread.setPriority(relative), exception::InvalidArgument);
    for (const int index : {-1, 9})
        EXPECT_THROW(thread.setPriorityMapped(index), exception::InvalidArgument);
    EXPECT_THROW(thread.setPriorityNative(MakeNativePriority(SCHED_FIFO, 1000)), PosixError);

    thread.setPriorityNative(0);
    thread.setPriority(4);
    EXPECT_EQ(thread.getPriorityNative(), MakeNativePriority(SCHED_OTHER, 0));
    EXPECT_EQ(thread.getPriorityMapped(), 0);
    done.set();
    thread.cleanup();
}

TEST(Thread, ThePriorityMapSpreadsOverThePolicysRange)
{
    EXPECT_EQ(MakeThreadPriorityMap(0, 15, 31, 47), (ThreadPriorityMap{15, 15, 23, 30, 31, 32, 39, 47, 47}));
    EXPECT_EQ(MakeThreadPriorityMap(0, 1, 2, 3), (ThreadPriorityMap{1, 1, 1, 1, 2, 3, 3, 3, 3}));
    EXPECT_EQ(MakeThreadPriorityMap(2, 1, 0, 99)[4], 0x20000 + 50);
}

} // namespace
} // namespace qz::kel::osdep
