#include "qz/kel/RefCountedCriticalSectionPolicy.h"
#include "qz/kel/RefCountedThreadSafePolicy.h"
#include "qz/kel/SmartPtr.h"
#include "qz/kel/osdep/AtomicInt.h"
#include "qz/kel/osdep/CriticalSection.h"
#include "qz/kel/osdep/Event.h"
#include "qz/kel/osdep/WaitForMultipleEvents.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qz::kel::osdep {
namespace {

template <class Call>
auto OnAnotherThread(Call call)
{
    return std::async(std::launch::async, call);
}

TEST(CriticalSection, IsFreeOnlyAfterItsOwnerHasLeftAsOftenAsItEntered)
{
    const CriticalSection section;
    const auto isFreeForOthers = [&] {
        EXPECT_FALSE(section.inOwningThread());
        const bool entered = section.tryEnter();
        section.leave();
        return entered;
    };
    section.enter();
    section.enter();
    ASSERT_TRUE(section.tryEnter());
    for (int depth = 3; depth > 0; --depth) {
        EXPECT_FALSE(OnAnotherThread(isFreeForOthers).get());
        EXPECT_TRUE(section.inOwningThread());
        section.leave();
    }
    EXPECT_FALSE(section.inOwningThread());
    EXPECT_TRUE(OnAnotherThread(isFreeForOthers).get());
}

TEST(AtomicInt, AnswersWithTheNewValueOrTheOneItFound)
{
    AtomicInt value(5);
    EXPECT_EQ(value.increment(), 6);
    EXPECT_EQ(value.decrement(), 5);
    EXPECT_EQ(value.replaceAndReturn(9), 5);
    EXPECT_EQ(value.compareExchange(9, -1), 9);
    EXPECT_EQ(value.compareExchange(9, 2), -1);
    EXPECT_TRUE(value == -1 && value >= -1 && !(value > 0));
}

TEST(Event, AnAutoResetEventIsTakenOnce)
{
    Event event(false, true);
    event.set();
    EXPECT_TRUE(event.checkOnly());
    EXPECT_TRUE(event.check());
    EXPECT_FALSE(event.check());
    for (const std::uint32_t ms : {0U, 1U, kWaitForever}) {
        event.set();
        EXPECT_TRUE(event.wait(ms));
        EXPECT_FALSE(event.wait(1));
    }
}

TEST(Event, AManualResetEventLetsEveryWaiterThroughUntilItIsReset)
{
    Event event(true, false);
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] { event.wait(); });
    event.set();
    waiters.clear();
    event.resetIfAuto();
    EXPECT_TRUE(event.check() && event.wait(0) && event.wait(1));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, MayBeDestroyedAsSoonAsItsWaitEnds)
{
    for (int round = 0; round < 200; ++round) {
        auto event = std::make_unique<Event>(false, false);
        const std::jthread setter(&Event::set, event.get());
        event->wait();
        event.reset();
    }
}

TEST(WaitForMultipleEvents, TakesOnlyTheFirstThatIsSet)
{
    Event a(false, false), b(false, true), c(false, true);
    Event* events[] = {&a, &b, &c};
    EXPECT_EQ(WaitForMultipleEvents(3, events, false, 0, 50), 1U);
    EXPECT_EQ(WaitForMultipleEvents(3, events, false, 0, 50), 2U);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleEvents(3, events, false, 5, 0), kWaitTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
}

TEST(WaitForMultipleEvents, WaitingForAllTakesAllOrNothing)
{
    Event a(false, true), b(false, false), manual(true, true);
    Event* events[] = {&a, &b, &manual};
    EXPECT_EQ(WaitForMultipleEvents(0, events, true, kWaitForever, 1), 0U);
    EXPECT_EQ(WaitForMultipleEvents(3, events, true, 2, 1), kWaitTimedOut);
    EXPECT_TRUE(a.checkOnly());

    const std::jthread setter(&Event::set, &b);
    EXPECT_EQ(WaitForMultipleEvents(3, events, true, kWaitForever, 1), 0U);
    EXPECT_FALSE(a.checkOnly() || b.checkOnly());
    EXPECT_TRUE(manual.checkOnly());
}

// With neither a time-out nor a next poll to rescue it, one lost wake-up would hang this test.
TEST(WaitForMultipleEvents, WakesWithoutWaitingForTheNextPoll)
{
    constexpr int kRounds = 2000;
    Event never(true, false), ping(false, false), pong(false, false);
    const auto await = [&](Event& event) {
        Event* events[] = {&never, &event};
        EXPECT_EQ(WaitForMultipleEvents(2, events, false, kWaitForever, kWaitForever), 1U);
    };
    const std::jthread echo([&] {
        for (int round = 0; round < kRounds; ++round) {
            await(ping);
            pong.set();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        ping.set();
        await(pong);
    }
}

TEST(SmartPtr, AnObjectGoesWithItsLastReferenceOnWhicheverThread)
{
    struct Node : RefCountedThreadSafePolicy {
        std::shared_ptr<int> token;
        SmartPtr<Node> next;
    };
    const auto token = std::make_shared<int>();
    SmartPtr<Node> head = new Node;
    head->next = new Node;
    head->token = head->next->token = token;

    head = head->next;
    EXPECT_EQ(token.use_count(), 2);
    std::jthread other([copy = head]() mutable { copy = nullptr; });
    head = nullptr;
    other.join();
    EXPECT_EQ(token.use_count(), 1);
}

TEST(SmartPtr, AnObjectCountedUnderALockIsDeletedInsideIt)
{
    static const CriticalSection lock;
    static int deletedInside = 0;
    struct Node : RefCountedCriticalSectionPolicy {
        explicit Node(Node* child) : RefCountedCriticalSectionPolicy(&lock), next(child) {}
        ~Node() override { deletedInside += lock.inOwningThread(); }
        SmartPtr<Node> next;
    };
    SmartPtr<Node> head = new Node(new Node(nullptr));
    head = nullptr;
    EXPECT_EQ(deletedInside, 2);
    EXPECT_FALSE(lock.inOwningThread());
}

} // namespace
} // namespace qz::kel::osdep
