// Reading a package's summary: the small package of the worked example, and a
// 256 MiB package whose name runs to the end of the file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/LongNamePackage.h"
#include "package/PackageSummary.h"
#include "tests/Fixtures.h"

namespace {

std::string gExample;
std::string gLongName;

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux counts KiB
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void WorkedExample(benchmark::State& state)
{
    TPackageSummary s;
    for (auto _ : state) {
        ReadPackageSummary(gExample, s);
        benchmark::DoNotOptimize(s);
    }
    if (s.FileName != "Song" || s.FilePos != 246)
        state.SkipWithError("the worked example did not read as Song at 246");
}

void LongName(benchmark::State& state)
{
    TPackageSummary s;
    for (auto _ : state) {
        ReadPackageSummary(gLongName, s);
        benchmark::DoNotOptimize(s);
    }
    // Offsets equal to the size: FilePos = NameEnd - 28, NameEnd one past the file.
    if (s.FilePos != bench::kLongNameSize + 1 - 28)
        state.SkipWithError("the name scan did not run to the end of the file");
    state.SetBytesProcessed(state.iterations() * bench::kLongNameSize);
    // The process's high-water mark: nothing else in it comes near this size.
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

BENCHMARK(WorkedExample)->Name("ReadPackageSummary/WorkedExample")
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
BENCHMARK(LongName)->Name("ReadPackageSummary/LongName256MiB")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const fixtures::TempDir dir;
    gExample = dir / "example.umx";
    fixtures::WriteFile(gExample, fixtures::MakePackage({}));
    gLongName = dir / "longname.umx";
    if (!bench::WriteLongNamePackage(gLongName)) {
        std::fprintf(stderr, "summary_bench: cannot write %s\n", gLongName.c_str());
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
