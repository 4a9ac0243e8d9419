// The first query of a client against the cheapest possible load: each iteration starts
// the C probe (StartupProbe.c) in a fresh process, which times dlopen plus the first
// PXISA_SystemModule_GetCount on the example chassis, then the second GetCount; the
// yardstick is dlopen plus the first call of a trivial C shared library. Only the
// probe's own timings count (manual time), not the process start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The probe's numbers (nanoseconds) from one run; empty on failure.
std::vector<double> RunProbe(const std::string& arguments) {
    const std::string command = std::string(KV_STARTUP_PROBE) + " " + arguments;
    std::vector<double> values;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) return values;
    double value = 0;
    while (std::fscanf(output, "%lf", &value) == 1) values.push_back(value);
    if (pclose(output) != 0) values.clear();
    return values;
}

// The example set-up of the demo, with the base folder by its full path.
void UseExamples() {
    const std::filesystem::path examples = std::filesystem::path(KV_SOURCE_DIR) / "examples";
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() / "kvpxi-startup-bench-registry.ini";
    std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\n"
                            << "Path = " << examples.string() << "/\n";
    setenv("KVPXI_REGISTRY", registry.c_str(), 1);
    setenv("KVSIM_CHASSIS", (examples / "chassis.json").c_str(), 1);
    setenv("KVPXI_SMBIOS_DIR", (examples / "smbios").c_str(), 1);
}

// Times each iteration by the `index`-th of the `count` numbers one probe run gives.
void TimeByProbe(benchmark::State& state, const std::string& arguments, size_t count,
                 size_t index) {
    for (auto _ : state) {
        const std::vector<double> times = RunProbe(arguments);
        if (times.size() != count) {
            state.SkipWithError("the probe failed");
            return;
        }
        state.SetIterationTime(times[index] * 1e-9);
    }
}

// `index` 0: dlopen plus the first GetCount; 1: the second GetCount.
void Library(benchmark::State& state, size_t index) {
    UseExamples();
    TimeByProbe(state, std::string("library ") + KV_LIBRARY + " Kalvern KVE-4410", 2, index);
}

void BM_LoadAndFirstGetCount(benchmark::State& state) { Library(state, 0); }
void BM_SecondGetCount(benchmark::State& state) { Library(state, 1); }

void BM_LoadAndFirstCallOfTrivialLibrary(benchmark::State& state) {
    TimeByProbe(state, std::string("trivial ") + KV_TRIVIAL_LIBRARY, 1, 0);
}

BENCHMARK(BM_LoadAndFirstGetCount)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_SecondGetCount)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_LoadAndFirstCallOfTrivialLibrary)
    ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
