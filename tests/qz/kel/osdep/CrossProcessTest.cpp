/*
 * Tests the named mutexes and events that processes share through files under a common root
 * folder, with the events kept in System V semaphore sets. Child processes run a body that stops
 * at each pause, and the parent resumes, releases or kills them to force a given order of steps.
 * The mutex tests look at locks on files under mutex. The event tests look at namedEvent, where an
 * event file names a set and a semaphore in it, and a state file such as sem_1 records which
 * semaphores of that set are taken.
 */
#include "common/Bytes.h"
#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"
#include "qz/kel/osdep/CreateSharedUnixFile.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/Mutex.h"
#include "qz/kel/osdep/NamedEvent.h"
#include "qz/kel/osdep/NamedEventFile.h"
#include "qz/kel/osdep/NamedObjectsFixture.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <clocale>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

namespace qz::kel::osdep {
namespace {

using support::ChildProcess;

using SharedFiles = SharedRoot;

TEST_F(SharedFiles, AreOpenToEveryoneWhateverTheUmask)
{
    // This umask would strip the rights of group and others from whatever is created, so the
    // expected modes can come only from setting them explicitly.
    umask(077);
    const NarrowString path = BuildSharedUnixFilePath(L"kind", L"name");
    EXPECT_EQ(path.c_str(), Path("kind/name"));
    // The file exists beforehand with narrow rights and some content, so opening it must widen the
    // mode without truncating it.
    m_folder.Write("root/kind/name", "kept");
    const FileDescriptor file(CreateSharedUnixFile(path));

    // The folder that holds the root is not part of the shared tree and keeps its private mode.
    EXPECT_EQ(ModeOf(m_folder.Path()), 0700);
    EXPECT_EQ(ModeOf(Path("")), 0777);
    EXPECT_EQ(ModeOf(Path("kind")), 0777);
    EXPECT_EQ(ModeOf(Path("kind/name")), 0666);
    EXPECT_EQ(m_folder.Read("root/kind/name"), "kept");
    EXPECT_EQ(fcntl(file.get(), F_GETFD), FD_CLOEXEC);
}

TEST_F(SharedFiles, HaveOnlyPlainNames)
{
    // The last name is given with its length of 3, because a plain literal would end at the
    // embedded null and arrive as the valid name a.
    for (const WideString& name : std::initializer_list<WideString>{L"", L".", L"..", L"../x", L"/x", {L"a\0b", 3}}) {
        EXPECT_THROW(Mutex{name}, exception::InvalidArgument);
        EXPECT_THROW(NamedEvent(name, true, true), exception::InvalidArgument);
    }
    // Names of this form belong to the state files, which lie in the same folder as the event
    // files. They are refused in either case of letters, but sem_1a does not end in a number and
    // is allowed.
    EXPECT_THROW(NamedEvent(L"sem_1", true, true), exception::InvalidArgument);
    EXPECT_THROW(NamedEvent(L"SEM_22", true, true), exception::InvalidArgument);
    EXPECT_NO_THROW(NamedEvent(L"sem_1a", true, true));
}

TEST_F(SharedFiles, PlantedLinksAndSpecialFilesAreRefusedAndTheirTargetsLeftAlone)
{
    umask(077);
    fs::create_directories(m_folder.Path("private"));
    const std::string secret = m_folder.Write("private/secret", "secret");
    // Called just to create the mutex folder, so that the links below can be placed in it.
    BuildSharedUnixFilePath(L"mutex", L"any");

    fs::create_symlink(secret, Path("mutex/soft"));
    fs::create_hard_link(secret, Path("mutex/hard"));
    ASSERT_EQ(mkfifo(Path("mutex/pipe").c_str(), 0600), 0);
    for (const wchar_t* name : {L"soft", L"hard", L"pipe"})
        EXPECT_THROW(Mutex{name}, PosixError);

    fs::create_directory_symlink(m_folder.Path("private"), Path("planted"));
    // A link is refused as the last folder and also further up the path. Opening a file directly
    // must refuse it as well, since the folder may have been replaced after the path was built.
    EXPECT_THAT([] { BuildSharedUnixFilePath(L"planted", L"secret"); }, ThrowsErrno(ENOTDIR));
    EXPECT_THAT([] { BuildSharedUnixFilePath(L"planted/below", L"x"); }, ThrowsErrno(ENOTDIR));
    EXPECT_THAT([&] { CreateSharedUnixFile(Path("planted/secret").c_str()); }, ThrowsErrno(ENOTDIR));
    // Here the name in the place of a folder is a file, which gives a different exception from a
    // link.
    EXPECT_THROW(BuildSharedUnixFilePath(L"mutex/hard", L"x"), exception::ObjectAlreadyExists);

    // Had a link been followed, the widening of rights would show here as 0777 or 0666.
    EXPECT_EQ(ModeOf(m_folder.Path("private")), 0700);
    EXPECT_EQ(ModeOf(secret), 0600);
}

TEST_F(SharedFiles, TheRootMayBeALinkThatNobodyElseCanChange)
{
    fs::create_directory(m_folder.Path("elsewhere"));
    // A link is accepted for the root itself, unlike for the folders below it, and the mutex file
    // then appears in the folder it points to.
    fs::create_directory_symlink("elsewhere", m_folder.Path("root"));
    const Mutex mutex(L"A");
    EXPECT_TRUE(fs::exists(m_folder.Path("elsewhere/mutex/A")));
}

TEST_F(SharedFiles, ProcessesInEveryLocaleMeetUnderARootOfAnyBytes)
{
    // The name holds the two UTF-8 bytes of U+00FC, which a process without a UTF-8 locale could
    // fail to convert or could change.
    const std::string root = m_folder.Path("geteilt_\xC3\xBC");
    setenv("QZKELTMPSHAREDFILEDIR", root.c_str(), 1);
    // Builds the body of either child. The holder takes the mutex and stops, then sets the event
    // and lets go; the other finds the mutex taken at its first step and the event set at its
    // second.
    const auto meet = [](bool holds) {
        return [holds](const auto& pause) {
            const Mutex mutex(L"M");
            const NamedEvent event(L"E", true, false);
            if (holds) {
                const std::lock_guard guard(mutex);
                pause();
                event.set();
            } else {
                EXPECT_FALSE(mutex.tryLock());
                pause();
                EXPECT_TRUE(event.checkOnly());
            }
            pause();
        };
    };
    const ChildProcess inUtf8([&](const auto& pause) {
        ASSERT_TRUE(std::setlocale(LC_ALL, "C.UTF-8"));
        meet(true)(pause);
    });
    const ChildProcess withoutLocale(meet(false));
    // The children take turns, so that each check in the second one follows the matching step of
    // the holder.
    inUtf8.Resume();
    withoutLocale.Resume();
    inUtf8.Resume();
    withoutLocale.Resume();

    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(m_folder.Path()))
        made.push_back(entry.path().filename());
    // A second entry here would mean that one of the processes had turned the root into other
    // bytes and made a folder of its own.
    EXPECT_THAT(made, testing::ElementsAre("geteilt_\xC3\xBC"));
    EXPECT_TRUE(fs::exists(root + "/mutex/M"));
}

TEST_F(NamedMutex, IsTakenOnTheFileThatItsPathNamesAfterARemovalOrAReplacement)
{
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"its folder removed", [&] { fs::remove_all(Path("")); }},
        {"its file removed", [&] { fs::remove(Path("mutex/A")); }},
        {"its file replaced", [&] { fs::rename(m_folder.Write("new", ""), Path("mutex/A")); }},
    };
    for (const auto& [change, after] : changes) {
        // Opened before the change, so this object starts out with a file that its path no longer
        // names.
        const Mutex mutex(L"A");
        after();
        // A newcomer opens a file of its own at the path, which the old one must now exclude.
        const ChildProcess newcomer([](const auto& pause) {
            const Mutex mutex(L"A");
            const std::lock_guard guard(mutex);
            pause();
        });
        newcomer.Resume();
        // Failing here shows that the old object looks at the newcomer's file. A lock on the file
        // it first opened would succeed, and both would hold the mutex.
        EXPECT_FALSE(mutex.tryLock()) << change;
        newcomer.Resume();
        ASSERT_TRUE(mutex.tryLock()) << change;
        EXPECT_TRUE(IsFileLocked("A")) << change;
        mutex.unlock();
        // The next round needs an empty folder, or it would start with the files of this one.
        for (const auto& entry : fs::directory_iterator(m_folder.Path()))
            fs::remove_all(entry);
    }
}

TEST_F(NamedMutex, ExcludesOtherProcessesUntilTheLastUnlockOrTheHoldersDeath)
{
    // Locks twice and unlocks once before the first stop, so the mutex is still held there. The
    // second stop comes after the last unlock, and the third with the mutex held again, which is
    // how the child is killed.
    ChildProcess other([](const auto& pause) {
        const Mutex mutex(L"A");
        mutex.lock();
        mutex.lock();
        mutex.unlock();
        pause();
        mutex.unlock();
        pause();
        mutex.lock();
        pause();
    });
    const Mutex mutex(L"A");
    other.Resume();
    EXPECT_FALSE(mutex.tryLock());
    other.Resume();
    ASSERT_TRUE(mutex.tryLock());
    mutex.unlock();

    other.Resume();
    EXPECT_FALSE(mutex.tryLock());
    // The waiter may already be blocked in lock when the holder dies. If the death did not free
    // the mutex, get would never return.
    auto waiter = std::async(std::launch::async, [&] { const std::lock_guard guard(mutex); });
    other.Kill();
    waiter.get();
}

TEST_F(NamedMutex, ExcludesOtherThreads)
{
    const Mutex mutex(L"A");
    // The unlock also runs when tryLock has failed. The check of the file after it therefore shows
    // too that a thread cannot release a lock that another one holds.
    const auto isFreeForOthers = [&] {
        const bool taken = mutex.tryLock();
        mutex.unlock();
        return taken;
    };
    mutex.lock();
    // The check needs a thread of its own, because the thread that holds the mutex may take it
    // again.
    EXPECT_FALSE(std::async(std::launch::async, isFreeForOthers).get());
    EXPECT_TRUE(IsFileLocked("A"));
    mutex.unlock();
    EXPECT_TRUE(std::async(std::launch::async, isFreeForOthers).get());
}

TEST_F(NamedMutex, NestsThroughAnyObjectOfTheNameAndLeavesNoLockBehind)
{
    // In the second round the two names differ in case, and the lock is looked for on the file of
    // the name that holds it last.
    for (const std::string name : {"A", "a"}) {
        std::optional<Mutex> first(L"A");
        const Mutex second(name.c_str());
        first->lock();
        second.lock();
        first->unlock();
        // Neither the unlock nor the destruction of the first object may drop the lock that the
        // second one still holds.
        first.reset();
        EXPECT_TRUE(IsFileLocked(name));
        second.unlock();
        EXPECT_FALSE(IsFileLocked(name) || IsFileLocked("A"));
    }
}

TEST_F(NamedMutex, StaysLockedWhenAForkedChildDestroysItsCopy)
{
    std::optional<Mutex> mutex(L"A");
    // The child has its copy from before the lock is taken and destroys it while the parent holds
    // the lock, which must not release it.
    const ChildProcess child([&](const auto&) { mutex.reset(); });
    const std::lock_guard guard(*mutex);
    child.Resume();
    EXPECT_TRUE(IsFileLocked("A"));
}

TEST_F(NamedEvents, WriteTheFilesThatOtherProcessesRead)
{
    const NamedEvent event(L"E", true, false);
    // The event starts out not set, and its semaphore then has the value 1.
    EXPECT_EQ(semctl(Watch("sem_1"), 0, GETVAL), 1);
    EXPECT_EQ(Read("E"), std::string("\0\1\0\0\0\0\0\0\0", 9));

    const std::string state = Read("sem_1");
    ASSERT_EQ(state.size(), 1298U);
    EXPECT_EQ(state.substr(0, 20), std::string("\x31\x5E\xE3\x15\0\1\x80\0\0\0\x7F\0\0\0\1\0\0\0\1\1", 20));
    // Records follow each other at ten bytes. The first, whose key is at 20, belongs to the event.
    // The next is free and holds 2, the number of the free record after it, and the last of the
    // 128, at 20 + 127 * 10 = 1290, ends that chain with -1.
    EXPECT_EQ(LoadLE<std::int64_t>(&state[20]), KeyOf("E"));
    EXPECT_EQ(LoadLE<std::int64_t>(&state[30]), 2);
    EXPECT_EQ(LoadLE<std::int64_t>(&state[1290]), -1);
}

TEST_F(NamedEvents, ACleanupRemovesOnlyTheFilesThatItOpened)
{
    std::optional<NamedEvent> event(std::in_place, L"E", false, false);
    const int set = Watch("sem_1");
    // Another program has put files of its own at the paths.
    for (const std::string name : {"E", "sem_1"}) {
        // Moves the real files away and puts others at their paths, so a cleanup that went by name
        // alone would delete the wrong ones.
        fs::rename(Path("namedEvent/" + name), m_folder.Path(name));
        m_folder.Write("root/namedEvent/" + name, "theirs");
    }
    event.reset();
    // The semaphore set itself must still be removed from the system, so asking for its value
    // fails.
    EXPECT_EQ(semctl(set, 0, GETVAL), -1);
    for (const std::string name : {"E", "sem_1"}) {
        EXPECT_EQ(Read(name), "theirs") << name;
        fs::remove(Path("namedEvent/" + name));
    }
}

TEST_F(NamedEvents, AnAutoResetEventLetsOneProcessThroughForEachSet)
{
    constexpr int kRounds = 100;
    const ChildProcess other([](const auto& pause) {
        const NamedEvent ping(L"ping", false, false), pong(L"pong", false, true);
        // checkOnly leaves the event set and check uses it up. The parent created ping as set and
        // set it once more, yet one check passes and the next fails: repeated sets do not add up.
        EXPECT_TRUE(ping.checkOnly() && ping.check());
        EXPECT_FALSE(ping.check() || pong.wait(1));
        pause();
        for (int round = 0; round < kRounds; ++round) {
            ping.wait();
            pong.set();
        }
    });
    const NamedEvent ping(L"ping", false, true), pong(L"pong", false, false);
    Watch("sem_1");
    ping.set();
    other.Resume();
    // The child has used up the one signal, which shows that both processes work on the same
    // semaphore.
    EXPECT_FALSE(ping.wait(0));

    other.Release();
    for (int round = 0; round < kRounds; ++round) {
        ping.set();
        // The first wait has a limit, so a child that never answers makes the test fail instead of
        // hang. The later rounds use the wait without one.
        EXPECT_TRUE(pong.wait(round == 0 ? 60'000 : kWaitForever));
    }
}

TEST_F(NamedEvents, AManualResetEventStaysSetAndOutlivesItsCreator)
{
    const ChildProcess creator([](const auto& pause) {
        const NamedEvent event(L"E", true, true);
        EXPECT_TRUE(event.check());
        pause();
    });
    creator.Resume();
    Watch("sem_1");
    // Removes the pauses between retries, as the next line is expected to fail after going through
    // them.
    PauseNever();
    // Asking for the other kind of reset gives ENOLCK while just the other process has the event
    // open, and EINVAL once this process has it too. In the second case the name matches although
    // its letter differs in case.
    EXPECT_THAT([] { NamedEvent(L"E", false, false); }, ThrowsErrno(ENOLCK));
    NamedEvent event(L"E", true, false);
    EXPECT_THAT([] { NamedEvent(L"e", false, false); }, ThrowsErrno(EINVAL));
    creator.Resume();

    NamedEvent once(L"once", false, true);
    NamedEvent* events[] = {&once, &event};
    // Waiting for both uses up the auto-reset event but not the manual one, so the wait for either
    // that follows returns index 1.
    EXPECT_EQ(WaitForMultipleEvents(2, events, true, 0, 1), 0U);
    EXPECT_EQ(WaitForMultipleEvents(2, events, false, 0, 1), 1U);
    // The temporary object resets the event for its other users too, and closing it does not end
    // the event.
    NamedEvent(L"e", true, true).reset();
    EXPECT_EQ(WaitForMultipleEvents(2, events, false, 2, 1), kWaitTimedOut);
}

TEST_F(NamedEvents, UnderAnotherRootAreOthersWithAStateFileMutexThere)
{
    const NamedEvent first(L"E", false, false);
    Watch("sem_1");
    const support::TempFolder elsewhere;
    // The root is read again for the second event, while the first one keeps the files it already
    // has.
    setenv("QZKELTMPSHAREDFILEDIR", elsewhere.Path().c_str(), 1);
    const NamedEvent second(L"E", false, false);
    EXPECT_TRUE(fs::exists(elsewhere.Path("namedEvent/E")));
    EXPECT_TRUE(fs::exists(elsewhere.Path("mutex/qz_kel_osdep_NamedEvent_StateFileMutex")));
    second.set();
    // The names are equal, but setting one event must not reach the other under a different root.
    EXPECT_FALSE(first.check());
    EXPECT_TRUE(second.check());
}

TEST_F(NamedEvents, WhatAKilledProcessLeftIsRevived)
{
    const auto holdSetEvent = [](const auto& pause) {
        const NamedEvent event(L"E", true, true);
        pause();
    };
    // Both children exist now, but neither opens the event before it is resumed.
    ChildProcess first(holdSetEvent), second(holdSetEvent);

    first.Resume();
    const int orphan = Watch("sem_1");
    first.Kill();
    const NamedEvent keeper(L"keeper", true, false);
    // The same set number in the system means that the keeper took over the set the killed child
    // left, instead of making a new one.
    EXPECT_EQ(Watch("sem_1"), orphan);

    // The event file still names the semaphore that is now the keeper's.
    second.Resume();
    // The second child creates its event as set. Had it believed the old event file, it would have
    // set the keeper's semaphore.
    EXPECT_FALSE(keeper.check());
    second.Kill();

    const NamedEvent revived(L"E", true, false);
    // An event whose last user is dead begins anew with the state asked for, and not with the one
    // it had.
    EXPECT_FALSE(revived.check());
    // 128 semaphores less those of keeper and revived; the one of the killed child counts as free
    // again.
    EXPECT_EQ(Number("sem_1", kFreeCount), 126U);
}

TEST_F(NamedEvents, AFullSetSpillsIntoTheNextAndAFreedSemaphoreIsUsedFirst)
{
    std::deque<std::optional<NamedEvent>> events;
    // These are 129 events for sets of 128, so the last one needs the second set. It is the only
    // one created as set, which makes a mix-up with event 0 visible.
    for (int i = 0; i <= 128; ++i)
        events.emplace_back(std::in_place, std::to_wstring(i).c_str(), false, i == 128);
    Watch("sem_1");
    Watch("sem_2");
    EXPECT_EQ(Number("128", kSetNumber), 2U);
    EXPECT_FALSE(events[0]->check());

    // The semaphore freed last is used first: 40 and then 7 are freed, so a gets 7 and b gets 40.
    // After that the set is full again and its chain of free records is empty.
    events[40].reset();
    events[7].reset();
    const NamedEvent a(L"a", false, false), b(L"b", false, false);
    EXPECT_EQ(Number("a", kIndex), 7U);
    EXPECT_EQ(Number("b", kIndex), 40U);
    EXPECT_EQ(Number("sem_1", kFirstFree), 0xFFFFFFFF);
}

TEST_F(NamedEvents, ADamagedSetIsPassedOver)
{
    const NamedEvent keeper(L"keeper", false, false);
    Watch("sem_1");
    // Counts above 128 and indexes above 127 are out of range. A first free record of 0 is in
    // range but belongs to the keeper. The last case breaks a link inside the chain, one record of
    // ten bytes further on, so checking the header alone is not enough.
    const std::pair<int, std::uint32_t> damages[] = {
        {0, 0}, {kRecordCount, 129}, {kFreeCount, 129}, {kFirstFree, 128}, {kFirstFree, 0}, {kFirstLink + 10, 128},
    };
    for (const auto& [offset, value] : damages) {
        const std::uint32_t sound = Number("sem_1", offset);
        Patch("sem_1", offset, value);
        const NamedEvent event(L"E", false, true);
        Watch("sem_2");
        EXPECT_EQ(Number("E", kSetNumber), 2U) << offset;
        // Put back so that the next case has one damage to find, and so that the keeper meets a
        // sound file when it is closed.
        Patch("sem_1", offset, sound);
    }
}

TEST_F(NamedEvents, ADamagedEventFileIsNotBelieved)
{
    const ChildProcess holder([](const auto& pause) {
        // The neighbour takes the next semaphore, so the damaged index 1 below leads to one that
        // exists and is in use, but for another name.
        const NamedEvent event(L"E", true, true), neighbour(L"F", true, true);
        pause();
    });
    holder.Resume();
    Watch("sem_1");
    PauseNever();
    const std::pair<int, std::uint32_t> damages[] = {
        {kSetNumber, 0}, {kSetNumber, 2}, {kSetNumber, 0xFFFFFFFF}, {kIndex, 1}, {kIndex, 0x10000},
    };
    for (const auto& [offset, value] : damages) {
        const std::uint32_t sound = Number("E", offset);
        Patch("E", offset, value);
        // Opening must fail here, because the event is in use and a guess at its semaphore could
        // give this process the signals of another event.
        EXPECT_THAT([] { NamedEvent(L"E", true, true); }, ThrowsErrno(ENOLCK)) << offset << ' ' << value;
        Patch("E", offset, sound);
    }
}

TEST_F(NamedEvents, AForkedChildIsAUserOfItsOwn)
{
    constexpr int kEvents = 60;
    const auto openMany = [](const std::wstring& prefix) {
        std::deque<NamedEvent> events;
        for (int i = 0; i < kEvents; ++i)
            events.emplace_back((prefix + std::to_wstring(i)).c_str(), false, false);
        return events;
    };
    // Opened before the fork, so the child starts with a copy of what this process already knows
    // about its events.
    const NamedEvent inherited(L"inherited", true, true);
    const ChildProcess child([&](const auto& pause) {
        const auto events = openMany(L"c");
        pause();
        for (const NamedEvent& event : events)
            EXPECT_FALSE(event.checkOnly());
    });
    // Runs while the child opens its own events, so that both reach for free semaphores at the
    // same time.
    auto mine = std::async(std::launch::async, openMany, L"p");
    child.Resume();
    const auto events = mine.get();
    Watch("sem_1");

    // Pairs of set and index: if two events had been given the same semaphore, the set would hold
    // fewer than 120.
    std::set<std::pair<std::uint32_t, std::uint32_t>> semaphores;
    for (const char* prefix : {"c", "p"}) {
        for (int i = 0; i < kEvents; ++i) {
            const std::string name = prefix + std::to_string(i);
            semaphores.emplace(Number(name, kSetNumber), Number(name, kIndex));
        }
    }
    EXPECT_EQ(semaphores.size(), 2U * kEvents);
    // The child stopped before its checks, so a semaphore shared with one of these events would be
    // seen there as set.
    for (const NamedEvent& event : events)
        event.set();
}

TEST_F(NamedEvents, AKilledChildBreaksNoOther)
{
    // Opened and closed at once, so the children are forked from a process that has already used
    // events.
    NamedEvent(L"earlier", false, false);
    constexpr int kRounds = 200;
    const auto useEvents = [](int rounds, const std::function<void()>& halfway) {
        for (int round = 0; round < rounds; ++round) {
            // Both events are opened and closed again in each round, which keeps the state file
            // changing all the time.
            const NamedEvent a(L"a", true, false), b(L"b", false, false);
            b.set();
            if (round == 10)
                halfway();
        }
    };
    std::deque<ChildProcess> victims, survivors;
    for (int i = 0; i < 2; ++i) {
        // A victim gets 20000 rounds against 200 for a survivor, so that it is still at work when
        // it is killed.
        victims.emplace_back([&](const auto& pause) { useEvents(100 * kRounds, pause); });
        survivors.emplace_back([&](const auto&) { useEvents(kRounds, [] {}); });
    }
    for (ChildProcess& victim : victims) {
        // Leads the victim to its stop in round 10, with both events open, and then lets it run on
        // without further stops.
        victim.Resume();
        victim.Release();
    }
    for (ChildProcess& survivor : survivors)
        survivor.Release();
    for (ChildProcess& victim : victims)
        victim.Kill();
    survivors.clear();

    // What the victims left is taken over and then cleared away.
    useEvents(1, [] {});
}

TEST_F(NamedEvents, AHolderWithoutARecordIsGivenAMomentToGo)
{
    // A process that has died keeps its lock on an event file for a moment, after its state file may have been renewed.
    for (const bool goes : {false, true}) {
        // Holds a shared lock on the event file as a user would, but no state file has a record
        // for it.
        std::optional<FileDescriptor> holder(CreateSharedUnixFile(BuildSharedUnixFilePath(L"namedEvent", L"E")));
        ASSERT_EQ(flock(holder->get(), LOCK_SH), 0);
        int pauses = 0;
        // Counts the retries in place of sleeping. In the second round the holder goes at the
        // third pause, and the opener must then succeed without another; in the first it never
        // goes, and the opener gives up after 500.
        PauseWith([&](std::uint32_t) {
            if (++pauses == 3 && goes)
                holder.reset();
        });
        if (goes) {
            const NamedEvent event(L"E", true, true);
            EXPECT_TRUE(event.checkOnly()) << "the event is new";
            EXPECT_EQ(pauses, 3);
            Watch("sem_1");
        } else {
            EXPECT_THAT([] { NamedEvent(L"E", true, true); }, ThrowsErrno(ENOLCK));
            EXPECT_EQ(pauses, 500);
            fs::remove(Path("namedEvent/E"));
        }
    }
}

TEST_F(NamedEvents, OnlyAFileThatIsSeenReservesASet)
{
    auto& statics = NamedEventGlobalStatics::instance();
    // Swaps the prefix under the lock that guards it and returns the old one, so the same function
    // can also put it back.
    const auto movePrefix = [&](std::string prefix) {
        const CriticalSectionGuard guard(statics.cs);
        return std::exchange(statics.reservedSetPrefix, std::move(prefix));
    };
    // The capture is evaluated right away, which is what moves the prefix now. The old value is
    // put back when the test ends, even if it ends early.
    const ScopeExit restore([&, kept = movePrefix(m_folder.Path("reserved/sem_"))] { movePrefix(kept); });
    const std::string stray = m_folder.Path("reserved");
    // The number is the set that the event must get. A missing path, a file in place of the
    // folder, a link to itself or a folder named sem_1 reserve nothing; just a real file sem_1
    // makes the search move on to set 2.
    const std::pair<std::function<void()>, std::uint32_t> cases[] = {
        {[] {}, 1},
        {[&] { m_folder.Write("reserved", ""); }, 1},        // ENOTDIR
        {[&] { fs::create_symlink("reserved", stray); }, 1}, // ELOOP
        {[&] { fs::create_directories(stray + "/sem_1"); }, 1},
        {[&] { fs::create_directories(stray), m_folder.Write("reserved/sem_1", ""); }, 2},
    };
    for (const auto& [place, set] : cases) {
        place();
        {
            const NamedEvent event(L"E", false, false);
            EXPECT_EQ(Number("E", kSetNumber), set);
            Watch("sem_" + std::to_string(set));
        }
        fs::remove_all(stray);
    }
}

TEST_F(NamedEvents, TheSearchForASetEnds)
{
    // State files that are in use and hold no header make every set unusable.
    std::vector<FileDescriptor> held;
    // With sets 1 to 256 blocked the constructor must report ENOSPC, and not go on to a higher
    // number.
    for (int number = 1; number <= 256; ++number) {
        held.emplace_back(
            CreateSharedUnixFile(BuildSharedUnixFilePath(L"namedEvent", (L"sem_" + std::to_wstring(number)).c_str())));
        flock(held.back().get(), LOCK_SH);
    }
    EXPECT_THAT([] { NamedEvent(L"E", true, true); }, ThrowsErrno(ENOSPC));
    // No event was ever created, so nothing else removes these files.
    for (const auto& file : fs::directory_iterator(Path("namedEvent")))
        fs::remove(file);
}

TEST_F(NamedEvents, ALostSemaphoreIsReported)
{
    const NamedEvent event(L"E", true, true);
    // Removes the semaphore set behind the back of the open event. Each call must then report the
    // error; above all, the wait without a limit must not block.
    semctl(Watch("sem_1"), 0, IPC_RMID);
    EXPECT_THROW(event.set(), PosixError);
    EXPECT_THROW(event.checkOnly(), PosixError);
    EXPECT_THROW(event.wait(), PosixError);
    fs::remove(Path("namedEvent/sem_1"));
}

} // namespace
} // namespace qz::kel::osdep
