// INI parse plus lookups: this reader against inih on the same text, a 2 KiB
// description-like file and files of 5 to 4,957 sections (the last about 1 MiB). inih's
// side keeps what it reads in an ordered map with names folded to lower case, so that it
// can answer the same lookups. A last benchmark weighs the heap the reader's document
// holds at its peak against the size of the 1 MiB text.
#include <benchmark/benchmark.h>
#include <ini.h>
#include <malloc.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pxidrivertools/inifile/IniReader.h"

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

constexpr int kDescription = 0;          // the argument that picks the description-like file
constexpr int kOneMebibyte = 4957;       // sections of the 1 MiB file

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
// 4,957 sections make about 1 MiB.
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

const Workload& Work(int sections) {
    static std::map<int, Workload> made;
    auto it = made.find(sections);
    if (it == made.end()) {
        it = made.emplace(sections, sections == kDescription ? DescriptionLike() : ManySections(sections)).first;
    }
    return it->second;
}

void ReaderParseAndLookups(benchmark::State& state, bool lookups) {
    const Workload& work = Work(static_cast<int>(state.range(0)));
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

using InihStore = std::map<std::string, std::string>;

int StoreValue(void* user, const char* section, const char* name, const char* value) {
    auto& store = *static_cast<InihStore*>(user);
    store[Folded(section) + '=' + Folded(name)] = value;
    return 1;
}

void InihParseAndLookups(benchmark::State& state, bool lookups) {
    const Workload& work = Work(static_cast<int>(state.range(0)));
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
    const Workload& work = Work(kOneMebibyte);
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

// Argument 0: the 2 KiB description; otherwise the number of sections.
void Sizes(benchmark::internal::Benchmark* benchmark) {
    for (int sections : {kDescription, 5, 100, 1000, kOneMebibyte}) benchmark->Arg(sections);
    benchmark->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Reader_Parse)->Apply(Sizes);
BENCHMARK(BM_Inih_Parse)->Apply(Sizes);
BENCHMARK(BM_Reader_ParseAndLookups)->Apply(Sizes);
BENCHMARK(BM_Inih_ParseAndLookups)->Apply(Sizes);
BENCHMARK(BM_Reader_PeakMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
