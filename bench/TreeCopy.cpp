#include "bench/Host.h"
#include "bench/Workloads.h"
#include "common/Check.h"
#include "qz/kel/osdep/path.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The headers that the build needs: tens of thousands of files, some links among them. A quick run takes one folder.
constexpr const char* kTree = "/usr/include";
constexpr const char* kQuickTree = "/usr/include/linux";

} // namespace

double TreeCopy(Effort effort)
{
    const std::string tree = effort.divisor > 1 ? kQuickTree : kTree;
    std::string folder = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
    QZ_CHECK(mkdtemp(folder.data()));
    const std::string copy = folder + "/copy/";

    const Stopwatch stopwatch;
    qz::kel::osdep::path::CpDir(tree.c_str(), copy.c_str());
    const double milliseconds = stopwatch.Seconds() * 1e3;
    if (effort.bWarmingUp)
        QZ_CHECK(std::system(("diff -rq --exclude='.*' " + tree + ' ' + copy).c_str()) == 0);
    std::filesystem::remove_all(folder);
    return milliseconds;
}
