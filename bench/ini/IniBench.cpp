// INI parse plus lookups: this reader against inih on the same text, in every shape that
// could make a reader superlinear: a 2 KiB description-like file, 5 to 100,000 sections,
// one section of 12,500 to 50,000 keys, long lines, repeated keys and repeated section
// headers. inih's side keeps what it reads in an unordered_map with names folded to lower
// case, so that it can answer the same lookups. The lock-time benchmarks load files under
// the 1 MiB cap (100,000 sections, one section of 60,000 keys, a registry file of 100,000
// sections) against a straight read of the same file, and report the ratio. A last
// benchmark weighs the heap the reader's document holds at its peak against the size of
// a 1 MiB text.
#include <benchmark/benchmark.h>
#include <ini.h>
#include <malloc.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pxidrivertools/inifile/IniReader.h"
#include "pxidrivertools/winlap/Filesystem.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0;

// The link wraps malloc and free for this program's own objects, the reader's allocation
// hook among them (libraries loaded at run time are not wrapped), so these counters see
// exactly the reader's heap. They count only while the memory benchmark runs, so that
// the timed benchmarks pay nothing for them.
namespace {
bool gCounting = false;
size_t gHeapInUse = 0;
size_t gHeapPeak = 0;
}  // namespace

extern "C" void* __real_malloc(size_t bytes);
extern "C" void __real_free(void* memory);

extern "C" void* __wrap_malloc(size_t bytes) {
    void* memory = __real_malloc(bytes);
    if (gCounting && memory != nullptr) {
        gHeapInUse += malloc_usable_size(memory);
        if (gHeapInUse > gHeapPeak) gHeapPeak = gHeapInUse;
    }
    return memory;
}

extern "C" void __wrap_free(void* memory) {
    if (gCounting && memory != nullptr) gHeapInUse -= malloc_usable_size(memory);
    __real_free(memory);
}

namespace {

// The shapes of text, each with a size argument.
enum Shape : int {
    kDescription,       // the 2 KiB description-like file (size unused)
    kSections,          // sections of ten keys
    kOneSection,        // one section of that many keys
    kLongLines,         // that many lines, 1 MiB in all, in one section
    kRepeatedKeys,      // that many lines cycling through 100 keys of one section
    kRepeatedSections,  // that many headers cycling through 10 sections, a new key under each
    kBareSections,      // sections without keys, "[S<n>]"
    kShortKeys,         // one section of that many keys "K<n>=<n>"
    kRegistry,          // bare sections, then the registry key the library reads
};

constexpr int kOneMebibyte = 5000;  // sections of ten keys in about 1 MiB

struct Workload {
    std::string text;
    std::vector<std::pair<std::string, std::string>> lookups;  // section, key
};

// A system-module description, repeated in numbered link sections up to 2 KiB.
Workload DescriptionLike() {
    Workload work;
    work.text =
        "; System-module description\r\n"
        "[Module]\r\n"
        "Vendor = Kalvern\r\n"
        "Model = KV-8880\r\n"
        "ModuleStyle = Embedded\r\n"
        "SMBUSVIDPID = 1AB4:0201\r\n"
        "SMBIOSProductName = \"KV-8880 Embedded Controller\"\r\n"
        "MaximumLinkWidths = 8,8,4,4,0,0\r\n"
        "SupportsSysMon = Yes\r\n"
        "Description Line1 = \"Four-link embedded controller \"\r\n"
        "Description Line2 = \"for PXI Express chassis\"\r\n";
    for (const char* key : {"Vendor", "Model", "ModuleStyle", "SMBUSVIDPID", "SMBIOSProductName",
                            "MaximumLinkWidths", "SupportsSysMon"}) {
        work.lookups.emplace_back("Module", key);
    }
    for (int link = 1; work.text.size() < 1800; ++link) {
        const std::string section = "Link" + std::to_string(link);
        work.text += "\r\n[" + section + "]\r\n";
        work.text += "BusPath = 0:1C." + std::to_string(link) + "/0.0/" + std::to_string(link) + ".0\r\n";
        work.text += "Width = " + std::to_string(link % 2 == 0 ? 4 : 8) + "\r\n";
        work.text += "Slot = " + std::to_string(link + 1) + "\r\n";
        work.text += "Ports = 01" + std::to_string(link) + "0, 02" + std::to_string(link) + "0\r\n";
        for (const char* key : {"BusPath", "Width", "Slot", "Ports"}) work.lookups.emplace_back(section, key);
    }
    work.text += "\r\n[P2P]\r\n";
    while (work.text.size() < 2048) {
        const std::string key = "Port" + std::to_string(work.text.size());
        work.text += key + " = 0100,0200,0300\r\n";
        work.lookups.emplace_back("P2P", key);
    }
    return work;
}

// `sections` sections of ten keys each; every fifth key is looked up, in file order.
// 5,000 sections make about 1 MiB.
Workload ManySections(int sections) {
    Workload work;
    for (int section = 0; section < sections; ++section) {
        const std::string name = "Device " + std::to_string(section);
        work.text += "[" + name + "]\n";
        for (int key = 0; key < 10; ++key) {
            const std::string keyName = "Key" + std::to_string(key);
            work.text += keyName + " = value " + std::to_string(section) + "-" + std::to_string(key) + "\n";
            if ((section * 10 + key) % 5 == 0) work.lookups.emplace_back(name, keyName);
        }
    }
    return work;
}

Workload OneSection(int keys) {
    Workload work;
    work.text = "[Only]\n";
    for (int key = 0; key < keys; ++key) {
        const std::string name = "Key" + std::to_string(key);
        work.text += name + " = value " + std::to_string(key) + "\n";
        if (key % 5 == 0) work.lookups.emplace_back("Only", name);
    }
    return work;
}

Workload LongLines(int lines) {
    Workload work;
    work.text = "[Long]\n";
    const std::string value((size_t{1} << 20) / size_t(lines), 'v');
    for (int line = 0; line < lines; ++line) {
        const std::string name = "Key" + std::to_string(line);
        work.text += name + " = " + value + "\n";
        work.lookups.emplace_back("Long", name);
    }
    return work;
}

Workload RepeatedKeys(int lines) {
    Workload work;
    work.text = "[Same]\n";
    for (int line = 0; line < lines; ++line) {
        work.text += "Key" + std::to_string(line % 100) + " = value " + std::to_string(line) + "\n";
    }
    for (int key = 0; key < 100; ++key) work.lookups.emplace_back("Same", "Key" + std::to_string(key));
    return work;
}

Workload RepeatedSections(int headers) {
    Workload work;
    for (int header = 0; header < headers; ++header) {
        const std::string name = "Section " + std::to_string(header % 10);
        const std::string key = "Key" + std::to_string(header / 10);
        work.text += "[" + name + "]\n" + key + " = value\n";
        if (header % 5 == 0) work.lookups.emplace_back(name, key);
    }
    return work;
}

Workload BareSections(int sections) {
    Workload work;
    for (int section = 0; section < sections; ++section) {
        work.text += "[S" + std::to_string(section) + "]\n";
        if (section % 5 == 0) work.lookups.emplace_back("S" + std::to_string(section), "Key");
    }
    return work;
}

Workload ShortKeys(int keys) {
    Workload work;
    work.text = "[Only]\n";
    for (int key = 0; key < keys; ++key) {
        const std::string number = std::to_string(key);
        work.text += "K" + number + "=" + number + "\n";
        if (key % 5 == 0) work.lookups.emplace_back("Only", "K" + number);
    }
    return work;
}

// A registry file whose one key the library reads comes after `sections` others.
Workload Registry(int sections) {
    Workload work = BareSections(sections);
    work.text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion]\n"
                 "Path = /usr/share/kvpxi\n";
    work.lookups = {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion", "Path"}};
    return work;
}

Workload Make(Shape shape, int size) {
    switch (shape) {
    case kDescription:
        return DescriptionLike();
    case kSections:
        return ManySections(size);
    case kOneSection:
        return OneSection(size);
    case kLongLines:
        return LongLines(size);
    case kRepeatedKeys:
        return RepeatedKeys(size);
    case kRepeatedSections:
        return RepeatedSections(size);
    case kBareSections:
        return BareSections(size);
    case kShortKeys:
        return ShortKeys(size);
    case kRegistry:
        return Registry(size);
    }
    return {};
}

const Workload& Work(const benchmark::State& state) {
    static std::map<std::pair<int, int>, Workload> made;
    const std::pair<int, int> key{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, Make(static_cast<Shape>(key.first), key.second)).first;
    return it->second;
}

void ReaderParseAndLookups(benchmark::State& state, bool lookups) {
    const Workload& work = Work(state);
    for (auto _ : state) {
        tIniDocument* document = IniCreateDocument();
        benchmark::DoNotOptimize(IniParseMemory(document, work.text.data(), work.text.size()));
        if (lookups) {
            for (const auto& [section, key] : work.lookups) {
                const char* text = nullptr;
                benchmark::DoNotOptimize(IniGetString(document, section.c_str(), key.c_str(), &text));
            }
        }
        IniFreeDocument(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * work.text.size()));
}

std::string Folded(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

using InihStore = std::unordered_map<std::string, std::string>;

int StoreValue(void* user, const char* section, const char* name, const char* value) {
    auto& store = *static_cast<InihStore*>(user);
    store[Folded(section) + '=' + Folded(name)] = value;
    return 1;
}

void InihParseAndLookups(benchmark::State& state, bool lookups) {
    const Workload& work = Work(state);
    for (auto _ : state) {
        InihStore store;
        benchmark::DoNotOptimize(ini_parse_string(work.text.c_str(), StoreValue, &store));
        if (lookups) {
            for (const auto& [section, key] : work.lookups) {
                benchmark::DoNotOptimize(store.find(Folded(section.c_str()) + '=' + Folded(key.c_str())));
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * work.text.size()));
}

// Peak heap of one parse of the 1 MiB text (document, index, line buffers and the
// reader's state together) and what the document keeps after it, per byte of text.
void BM_Reader_PeakMemory(benchmark::State& state) {
    const Workload& work = Work(state);
    size_t peak = 0;
    size_t kept = 0;
    for (auto _ : state) {
        gHeapInUse = gHeapPeak = 0;
        gCounting = true;
        tIniDocument* document = IniCreateDocument();
        benchmark::DoNotOptimize(IniParseMemory(document, work.text.data(), work.text.size()));
        kept = gHeapInUse;
        peak = gHeapPeak;
        IniFreeDocument(document);
        gCounting = false;
    }
    const double text = static_cast<double>(work.text.size());
    state.counters["text_bytes"] = text;
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_text_byte"] = static_cast<double>(peak) / text;
    state.counters["kept_per_text_byte"] = static_cast<double>(kept) / text;
}

void BM_Reader_Parse(benchmark::State& state) { ReaderParseAndLookups(state, false); }
void BM_Inih_Parse(benchmark::State& state) { InihParseAndLookups(state, false); }
void BM_Reader_ParseAndLookups(benchmark::State& state) { ReaderParseAndLookups(state, true); }
void BM_Inih_ParseAndLookups(benchmark::State& state) { InihParseAndLookups(state, true); }

// A file of the workload's text in the temporary folder, removed at the end of the run.
class TextFile {
public:
    explicit TextFile(const std::string& text) {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/ini_bench_" +
                std::to_string(text.size()) + ".ini";
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        wide_.assign(path_.begin(), path_.end());
    }
    ~TextFile() { std::remove(path_.c_str()); }
    const char16_t* Wide() const { return wide_.c_str(); }

private:
    std::string path_;
    std::u16string wide_;
};

// What the library's lock covers for one such file: IniLoadFile, and the lookups of its
// caller. The yardstick, timed in the same loop, is the straight read of the same file
// that IniLoadFile starts with; the counter load_per_read is the ratio of the two.
void BM_LockTime_LoadFile(benchmark::State& state) {
    const Workload& work = Work(state);
    const TextFile file(work.text);
    using Clock = std::chrono::steady_clock;
    Clock::duration read{};
    Clock::duration load{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            tStatus status;
            tFileBytes bytes;
            ReadWholeFile(file.Wide(), kIniLargestFile, bytes, status);
            if (status.IsError()) state.SkipWithError("the file cannot be read");
            benchmark::DoNotOptimize(bytes.Data());
        }
        const Clock::time_point middle = Clock::now();
        tIniDocument* document = IniCreateDocument();
        if (IniLoadFile(document, file.Wide()) != kIniResultOk) state.SkipWithError("the file cannot be parsed");
        for (const auto& [section, key] : work.lookups) {
            const char* text = nullptr;
            benchmark::DoNotOptimize(IniGetString(document, section.c_str(), key.c_str(), &text));
        }
        IniFreeDocument(document);
        const Clock::time_point end = Clock::now();
        read += middle - start;
        load += end - middle;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["text_bytes"] = static_cast<double>(work.text.size());
    state.counters["read_us"] = std::chrono::duration<double, std::micro>(read).count() / iterations;
    state.counters["load_us"] = std::chrono::duration<double, std::micro>(load).count() / iterations;
    state.counters["load_per_read"] = static_cast<double>(load.count()) / static_cast<double>(read.count());
}

// Every shape and size; {shape, size}.
void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({kDescription, 0});
    for (int sections : {5, 100, 1000, kOneMebibyte, 100000}) benchmark->Args({kSections, sections});
    for (int keys : {12500, 25000, 50000}) benchmark->Args({kOneSection, keys});
    for (int lines : {1, 16, 1024}) benchmark->Args({kLongLines, lines});
    benchmark->Args({kRepeatedKeys, 50000});
    benchmark->Args({kRepeatedSections, 50000});
    benchmark->Unit(benchmark::kMicrosecond);
}

void LockTimeFiles(benchmark::internal::Benchmark* benchmark) {
    for (int sections : {25000, 50000, 100000}) benchmark->Args({kBareSections, sections});
    benchmark->Args({kShortKeys, 60000});
    benchmark->Args({kRegistry, 100000});
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Reader_Parse)->Apply(Sizes);
BENCHMARK(BM_Inih_Parse)->Apply(Sizes);
BENCHMARK(BM_Reader_ParseAndLookups)->Apply(Sizes);
BENCHMARK(BM_Inih_ParseAndLookups)->Apply(Sizes);
BENCHMARK(BM_LockTime_LoadFile)->Apply(LockTimeFiles);
BENCHMARK(BM_Reader_PeakMemory)->Args({kSections, kOneMebibyte})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
