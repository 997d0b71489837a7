/*
 * Finds how many microseconds a fork gains when the process holds many named events, as the median
 * with them less the median without.
 */
#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qz/kel/osdep/NamedEvent.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kEvents = 1000;
// Odd, so that the median is a single element: index 50, with 50 times on either side.
constexpr int kForks = 101;

/// The median microseconds that `fork` takes to return to the parent of a child that ends at once.
double MedianForkMicroseconds()
{
    std::vector<double> times;
    for (int i = 0; i < kForks; ++i) {
        const Stopwatch stopwatch;
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        // Taken before waitpid, so that the child's exit is not in the figure.
        times.push_back(stopwatch.Seconds() * 1e6);
        QZ_CHECK(child != -1 && waitpid(child, nullptr, 0) == child);
    }
    std::nth_element(times.begin(), times.begin() + kForks / 2, times.end());
    return times[kForks / 2];
}

} // namespace

double Fork(Effort effort)
{
    std::string root = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
    QZ_CHECK(mkdtemp(root.data()) && setenv("QZKELTMPSHAREDFILEDIR", root.c_str(), 1) == 0);
    const double without = MedianForkMicroseconds();
    double with = 0;
    {
        // The events must live through the second measurement, and the block ends them before
        // their directory is removed.
        std::deque<qz::kel::osdep::NamedEvent> events;
        for (std::size_t i = 0; i < effort.Of(kEvents); ++i)
            events.emplace_back(std::to_wstring(i).c_str(), false, false);
        with = MedianForkMicroseconds();
    }
    std::filesystem::remove_all(root);
    return with - without;
}
