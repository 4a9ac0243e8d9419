// A simulator loaded by the platform's loader and called from two threads unloads when
// it is unloaded while one of the threads lives on, and a later load starts afresh, for
// that thread too.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "LoadedModules.h"
#include "loader/KvpxiLibrary.h"

namespace kvsimtest {
namespace {

struct SimulatorFile {
    const char* base;              // the file name without the platform's decoration
    const char* function;          // a function of the closed library, by name
    uint32_t ordinal;              // and by ordinal
    void (*call)(void* function);  // calls it with its own type
    const char* callCount;         // the control API's call count
};

void PrintTo(const SimulatorFile& file, std::ostream* out) {
    *out << file.base;
}

using CallCount = uint32_t (*)(uint32_t);

void CallCloseConnection(void* function) {
    reinterpret_cast<int32_t (*)(uint64_t)>(function)(0);
}

void CallClose(void* function) {
    reinterpret_cast<int32_t (*)()>(function)();
}

// A thread that runs each job it is given and stays alive until destroyed.
class Worker {
public:
    Worker() : thread_([this] { Serve(); }) {}
    ~Worker() {
        Run(nullptr);
        thread_.join();
    }
    // Runs `job` on the thread and waits for it; a null job ends the thread.
    void Run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void Serve() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return pending_; });
            const bool last = !job_;
            if (job_) job_();
            pending_ = false;
            changed_.notify_all();
            if (last) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

using Unload = testing::TestWithParam<SimulatorFile>;

TEST_P(Unload, UnloadsWhileACallingThreadLivesAndALaterLoadStartsAfresh) {
    const SimulatorFile file = GetParam();
    // Beside the program, where the build puts it; this program does not link it.
    const std::string path = kvloader::ProgramFolder() + kvloader::LibraryFileName(file.base);
    ASSERT_FALSE(IsModuleLoaded(path));
    Worker worker;
    for (int load = 0; load < 2; ++load) {
        auto library = std::make_unique<kvloader::DynamicLibrary>(path);
        ASSERT_TRUE(library->IsOpen()) << library->Error();
        void* function = kvloader::PlatformHasOrdinals() ? library->Ordinal(uint16_t(file.ordinal))
                                                         : library->Symbol(file.function);
        const auto callCount = reinterpret_cast<CallCount>(library->Symbol(file.callCount));
        ASSERT_NE(function, nullptr);
        ASSERT_NE(callCount, nullptr);

        file.call(function);
        worker.Run([&] {
            file.call(function);
            file.call(function);
        });
        // Counts from zero on every load: nothing survived the last unload.
        EXPECT_EQ(callCount(file.ordinal), 3u) << "load " << load;

        library.reset();
        EXPECT_FALSE(IsModuleLoaded(path)) << path << " stays loaded after its unload";
    }
    // The worker ends only now, with the simulator gone: nothing of it may run then.
}

INSTANTIATE_TEST_SUITE_P(
    BothSimulators, Unload,
    testing::Values(
        SimulatorFile{"kvsmbus", "kvsmbus_CloseConnection", 402, CallCloseConnection,
                      "kvsim_smbus_CallCount"},
        SimulatorFile{"kvpxibaf", "kvpxibaf_Close", 1024, CallClose,
                      "kvsim_pxibaf_CallCount"}),
    [](const testing::TestParamInfo<SimulatorFile>& info) {
        return std::string(info.param.base);
    });

}  // namespace
}  // namespace kvsimtest
