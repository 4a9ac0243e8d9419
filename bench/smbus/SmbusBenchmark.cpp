// PXISA_SystemModule_SMBusOperation on 1 to 14 threads, each thread on its own controller
// and all on one. Built twice: over the simulator, and over a stand-in that answers
// every call with 0, the floor of what the library itself costs. A third benchmark is the
// floor of what the simulator's chassis rule costs: a connection's open must see a change
// made just before it, which takes one system call (the operation's other two simulator
// calls use the chassis seen at the open), and each thread asks its own inotify queue as
// the simulator does. After the table, the scaling of each benchmark against its own one
// thread, and the operations' scaling as a fraction of the floor's.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KVPXIeSMu.h"
#include "support/TestSupport.h"

namespace {

// Up to one thread short of this machine's 15 cores, so no thread waits for a core, and a
// controller for each.
constexpr int kMostThreads = 14;
constexpr int kControllers = kMostThreads;

// A chassis of kControllers controllers, each with a device at 0x50 holding register 0x10.
std::string ChassisText() {
    std::string text = R"({"controllers": [)";
    for (int i = 0; i < kControllers; ++i) {
        if (i > 0) text += ", ";
        text += R"({"name": "SMBus )" + std::to_string(i) +
                R"(", "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]})";
    }
    return text + "]}";
}

kvtest::TempDir& ChassisFolder() {
    static kvtest::TempDir dir;
    return dir;
}

// The chassis file for the whole run, without a trace.
void UseChassis() {
    static const bool once = [] {
        kvtest::SetEnv("KVSIM_CHASSIS", ChassisFolder().Write("chassis.json", ChassisText()).string().c_str());
        kvtest::SetEnv("KVSIM_TRACE", nullptr);
        return true;
    }();
    (void)once;
}

void ReadByteOn(benchmark::State& state, const std::string& controller) {
    uint32_t readLength = 0;
    uint8_t data[2];
    if (PXISA_SystemModule_SMBusOperation("m", controller.c_str(), PXISA_SMBUS_READ_BYTE, 0xA1,
                                          0x10, 0, 0, nullptr, &readLength, data) != 0) {
        state.SkipWithError("the operation fails");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(PXISA_SystemModule_SMBusOperation(
            "m", controller.c_str(), PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, nullptr,
            &readLength, data));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SmbusOperation_OwnController(benchmark::State& state) {
    UseChassis();
    ReadByteOn(state, "SMBus " + std::to_string(state.thread_index() % kControllers));
}
BENCHMARK(BM_SmbusOperation_OwnController)->ThreadRange(1, 8)->Threads(kMostThreads)->UseRealTime();

void BM_SmbusOperation_SharedController(benchmark::State& state) {
    UseChassis();
    ReadByteOn(state, "SMBus 0");
}
BENCHMARK(BM_SmbusOperation_SharedController)->ThreadRange(1, 8)->Threads(kMostThreads)->UseRealTime();

// The check of a connection's open alone: one FIONREAD on this thread's queue.
void BM_Floor_NoticeCheck(benchmark::State& state) {
    UseChassis();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, ChassisFolder().Path().string().c_str(), IN_MODIFY) < 0) {
        state.SkipWithError("no inotify");
        if (fd >= 0) close(fd);
        return;
    }
    int waiting = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ioctl(fd, FIONREAD, &waiting));
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_NoticeCheck)->ThreadRange(1, 8)->Threads(kMostThreads)->UseRealTime();

// The console table, then each benchmark's calls per second on N threads over its own on
// one thread (the median of the repetitions), and the operations' scaling over the floor's.
// On a machine shared with other work the threads may wait for a core; the last columns
// leave that out: N times the processor time of a call on one thread over that on N, which
// grows only with what the threads' calls make each other wait for.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    ScalingReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.run_type != Run::RT_Iteration || run.error_occurred || rate == run.counters.end())
                continue;
            Samples& samples = samples_[run.run_name.function_name][run.threads];
            samples.rate.push_back(rate->second.value);
            samples.cpu.push_back(run.GetAdjustedCPUTime());
        }
    }

    void PrintScaling() const {
        std::printf("\n%-36s %7s %14s %8s %14s %9s %14s\n", "scaling against one thread",
                    "threads", "calls/s", "scaling", "of the floor's", "cpu-bound", "of the floor's");
        const auto floor = samples_.find("BM_Floor_NoticeCheck");
        for (const auto& [name, byThreads] : samples_) {
            if (byThreads.count(1) == 0) continue;
            for (const auto& [threads, samples] : byThreads) {
                const Scaling scaling = ScalingOf(byThreads, threads);
                std::printf("%-36s %7lld %14.0f %7.2fx", name.c_str(), static_cast<long long>(threads),
                            Median(samples.rate), scaling.wall);
                const bool floorToo = floor != samples_.end() && name != floor->first &&
                                      floor->second.count(1) && floor->second.count(threads);
                const Scaling floorScaling = floorToo ? ScalingOf(floor->second, threads) : Scaling{};
                if (floorToo) {
                    std::printf(" %14.2f", scaling.wall / floorScaling.wall);
                } else {
                    std::printf(" %14s", "");
                }
                std::printf(" %8.2fx", scaling.cpuBound);
                if (floorToo) std::printf(" %14.2f", scaling.cpuBound / floorScaling.cpuBound);
                std::printf("\n");
            }
        }
    }

private:
    struct Samples {
        std::vector<double> rate;  // calls per second, all threads together
        std::vector<double> cpu;   // processor time of one call on one thread
    };
    struct Scaling {
        double wall = 0;
        double cpuBound = 0;
    };

    static Scaling ScalingOf(const std::map<int64_t, Samples>& byThreads, int64_t threads) {
        const Samples& one = byThreads.at(1);
        const Samples& many = byThreads.at(threads);
        return {Median(many.rate) / Median(one.rate),
                static_cast<double>(threads) * Median(one.cpu) / Median(many.cpu)};
    }

    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, std::map<int64_t, Samples>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ScalingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintScaling();
    benchmark::Shutdown();
    return 0;
}
