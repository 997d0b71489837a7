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

struct TreeTimes {
    double copyMilliseconds = 0;
    double removalMilliseconds = 0;
};

/// Copies the tree into a folder of its own with CpDir, and removes the copy with RemoveDirForce.
TreeTimes CopyAndRemove(Effort effort)
{
    const std::string tree = effort.divisor > 1 ? kQuickTree : kTree;
    std::string folder = std::filesystem::temp_directory_path() / "marvane-bench-XXXXXX";
    QZ_CHECK(mkdtemp(folder.data()));
    const std::string copy = folder + "/copy/";

    TreeTimes times;
    const Stopwatch copying;
    qz::kel::osdep::path::CpDir(tree.c_str(), copy.c_str());
    times.copyMilliseconds = copying.Seconds() * 1e3;
    if (effort.bWarmingUp)
        QZ_CHECK(std::system(("diff -rq --exclude='.*' " + tree + ' ' + copy).c_str()) == 0);

    const Stopwatch removing;
    qz::kel::osdep::path::RemoveDirForce(qz::kel::WideString(copy.c_str()).c_str());
    times.removalMilliseconds = removing.Seconds() * 1e3;
    QZ_CHECK(std::filesystem::is_empty(folder));
    std::filesystem::remove(folder);
    return times;
}

} // namespace

double TreeCopy(Effort effort)
{
    return CopyAndRemove(effort).copyMilliseconds;
}

double TreeRemoval(Effort effort)
{
    return CopyAndRemove(effort).removalMilliseconds;
}
