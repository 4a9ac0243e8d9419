// PXISA_SystemModule_SMBusOperation on 1 to 8 threads, each thread on its own controller
// and all on one. Built twice: over the simulator, and over a stand-in that answers
// every call with 0, the floor of what the library itself costs. A third benchmark is the
// floor of what the simulator's chassis rule costs: a call must see a change made just
// before it, which takes one system call; an operation makes three simulator calls, and
// each thread asks its own inotify queue as the simulator does.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "KVPXIeSMu.h"
#include "support/TestSupport.h"

namespace {

constexpr int kControllers = 8;

// A chassis of eight controllers, each with a device at 0x50 holding register 0x10.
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
BENCHMARK(BM_SmbusOperation_OwnController)->ThreadRange(1, 8)->UseRealTime();

void BM_SmbusOperation_SharedController(benchmark::State& state) {
    UseChassis();
    ReadByteOn(state, "SMBus 0");
}
BENCHMARK(BM_SmbusOperation_SharedController)->ThreadRange(1, 8)->UseRealTime();

void BM_ThreeNoticeChecks(benchmark::State& state) {
    UseChassis();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, ChassisFolder().Path().string().c_str(), IN_MODIFY) < 0) {
        state.SkipWithError("no inotify");
        if (fd >= 0) close(fd);
        return;
    }
    int waiting = 0;
    for (auto _ : state) {
        for (int call = 0; call < 3; ++call) benchmark::DoNotOptimize(ioctl(fd, FIONREAD, &waiting));
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreeNoticeChecks)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
