// Named objects in processes that fork, exec, run out of descriptors, stop or die in the middle of a change.

#include "common/Bytes.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/Mutex.h"
#include "qz/kel/osdep/NamedEvent.h"
#include "qz/kel/osdep/NamedEventFile.h"
#include "qz/kel/osdep/NamedObjectsFixture.h"
#include "support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace qz::kel::osdep {
namespace {

using support::ChildProcess;

using Events = std::deque<std::optional<NamedEvent>>;

/// Manual-reset events named by the prefix and 0 to count - 1, none of them set.
Events OpenEvents(const std::wstring& prefix, int count)
{
    Events events;
    // Each event is built in place inside an optional, so a test can close a single one with reset
    // while the others stay open.
    for (int i = 0; i < count; ++i)
        events.emplace_back(std::in_place, (prefix + std::to_wstring(i)).c_str(), true, false);
    return events;
}

/// Takes every descriptor that the process may still open, and gives them back when it goes.
class DescriptorsUsedUp {
public:
    // Lowers the soft limit to just above the highest open descriptor, then fills the gaps below
    // it. With 0, 1, 2 and 7 open and 3 taken by the listing itself, the limit becomes 8 and dup
    // takes 3, 4, 5 and 6. Without the lowered limit, the loop might have to make a great many
    // duplicates.
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        int highest = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename()));
        // The hard limit is kept, because a process without privileges could not raise it again
        // afterwards.
        rlimit lowered = m_limit;
        lowered.rlim_cur = highest + 1;
        setrlimit(RLIMIT_NOFILE, &lowered);
        // dup takes the lowest free number and fails once none is left below the limit. The check
        // after the loop reads the errno of that last call, so nothing that could change errno may
        // come between them.
        for (int spare; (spare = dup(STDERR_FILENO)) != -1;)
            m_spares.emplace_back(spare);
        EXPECT_EQ(errno, EMFILE);
    }

    ~DescriptorsUsedUp()
    {
        m_spares.clear();
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    // The limits as they were found, which the destructor puts back.
    rlimit m_limit{};
    std::deque<FileDescriptor> m_spares;
};

/// Returns once the thread waits in that system call; fails after a long while.
void AwaitSystemCall(pid_t thread, long call)
{
    // The kernel shows the number of the system call that a blocked thread waits in as the first
    // field of this file, or the word "running" if the thread is not blocked.
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (long current = -1; current != call; std::this_thread::yield()) {
        // A failed assertion returns from this function alone, so the calling test still goes on.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread never made the call";
        // The file is opened anew for each look. The word "running" does not parse as a number and
        // leaves 0 in current, which is not the number of flock, so the loop looks again.
        std::ifstream(path) >> current;
    }
}

/// Runs `open` on a thread of its own, and returns once that thread waits for a lock of a file (flock), as an open of a
/// named event does while another process holds the state file mutex.
template <class Open>
auto OpenBehindALockedFile(Open open)
{
    std::promise<pid_t> openerThread;
    // Taken before the promise moves into the lambda, since a moved-from promise has no state to
    // give a future for.
    std::future<pid_t> opener = openerThread.get_future();
    auto opened = std::async(std::launch::async, [open, thread = std::move(openerThread)]() mutable {
        thread.set_value(gettid());
        return open();
    });
    // Another holder must keep the lock until this returns. Otherwise the thread could pass
    // through flock unseen, and the wait would run into its deadline.
    AwaitSystemCall(opener.get(), SYS_flock);
    // The destructor of a future from std::async blocks until its thread ends, so a caller must
    // see the lock released before it lets this future go.
    return opened;
}

TEST_F(NamedEvents, AChildAtItsDescriptorLimitFailsToJoinAndLeavesTheParentsObjectsAlone)
{
    constexpr int kEvents = 40;
    Events events = OpenEvents(L"E", kEvents);
    const Mutex mutex(L"M");
    Watch("sem_1");
    // A copy of the bytes of each file before the fork, to compare with what the child leaves
    // behind.
    std::map<std::string, std::string> files;
    for (const auto& file : fs::directory_iterator(Path("namedEvent")))
        files[file.path().filename()] = Read(file.path().filename());

    const ChildProcess child([&](const auto&) {
        {
            const DescriptorsUsedUp full;
            EXPECT_THAT([&] { events[9]->set(); }, ThrowsErrno(EMFILE));
            EXPECT_THAT([&] { events[0]->checkOnly(); }, ThrowsErrno(EMFILE));
            EXPECT_THAT([] { NamedEvent(L"E1", true, false); }, ThrowsErrno(EMFILE));
            EXPECT_THAT([&] { mutex.lock(); }, ThrowsErrno(EMFILE));
            EXPECT_FALSE(mutex.tryLock());
            // Destroys the inherited copies while no descriptor can be opened. None of them was
            // joined, so this must not touch the parent's files or events.
            events.clear();
        }
        // With room again, it joins as any other process does.
        NamedEvent(L"E0", true, false).set();
        const std::lock_guard guard(mutex);
    });
    child.Resume();

    for (const auto& [name, bytes] : files)
        EXPECT_EQ(Read(name), bytes) << name;
    EXPECT_TRUE(events[0]->checkOnly());
    const ChildProcess newcomer([](const auto&) { NamedEvent(L"E9", true, false).set(); });
    newcomer.Resume();
    // Starts at 1 because the child set E0. Only E9 may be set, by the newcomer, so the child's
    // failed set of events[9] is not what is seen here, and no other event may have picked up a
    // signal.
    for (int i = 1; i < kEvents; ++i)
        EXPECT_EQ(events[i]->checkOnly(), i == 9) << i;
}

TEST_F(NamedEvents, AWorkerThatOutlivesTheParentsCloseKeepsNothingOfIt)
{
    const std::pair<const char*, std::function<void(Events&, int input)>> endings[] = {
        {"uses nothing", [](Events&, int) {}},
        {"destroys its copies", [](Events& events, int) { events.clear(); }},
        {"runs another program",
         [](Events&, int input) {
             // The copy on standard input survives the exec, as dup2 does not pass on the
             // close-on-exec flag. The inherited pipe ends do close there, so cat does not itself
             // hold the writing end open and can reach the end of its input.
             dup2(input, STDIN_FILENO);
             execl("/bin/cat", "cat", nullptr);
             // Reached only if execl fails, since on success it does not return.
             ADD_FAILURE() << "no cat";
         }},
    };
    for (const auto& [ending, act] : endings) {
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        const FileDescriptor reading(input[0]);
        std::optional<FileDescriptor> writing(std::in_place, input[1]);
        Events events = OpenEvents(L"E", 3);
        const int set = Watch("sem_1");
        // The init capture gives the lambda a reference to the structured binding, which lambdas
        // could not capture by name before C++20.
        const ChildProcess worker([&, &act = act](const auto& pause) {
            act(events, reading.get());
            pause();
        });
        worker.Resume();
        // The worker still lives at this point, so an empty folder and a failing semctl show that
        // its inherited copies keep neither files nor set in being.
        events.clear();
        EXPECT_TRUE(fs::is_empty(Path("namedEvent"))) << ending;
        EXPECT_EQ(semctl(set, 0, GETVAL), -1) << ending;
        // Ends the input of cat. The worker is declared after the pipe and so destroyed before it,
        // and without this reset cat would still be waiting for input by then.
        writing.reset();
    }
}

TEST_F(NamedEvents, AChildJoinsAnInheritedEventAsANewOpenerOnlyWhenItUsesIt)
{
    std::optional<NamedEvent> used(std::in_place, L"used", false, false), late(std::in_place, L"late", true, true);
    Watch("sem_1");
    {
        const ChildProcess child([&](const auto& pause) {
            // The first use makes the child a user of this event. It leaves "late" untouched,
            // which is why that file goes when the parent closes it while "used" stays.
            used->set();
            pause();
            // The parent has closed it meanwhile, so the child opens it afresh, as it was first opened.
            EXPECT_TRUE(late->checkOnly());
            late->reset();
            pause();
            // The initial state counts only for an event that is made new. This one exists and was
            // reset, so it stays unset although true is passed.
            EXPECT_FALSE(NamedEvent(L"late", true, true).checkOnly());
            used.reset();
            late.reset();
        });
        child.Resume();
        EXPECT_TRUE(used->check());
        late.reset();
        EXPECT_FALSE(fs::exists(Path("namedEvent/late")));
        used.reset();
        EXPECT_TRUE(fs::exists(Path("namedEvent/used"))) << "the child uses it";
        child.Resume();
        EXPECT_TRUE(fs::exists(Path("namedEvent/late")));
    }
}

TEST_F(NamedEvents, AChildJoinsWhatItInheritedWhereItWasOpenedWhateverItsEnvironmentSaysByThen)
{
    const NamedEvent event(L"E", false, false);
    const Mutex mutex(L"M");
    Watch("sem_1");
    const support::TempFolder elsewhere;
    const ChildProcess child([&](const auto& pause) {
        // Set in the child alone, after the fork, so the parent's environment still leads to the
        // first folder.
        setenv("QZKELTMPSHAREDFILEDIR", elsewhere.Path().c_str(), 1);
        event.set();
        const std::lock_guard guard(mutex);
        pause();
    });
    child.Resume();
    EXPECT_TRUE(event.check());
    EXPECT_TRUE(IsFileLocked("M"));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

/// How many of these semaphore sets `ipcs` lists.
int ListedByIpcs(const std::set<int>& sets)
{
    // The deleter is pclose, and unique_ptr does not call it for a null pointer, so a popen that
    // failed needs no further care.
    const std::unique_ptr<FILE, int (*)(FILE*)> listing(popen("ipcs -s", "r"), pclose);
    EXPECT_TRUE(listing);
    int listed = 0;
    for (char line[256]; listing && std::fgets(line, sizeof line, listing.get());) {
        unsigned int key = 0;
        int id = -1;
        // A row of a set starts with a hexadecimal key and a decimal id, and gives 2. Headings and
        // blank lines give less and are passed over.
        if (std::sscanf(line, "0x%x %d", &key, &id) == 2)
            listed += static_cast<int>(sets.count(id));
    }
    return listed;
}

TEST_F(NamedEvents, ChildrenKeepTheirParentsEventsAfterACleanerRemovedTheFolderAndNoSetOutlivesItsUsers)
{
    constexpr int kRounds = 100;
    // Each set that the state files name at some point of a round, which must all be gone in the end.
    std::set<int> sets;
    const auto noteSets = [&] {
        for (const char* stateFile : {"sem_1", "sem_2"}) {
            const key_t key = KeyOf(stateFile);
            // With no creation flag, semget finds an existing set and makes none. A key of -1 is
            // passed over without a call.
            if (const int id = key == -1 ? -1 : semget(key, 0, 0); id != -1)
                sets.insert(id);
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        std::optional<NamedEvent> ping(std::in_place, L"ping", false, false), pong(std::in_place, L"pong", true, false);
        noteSets();
        const bool cleaned = round % 2 == 0;
        if (cleaned)
            ChildProcess([&](const auto&) { fs::remove_all(Path("")); }).Resume();
        {
            const ChildProcess user([&](const auto& pause) {
                ping->set();
                pause();
                EXPECT_TRUE(pong->checkOnly());
                // The name opened anew is the event that the child inherited.
                NamedEvent(L"ping", false, false).set();
                const NamedEvent own(L"own", true, false);
                pause();
                EXPECT_TRUE(own.checkOnly()) << "a newcomer set it";
            });
            user.Resume();
            ASSERT_TRUE(ping->check()) << round;
            // Manual-reset, so it stays set until the child looks at it after the next Resume.
            pong->set();
            user.Resume();
            EXPECT_TRUE(ping->check()) << round;
            // Newcomers meet the events that the parent and the child open after the removal.
            const ChildProcess newcomer([](const auto&) {
                NamedEvent(L"own", true, false).set();
                NamedEvent(L"mine", false, false).set();
            });
            const NamedEvent mine(L"mine", false, false);
            newcomer.Resume();
            EXPECT_TRUE(mine.check()) << round;
        }
        // A worker that uses only events of its own outlives the parent's, and ends without a word.
        const ChildProcess worker([](const auto& pause) {
            EXPECT_TRUE(NamedEvent(L"work", false, true).check());
            pause();
        });
        worker.Resume();
        noteSets();
        ping.reset();
        pong.reset();
        worker.Resume();
        EXPECT_TRUE(fs::is_empty(Path("namedEvent"))) << round;
    }
    // Without this, a run that noted no set at all would pass the count below.
    EXPECT_FALSE(sets.empty());
    EXPECT_EQ(ListedByIpcs(sets), 0);
}

TEST_F(NamedEvents, AParentAndItsChildExcludeEachOtherOnceTheFolderHasGone)
{
    NamedEvent(L"earlier", false, false);
    fs::remove_all(Path(""));
    ChildProcess child([&](const auto& pause) {
        int changes = 0;
        // Installed in the child after the fork, so the parent's own changes do not stop.
        BeforeEachChange([&] {
            if (++changes == 1)
                pause();
        });
        const NamedEvent event(L"c", false, false);
        pause();
    });
    // The child stops at its first change, with the mutex that it opened again at the path.
    child.Resume();
    EXPECT_FALSE(IsStateFileMutexFree());
    auto opener = OpenBehindALockedFile([] { return std::make_unique<NamedEvent>(L"p", false, false); });
    child.Resume();
    const auto event = opener.get();
    Watch("sem_1");
    // Both events are open here. Had the two processes changed the state file at once, both could
    // have taken the same free record.
    EXPECT_NE(Number("c", kIndex), Number("p", kIndex));
    child.Resume();
}

TEST_F(NamedEvents, AForkWaitsForNoOtherProcess)
{
    ChildProcess peer([&](const auto& pause) {
        const Mutex stateFileMutex(kStateFileMutex);
        const std::lock_guard guard(stateFileMutex);
        pause();
    });
    peer.Resume();
    peer.Stop();

    auto opener = OpenBehindALockedFile([] { return NamedEvent(L"E", true, false).checkOnly(); });
    auto forked = std::async(std::launch::async, [] { ChildProcess([](const auto&) {}).Resume(); });
    // Should the fork wait for the peer, it is let go after a while, so that the test ends.
    EXPECT_EQ(forked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Shows that the opener was still waiting when the fork finished, so the fork did not merely
    // come after the lock was released.
    EXPECT_EQ(opener.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    peer.Continue();
    peer.Resume();
    EXPECT_FALSE(opener.get());
    forked.get();
}

TEST_F(NamedEvents, AChildForkedWhileAnotherThreadOpensStillRemovesTheSetsItLetsGo)
{
    ChildProcess peer([&](const auto& pause) {
        const Mutex stateFileMutex(kStateFileMutex);
        const std::lock_guard guard(stateFileMutex);
        pause();
    });
    peer.Resume();
    auto opener = OpenBehindALockedFile([] { return NamedEvent(L"E", true, false).checkOnly(); });
    // A set that a process stops using stays while another of its threads opens an event, which the child has not.
    const ChildProcess child([](const auto& pause) {
        std::optional<NamedEvent> event(std::in_place, L"c", true, false);
        pause();
        event.reset();
        pause();
    });
    peer.Resume();
    // The parent's event is a temporary that is closed by now, which leaves the child as the one
    // user of the set it makes.
    EXPECT_FALSE(opener.get());

    child.Resume();
    Watch("sem_1");
    child.Resume();
    EXPECT_FALSE(fs::exists(Path("namedEvent/sem_1")));
}

TEST_F(NamedEvents, AHolderOfTheOtherKindIsRefusedAtOnceAndAnUnexplainedOneAwaitedWithoutTheMutex)
{
    const ChildProcess holder([](const auto& pause) {
        const NamedEvent event(L"E", false, false);
        pause();
    });
    holder.Resume();
    Watch("sem_1");
    int pauses = 0;
    PauseWith([&](std::uint32_t) {
        ++pauses;
        EXPECT_TRUE(IsStateFileMutexFree());
    });
    EXPECT_THAT([] { NamedEvent(L"E", true, false); }, ThrowsErrno(ENOLCK));
    EXPECT_EQ(pauses, 0);

    // The file of E now names a record other than the holder's, so the lock on it has no
    // explanation and the open retries, 500 times, before it gives up.
    Patch("E", kIndex, 1);
    EXPECT_THAT([] { NamedEvent(L"E", false, false); }, ThrowsErrno(ENOLCK));
    EXPECT_EQ(pauses, 500);
    // Puts the true index back before the holder closes the event.
    Patch("E", kIndex, 0);
}

/// Whether the free count and the free list agree with the records.
void ExpectSound(const std::string& state)
{
    if (state.empty())
        return; // made, but not yet written
    // The size must be 18 + 128 * 10 = 1298 bytes. Byte 0 of a record is zero when it is free, and
    // the link to the next free one lies 2 bytes in, so for record 3 at 18 + 30 + 2 = 50.
    constexpr std::size_t kHeader = 18, kRecord = 10, kCount = 128;
    constexpr std::uint32_t kEnd = 0xFFFFFFFF;
    ASSERT_EQ(state.size(), kHeader + kCount * kRecord);
    std::set<std::uint32_t> free, listed;
    for (std::uint32_t index = 0; index < kCount; ++index) {
        if (state[kHeader + index * kRecord] == 0)
            free.insert(index);
    }
    EXPECT_EQ(LoadLE<std::uint32_t>(&state[10]), free.size());
    for (auto index = LoadLE<std::uint32_t>(&state[14]); index != kEnd && listed.size() <= kCount;
         index = LoadLE<std::uint32_t>(&state[kHeader + index * kRecord + 2])) {
        // Checked before the loop reads the link of that record, which would otherwise lie beyond
        // the end of the state.
        ASSERT_LT(index, kCount);
        listed.insert(index);
    }
    EXPECT_EQ(listed, free);
}

TEST_F(NamedEvents, AProcessKilledAtAnyChangeLeavesFilesThatTheOthersReadRight)
{
    for (const bool shared : {true, false}) {
        // Another process may keep the set in use, or the victim may be its only user.
        std::optional<NamedEvent> keeper;
        if (shared)
            keeper.emplace(L"keeper", false, false);
        const auto useEvents = [] { const NamedEvent a(L"a", false, false), b(L"b", true, true); };
        // Each pass kills the victim one change later than the last, starting before its first.
        // Once stop exceeds the number of changes, the victim runs through, writes "done" and the
        // loop ends.
        for (int stop = 1;; ++stop) {
            ASSERT_LT(stop, 30) << "the victim never ends";
            ChildProcess victim([&](const auto& pause) {
                int changes = 0;
                BeforeEachChange([&] {
                    if (++changes == stop)
                        pause();
                });
                useEvents();
                m_folder.Write("done", "");
            });
            victim.Resume();
            // A victim stopped early may not have made the set yet, and then there is nothing to
            // watch.
            if (semget(KeyOf("sem_1"), 128, 0) != -1)
                Watch("sem_1");
            victim.Kill();
            if (fs::exists(Path("namedEvent/sem_1")))
                ExpectSound(Read("sem_1"));

            if (shared) {
                const ChildProcess newcomer([](const auto&) { NamedEvent(L"keeper", false, false).set(); });
                newcomer.Resume();
                EXPECT_TRUE(keeper->check()) << stop;
            }
            // What the victim left is taken over and then cleared away.
            useEvents();
            EXPECT_EQ(fs::is_empty(Path("namedEvent")), !shared) << stop;
            if (fs::remove(m_folder.Path("done")))
                break;
        }
    }
}

TEST_F(NamedMutex, HeldAtAForkIsTheChildsToTakeOnceTheHolderLetsGo)
{
    for (const bool forkerHolds : {true, false}) {
        const Mutex mutex(L"A");
        std::promise<void> held, letGo;
        std::optional<std::thread> holder;
        if (forkerHolds) {
            mutex.lock();
        } else {
            holder.emplace([&] {
                mutex.lock();
                held.set_value();
                letGo.get_future().wait();
                mutex.unlock();
            });
            // The fork must come while the thread holds the mutex, so it waits for the signal that
            // follows the lock.
            held.get_future().wait();
        }
        const ChildProcess child([&](const auto& pause) {
            EXPECT_FALSE(mutex.tryLock());
            // The child does not hold the mutex, so this must not release it. A flock belongs to
            // the open file that parent and child share after a fork, and unlocking through the
            // inherited descriptor would free the holder's lock, which the parent checks after
            // Resume.
            mutex.unlock();
            pause();
            EXPECT_TRUE(mutex.tryLock());
            mutex.unlock();
            const std::lock_guard guard(mutex);
        });
        child.Resume();
        EXPECT_TRUE(IsFileLocked("A"));
        if (forkerHolds) {
            mutex.unlock();
        } else {
            letGo.set_value();
            // Joined before the child goes on, so the unlock is done when the child tries the
            // lock.
            holder->join();
        }
        child.Resume();
    }
}

TEST_F(NamedMutex, AForkedChildJoinsItAsANewUserWouldEvenAfterItsFolderHasGone)
{
    const Mutex mutex(L"A");
    fs::remove_all(Path("mutex"));
    const ChildProcess child([&](const auto&) {
        // The inherited descriptor refers to a file that no longer has a name. The child has to
        // make the folder and file again, or a newcomer at the path would not be excluded.
        const std::lock_guard guard(mutex);
        EXPECT_TRUE(IsFileLocked("A"));
    });
    child.Resume();
    EXPECT_TRUE(fs::exists(Path("mutex/A")));
}

} // namespace
} // namespace qz::kel::osdep
