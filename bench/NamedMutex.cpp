/*
 * Measures how many times per second a named mutex can be locked and unlocked, first by one
 * process alone and then by four that compete for the same name. Each workload first makes a
 * temporary directory and removes it at its end.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "common/RetryOnEintr.h"
#include "qz/kel/osdep/Mutex.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kLocksAlone = 200'000;
constexpr std::size_t kLocksEach = 50'000;
constexpr int kProcesses = 4;

/// A shared root of the workload's own, gone when it ends.
class BenchRoot {
public:
    // mkdtemp writes the final name into m_path itself, so the variable and the destructor both
    // use the real directory.
    BenchRoot() { QZ_CHECK(mkdtemp(m_path.data()) && setenv("QZKELTMPSHAREDFILEDIR", m_path.c_str(), 1) == 0); }
    ~BenchRoot() { std::filesystem::remove_all(m_path); }

    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

private:
    std::string m_path = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
};

void LockAndUnlock(const qz::kel::osdep::Mutex& mutex, std::size_t locks)
{
    for (std::size_t lock = 0; lock < locks; ++lock)
        const std::lock_guard guard(mutex);
}

} // namespace

double MutexAlone(Effort effort)
{
    // Declared before the mutex, so that the directory is removed only after the mutex is gone.
    const BenchRoot root;
    const qz::kel::osdep::Mutex mutex(L"bench");
    const std::size_t locks = effort.Of(kLocksAlone);
    const Stopwatch stopwatch;
    LockAndUnlock(mutex, locks);
    return static_cast<double>(locks) / stopwatch.Seconds();
}

double MutexByFour(Effort effort)
{
    const BenchRoot root;
    const std::size_t locks = effort.Of(kLocksEach);
    // Each process opens the mutex as its own and says so; all start when the parent closes the other pipe.
    int ready[2], go[2];
    QZ_CHECK(pipe(ready) == 0 && pipe(go) == 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = fork();
        QZ_CHECK(child != -1);
        if (child == 0) {
            // The child must close its copy of the writing end. While any copy is open, the read
            // below cannot see the end of the pipe, and the child would wait for ever.
            close(go[1]);
            const qz::kel::osdep::Mutex mutex(L"bench");
            char byte = 0;
            const bool started =
                write(ready[1], &byte, 1) == 1 && qz::RetryOnEintr([&] { return read(go[0], &byte, 1); }) == 0;
            if (started)
                LockAndUnlock(mutex, locks);
            // _exit runs no destructors; otherwise the child's copy of root would remove the
            // directory that the others still use.
            _exit(started ? 0 : 1);
        }
        children.push_back(child);
    }
    // Without this, the reads below would block instead of returning 0 if all the children ended
    // early.
    close(ready[1]);
    close(go[0]);
    for (int process = 0; process < kProcesses; ++process) {
        char byte = 0;
        QZ_CHECK(qz::RetryOnEintr([&] { return read(ready[0], &byte, 1); }) == 1);
    }
    const Stopwatch stopwatch;
    close(go[1]);
    for (const pid_t child : children) {
        int status = -1;
        QZ_CHECK(qz::RetryOnEintr([&] { return waitpid(child, &status, 0); }) == child && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0);
    }
    const double seconds = stopwatch.Seconds();
    close(ready[0]);
    return static_cast<double>(kProcesses * locks) / seconds;
}
