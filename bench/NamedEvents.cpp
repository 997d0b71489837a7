/*
 * Measures how many named events per second four threads can create, set, check and destroy, each
 * thread under a name of its own. They work below a temporary directory that is made before the
 * clock starts and removed after it stops.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qz/kel/osdep/NamedEvent.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr std::size_t kCyclesEach = 2000;

} // namespace

double EventChurn(Effort effort)
{
    std::string root = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
    QZ_CHECK(mkdtemp(root.data()) && setenv("QZKELTMPSHAREDFILEDIR", root.c_str(), 1) == 0);
    const std::size_t cycles = effort.Of(kCyclesEach);
    const Stopwatch stopwatch;
    {
        // The jthreads join when the block ends, so the clock is read after the last cycle and no
        // thread outlives the directory.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([thread, cycles] {
                const std::wstring name = L"churn" + std::to_wstring(thread);
                for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
                    const qz::kel::osdep::NamedEvent event(name.c_str(), false, false);
                    event.set();
                    QZ_CHECK(event.check());
                }
            });
        }
    }
    const double seconds = stopwatch.Seconds();
    std::filesystem::remove_all(root);
    return static_cast<double>(kThreads * cycles) / seconds;
}
