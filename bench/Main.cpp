// marvane_bench [--quick] [Google Benchmark's options]: prints the median of five runs of each workload, as
// "stream marvane 1500000 msg/s". With --quick it only shows that they work.

#include "bench/Workloads.h"
#include "marvane/BundledHost.h"

#include <cstdio>
#include <string_view>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRepeats = 5;
constexpr std::size_t kQuickDivisor = 20;

// The unit is also the key of the benchmark's counter, from which LineReporter prints it.
constexpr struct {
    const char* pszName;
    const char* pszUnit;
    double (*measure)(Effort);
} kWorkloads[] = {
    {"stream", "msg/s", Stream},
    {"roundtrip", "us", RoundTrip},
    {"bulk", "MB/s", Bulk},
    {"codec", "ns", Codec},
    {"scale", "x", Scale},
    {"burst", "x", Burst},
    {"memory", "KiB", Memory},
    {"fork", "us", Fork},
    {"flexcheck", "ms", PlainCheck},
    {"flexcheckwide", "ms", WideCheck},
    {"flexedit", "ms", PlainEdit},
    {"flexeditwide", "ms", WideEdit},
    {"settings", "ms", Settings},
    {"settingspeak", "MiB", SettingsPeak},
    {"events", "1/s", EventChurn},
    {"treecopy", "ms", TreeCopy},
    {"treeremove", "ms", TreeRemoval},
    {"store", "ns", Store},
    {"syncstore", "ns", SyncStore},
    {"mutex", "1/s", MutexAlone},
    {"mutex4", "1/s", MutexByFour},
    {"pubsubcycle", "us", PubsubCycle},
    {"iniread", "ms", IniRead},
    {"iniread1k", "ms", IniRead1k},
    {"iniread20k", "ms", IniRead20k},
    {"iniget", "ns", IniGet},
    {"inigetsection", "ns", IniGetSection},
    {"inismall", "us", IniSmall},
    {"inismallget", "ns", IniSmallGet},
};

class LineReporter : public benchmark::BenchmarkReporter {
    // With false the library would run no benchmarks.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the library reports each run and several aggregates; all but the
            // median are skipped.
            if (run.aggregate_name != "median")
                continue;
            // Register sets exactly one counter per run, so the first is the figure and its name
            // is the unit.
            const auto& [unit, figure] = *run.counters.begin();
            // Two decimals below 10, one below 1000, none from there on: 3.14159 prints as 3.14,
            // 42.5 as 42.5 and 1500000 as 1500000.
            const int decimals = figure < 10 ? 2 : figure < 1000 ? 1 : 0;
            std::printf("%s marvane %.*f %s\n", run.run_name.function_name.c_str(), decimals, figure.value,
                        unit.c_str());
            std::fflush(stdout);
        }
    }
};

template <class Measure>
void Register(const char* pszName, const char* pszUnit, Measure measure, std::size_t divisor)
{
    // bWarm lives in the closure and so lasts across the repetitions: only the first makes the
    // extra warm-up call, whose result is dropped. pszUnit is kept as a bare pointer, so its text
    // must outlive the run, as a literal does.
    auto run = [pszUnit, measure, divisor, bWarm = false](benchmark::State& state) mutable {
        if (!std::exchange(bWarm, true))
            measure({divisor, true});
        while (state.KeepRunning())
            state.counters[pszUnit] = measure({divisor, false});
    };
    // One iteration is enough, because each workload repeats its own work and keeps its own clock;
    // the figure is what it returns, not the library's time.
    benchmark::RegisterBenchmark(pszName, run)->Iterations(1)->Repetitions(kRepeats);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the options it knows, so --quick is found in first place
    // even when it was given after them.
    const std::size_t divisor = argc > 1 && argv[1] == std::string_view("--quick") ? kQuickDivisor : 1;
    QZSetGXClassCreator(MarvaneHostCreateClass);

    for (const auto& workload : kWorkloads)
        Register(workload.pszName, workload.pszUnit, workload.measure, divisor);
    for (const NamedWorkload& workload : PathWorkloads())
        Register(workload.name.c_str(), workload.unit, workload.measure, divisor);

    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
