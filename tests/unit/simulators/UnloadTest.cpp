// Linux: a simulator loaded by dlopen and called from two threads unloads on dlclose while
// one of the threads lives on, and a later load starts afresh, for that thread too.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace kvsimtest {
namespace {

struct SimulatorFile {
    const char* path;
    const char* function;        // a function of the closed library
    uint32_t ordinal;            // its ordinal
    void (*call)(void* function);  // calls it with its own type
    const char* callCount;       // the control API's call count
};

void PrintTo(const SimulatorFile& file, std::ostream* out) {
    *out << file.path;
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

class Unload : public testing::TestWithParam<SimulatorFile> {
protected:
    void* Load() {
        void* handle = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        return handle;
    }
    static bool Mapped(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        return handle != nullptr;
    }
};

TEST_P(Unload, DlcloseUnloadsWhileACallingThreadLivesAndALaterLoadStartsAfresh) {
    const SimulatorFile file = GetParam();
    ASSERT_FALSE(Mapped(file.path));
    Worker worker;
    for (int load = 0; load < 2; ++load) {
        void* handle = Load();
        ASSERT_NE(handle, nullptr);
        void* function = dlsym(handle, file.function);
        const auto callCount = reinterpret_cast<CallCount>(dlsym(handle, file.callCount));
        ASSERT_NE(function, nullptr);
        ASSERT_NE(callCount, nullptr);

        file.call(function);
        worker.Run([&] {
            file.call(function);
            file.call(function);
        });
        // Counts from zero on every load: nothing survived the last unload.
        EXPECT_EQ(callCount(file.ordinal), 3u) << "load " << load;

        dlclose(handle);
        EXPECT_FALSE(Mapped(file.path)) << file.path << " stays mapped after dlclose";
    }
    // The worker ends only now, with the simulator gone: nothing of it may run then.
}

INSTANTIATE_TEST_SUITE_P(
    BothSimulators, Unload,
    testing::Values(
        SimulatorFile{KVSIM_SMBUS_FILE, "kvsmbus_CloseConnection", 402, CallCloseConnection,
                      "kvsim_smbus_CallCount"},
        SimulatorFile{KVSIM_PXIBAF_FILE, "kvpxibaf_Close", 1024, CallClose,
                      "kvsim_pxibaf_CallCount"}),
    [](const testing::TestParamInfo<SimulatorFile>& info) {
        return std::string(info.param.function);
    });

}  // namespace
}  // namespace kvsimtest
