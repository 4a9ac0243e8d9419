// The description database over a folder of N copies of the example 627-byte
// description, each with its own model. Yardsticks in the same run: reading and
// checking the one new file (the floor of a refresh after it), listing the folder (what
// any refresh that finds a new file pays), one file read (the floor of a cold listing
// per file), one folder look per rebuild, and the file's own bytes (the heap a loaded
// description may take).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/files/fileFaults.h"
#include "quarks/memory/memory.h"

using namespace nKvPxieSM_4_0_1;

namespace {

namespace fs = std::filesystem;

std::string ExampleText() {
    std::ifstream file(fs::path(KV_SOURCE_DIR) / "examples" / "PXIe System Modules" / "KVE-4410.ini");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example with its model renamed, so that every file gives its own pair.
std::string DescriptionText(int serial) {
    std::string text = ExampleText();
    const std::string model = "Model = KVE-4410";
    text.replace(text.find(model), model.size(), "Model = M" + std::to_string(serial));
    return text;
}

// A base folder with N descriptions, named by the registry file for the library.
class DescriptionFolder {
public:
    explicit DescriptionFolder(int count)
        : base_(fs::temp_directory_path() / ("kvpxi-descriptions-bench-" + std::to_string(count))) {
        fs::remove_all(base_);
        fs::create_directories(Folder());
        for (int i = 0; i < count; ++i) Add(i);
        const fs::path registry = base_ / "registry.ini";
        std::ofstream(registry)
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\n"
            << "Path = " << base_.string() << "/\n";
        setenv("KVPXI_REGISTRY", registry.c_str(), 1);
        ResetDescriptionBaseFolder();
    }
    ~DescriptionFolder() {
        ResetDescriptionBaseFolder();
        fs::remove_all(base_);
    }
    fs::path Folder() const { return base_ / "PXIe System Modules"; }
    fs::path Add(int serial) const {
        const fs::path path = Folder() / ("d" + std::to_string(serial) + ".ini");
        std::ofstream(path) << DescriptionText(serial);
        return path;
    }
    // Rewrites the file of `serial` in place to describe the model of `model`.
    void Rewrite(int serial, int model) const {
        std::ofstream(Folder() / ("d" + std::to_string(serial) + ".ini")) << DescriptionText(model);
    }
    // Gives the folder a time no query has seen, whatever the clock's granularity.
    void MoveFolderTime() {
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + ++moves_, 0}};
        utimensat(AT_FDCWD, Folder().c_str(), times, 0);
    }

private:
    fs::path base_;
    long moves_ = 0;
};

size_t Listed(cPxiVoDeviceDbManager& manager) {
    tVector<tDescriptionKeyRef> keys;
    tStatus status;
    manager.ListDescriptionKeys(kSystemModuleKinds, keys, status);
    return keys.Size();
}

// A query after one file joined N: what the refresh costs. With `rewrite`, one more file
// was rewritten in place before: it is read again with the new one, found by the folder's
// notices without a look at the others.
void BM_Refresh(benchmark::State& state, bool rewrite) {
    const int count = static_cast<int>(state.range(0));
    DescriptionFolder folder(count);
    cPxiVoDeviceDbManager manager;
    Listed(manager);
    int serial = count;
    for (auto _ : state) {
        state.PauseTiming();
        if (rewrite) folder.Rewrite(serial % count, serial);
        folder.Add(serial++);
        folder.MoveFolderTime();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Listed(manager));
    }
}
BENCHMARK_CAPTURE(BM_Refresh, AfterAddingOneFile, false)
    ->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Refresh, AfterRewritingOneFileAndAddingOne, true)
    ->Arg(10000)->Unit(benchmark::kMicrosecond);

// Yardstick: reading and checking that one new file.
void BM_ReadOneNewFile(benchmark::State& state) {
    DescriptionFolder folder(1);
    cPxiVoDeviceDbManager manager;
    const std::string path = (folder.Folder() / "d0.ini").string();
    for (auto _ : state) {
        iPxiDeviceIni* description = nullptr;
        tStatus status;
        manager.CreateDescription(kPxieEmbeddedController, path.c_str(), &description, status);
        KvDelete(description);
    }
}
BENCHMARK(BM_ReadOneNewFile)->Unit(benchmark::kMicrosecond);

// Second yardstick: listing the folder of N files, which any refresh that finds a new
// file by listing pays.
void BM_ListFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DescriptionFolder folder(count);
    const std::string pattern = folder.Folder().string() + "/*.ini";
    for (auto _ : state) {
        tVector<tString> paths;
        tStatus status;
        nKvPxiDriverTools_1_0::FindFiles(pattern.c_str(), paths, status);
        benchmark::DoNotOptimize(paths.Size());
    }
}
BENCHMARK(BM_ListFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The first query over N files: checked file operations (a look at a file, an open, a
// read, a listing entry) per file. Yardstick: the operations of one file read alone.
void BM_ColdListingFileOperations(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DescriptionFolder folder(count);
    uint64_t operations = 0;
    for (auto _ : state) {
        ResetDescriptionBaseFolder();
        cPxiVoDeviceDbManager manager;
        KvFailFileOperationAt(0);
        benchmark::DoNotOptimize(Listed(manager));
        operations = KvFileOperationsSinceArm();
    }
    state.counters["operations_per_file"] = static_cast<double>(operations) / count;
    cPxiVoDeviceDbManager reader;
    const std::string path = (folder.Folder() / "d0.ini").string();
    iPxiDeviceIni* description = nullptr;
    tStatus status;
    KvFailFileOperationAt(0);
    reader.CreateDescription(kPxieEmbeddedController, path.c_str(), &description, status);
    state.counters["yardstick_one_file_read"] = static_cast<double>(KvFileOperationsSinceArm());
    KvDelete(description);
}
BENCHMARK(BM_ColdListingFileOperations)->Arg(1000)->Arg(10000)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A cache rebuild over N pairs, as the cache makes it: one listing, then every pair
// looked up. Counts the checked file operations (the folder's time, in steady state).
void BM_RebuildFolderLooks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DescriptionFolder folder(count);
    cPxiVoDeviceDbManager manager;
    Listed(manager);
    uint64_t operations = 0;
    for (auto _ : state) {
        KvFailFileOperationAt(0);
        const cPxiVoDeviceDbManager::tRefreshHold hold(&manager);
        tVector<tDescriptionKeyRef> keys;
        tStatus status;
        manager.ListDescriptionKeys(kSystemModuleKinds, keys, status);
        for (const tDescriptionKeyRef& key : keys) {
            iPxiDeviceIni* description = nullptr;
            manager.FindDescription(kSystemModuleKinds, key.vendor, key.model, &description,
                                    status);
        }
        operations = KvFileOperationsSinceArm();
    }
    state.counters["folder_looks"] = static_cast<double>(operations);
    state.counters["yardstick_looks"] = 1;
}
BENCHMARK(BM_RebuildFolderLooks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The heap the loaded database takes per description, against the file's bytes.
void BM_HeapPerDescription(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DescriptionFolder folder(count);
    double perDescription = 0;
    for (auto _ : state) {
        ResetDescriptionBaseFolder();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto* manager = new cPxiVoDeviceDbManager;
        benchmark::DoNotOptimize(Listed(*manager));
        const size_t after = mallinfo2().uordblks;
        perDescription = static_cast<double>(after - before) / count;
        delete manager;
    }
    const double fileBytes = static_cast<double>(DescriptionText(0).size());
    state.counters["heap_bytes_per_description"] = perDescription;
    state.counters["yardstick_file_bytes"] = fileBytes;
    state.counters["ratio"] = perDescription / fileBytes;
}
BENCHMARK(BM_HeapPerDescription)->Arg(1000)->Arg(10000)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
