// The process around the library: exit with calls in flight, fork beside them,
// cancellation inside them, and the SMBus simulator loaded short of memory. Each case runs
// the process client in a process of its own, with the library linked in as a program
// does or loaded by dlopen as a script binding does; the loader's unload order differs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifdef KV_FAKE_SMBUS
#include "SysfsTree.h"
#include "support/TestSupport.h"
#endif

extern char** environ;

namespace {

#ifdef KV_FAKE_SMBUS
using namespace kvtest;
#endif

const std::string kBin = KV_BINARY_DIR "/bin/";
const std::string kLibrary = kBin + "libKVPXIeSMu.so";

struct tOutcome {
    bool exited = false;
    int code = -1;
    int signal = 0;
    std::string output;
};

// Runs the client to its end. Only a real hang trips the watchdog: it is far above
// what any run takes, even under the sanitizers.
tOutcome RunClient(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    tOutcome outcome;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << arguments[0];
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << arguments[1] << ": hung";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, size_t(got));
    close(pipeEnds[0]);
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

// The example chassis and descriptions, for the client to discover.
class ExampleEnvironment : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KVSIM_CHASSIS", KV_SOURCE_DIR "/examples/chassis.json", 1);
        setenv("KVPXI_REGISTRY", KV_BINARY_DIR "/tests/e2e/lifecycle/registry-full.ini", 1);
        setenv("KVPXI_SMBIOS_DIR", KV_SOURCE_DIR "/examples/smbios", 1);
    }
};

class ProcessAround : public ExampleEnvironment, public ::testing::WithParamInterface<const char*> {
protected:
    void ExpectClean(const char* mode, int runs) {
        for (int run = 0; run < runs; ++run) {
            const tOutcome outcome = RunClient({kBin + GetParam(), mode, kLibrary, "Kalvern", "KVE-4410"});
            ASSERT_TRUE(outcome.exited && outcome.code == 0)
                << mode << " run " << run << ": exit code " << outcome.code << ", signal " << outcome.signal;
        }
    }
};

TEST_P(ProcessAround, ExitFromMainWhileSixteenThreadsAreInExports) { ExpectClean("exit-main", 20); }

TEST_P(ProcessAround, ExitFromOneThreadWhileFifteenOthersAreInExports) { ExpectClean("exit-worker", 20); }

TEST_P(ProcessAround, ForkBesideSixteenCallersGivesChildrenAWorkingLibrary) { ExpectClean("fork", 1); }

TEST_P(ProcessAround, CancelledCallersLeaveTheLibraryWorking) { ExpectClean("cancel", 1); }

TEST_P(ProcessAround, AFirstQueryWithoutDescriptorsLeavesNothingOnceTheyAreFree) {
#ifdef KV_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own (they test "
                    "memory through a pipe)";
#endif
    ExpectClean("no-descriptors", 1);
}

using ProcessAroundUnloads = ExampleEnvironment;

TEST_F(ProcessAroundUnloads, ForkAfterUnloadsMeetsNoHandlerOfAnUnloadedCopy) {
    const tOutcome outcome = RunClient({kBin + "process_client_dlopen", "unload-then-fork", kLibrary,
                                        "Kalvern", "KVE-4410"});
    EXPECT_TRUE(outcome.exited && outcome.code == 0)
        << "exit code " << outcome.code << ", signal " << outcome.signal;
}

INSTANTIATE_TEST_SUITE_P(Loaders, ProcessAround,
                         ::testing::Values("process_client_linked", "process_client_dlopen"));

#ifdef KV_FAKE_SMBUS
// The same on the Linux hardware libraries, over a fixture sysfs tree and the recording
// kernel seam, loaded first so that the library's dependencies resolve to them.
class ProcessAroundHardware : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        tree_ = new SysfsTree;
        BuildChassisTree(*tree_);
        const std::filesystem::path root = tree_->Root();
        WriteFile(root / "eeprom.bin", ChassisEepromImage(1));
        WriteFile(root / "hardware.ini", "[ChassisEeprom]\nAddress = 0x57\n");
        SetEnv("KVPXI_PCI_SYSFS", tree_->PciRoot().c_str());
        SetEnv("KVPXI_I2C_SYSFS", tree_->I2cRoot().c_str());
        SetEnv("KVPXI_I2C_DEV", tree_->DevRoot().c_str());
        SetEnv("KVPXI_HARDWARE_CONFIG", (root / "hardware.ini").c_str());
        SetEnv("KVPXI_REGISTRY", KV_BINARY_DIR "/tests/e2e/lifecycle/registry-full.ini");
        SetEnv("KVPXI_SMBIOS_DIR", KV_SOURCE_DIR "/examples/smbios");
        SetEnv("KVTEST_FAKE_EEPROM", (root / "eeprom.bin").c_str());
        SetEnv("KVTEST_FAKE_EEPROM_ADDRESS", "0x57");
        SetEnv("KVTEST_PRELOAD", KV_FAKE_SMBUS ":" KV_HARDWARE_PXIBAF);
    }
    static void TearDownTestSuite() {
        unsetenv("KVTEST_PRELOAD");
        delete tree_;
    }
    static SysfsTree* tree_;
};

SysfsTree* ProcessAroundHardware::tree_ = nullptr;

TEST_P(ProcessAroundHardware, RunsCleanEveryTime) {
    const int runs = std::string(GetParam()).rfind("exit", 0) == 0 ? 20 : 1;
    for (int run = 0; run < runs; ++run) {
        const tOutcome outcome =
            RunClient({kBin + "process_client_dlopen", GetParam(), kLibrary, "Kalvern", "KVE-4410"});
        ASSERT_TRUE(outcome.exited && outcome.code == 0)
            << GetParam() << " run " << run << ": exit code " << outcome.code << ", signal " << outcome.signal;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessAroundHardware,
                         ::testing::Values("exit-main", "exit-worker", "fork", "cancel"));
#endif

// From too little address space to plenty: the simulator fails its load, or loads and
// answers (with its out-of-memory code when its state could not be made); the process
// never ends on an exception from a static constructor.
TEST(SimulatorShortOfMemory, LoadsCleanlyOrFailsItsLoad) {
#ifdef KV_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizers' runtimes reserve more address space than any limit leaves";
#endif
    bool ranOut = false;
    bool answered = false;
    for (long headroom = 64 << 10; headroom <= (64L << 20); headroom *= 2) {
        for (long step = 0; step < 4; ++step) {
            const long bytes = headroom + step * (headroom / 4);
            const tOutcome outcome = RunClient({kBin + "process_client_linked", "limited",
                                          kBin + "libkvsmbus.so", std::to_string(bytes)});
            ASSERT_TRUE(outcome.exited && outcome.code == 0)
                << bytes << " bytes: exit code " << outcome.code << ", signal " << outcome.signal;
            ranOut = ranOut || outcome.output.find("-71016") != std::string::npos ||
                     outcome.output.find("refused") != std::string::npos;
            answered = answered || outcome.output.find("-71016") == std::string::npos &&
                                       outcome.output.find("refused") == std::string::npos;
        }
    }
    EXPECT_TRUE(ranOut) << "no limit was small enough to matter";
    EXPECT_TRUE(answered) << "no limit left room to load";
}

}  // namespace
