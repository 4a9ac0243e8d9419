// Export costs against yardsticks measured in the same binary.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>

#include "KVPXIeSMu.h"
#include "bridgeaccess/tSmbusLibrary.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "source/LibraryLifecycle.h"
#include "support/Registry.h"
#include "support/TestSupport.h"

namespace {

// Has to be spelled exactly like the name BM_Yardstick_LockAndMapLookup builds for its entry 0, so
// that the yardstick times a lookup that hits.
constexpr char kModule[] = "Bench M0 (SMBus 0)";

// Index 0 gets SMBUSVIDPID 1AB40201, the vendor and product of SMBus 0 in kChassis. The other 999
// descriptions get 1AB40F00, which neither controller has, so they add to the folder's size
// without adding a match.
std::string Description(int index) {
    return "[ModuleId]\nVendor = Bench\nModel = M" + std::to_string(index) +
           "\nSMBUSVIDPID = 1AB4" + (index == 0 ? std::string("0201") : std::string("0F00")) +
           "\n[ModuleParams]\nModuleStyle = Remote\nPossibleLinkTypes = x4\n"
           "MaximumLinkWidths = 8,8,0,0,8,0\n[2LinkBusNumbers]\nLink1 = push8\nLink2 = push10\n";
}

// Goes together with Description and BM_SmbusOperation: product 0x0201 is what the description of
// M0 names, and device 0x50 holds the byte at 0x10 that the operation reads. SMBus 1 has product
// 0x0202, which no description names.
const char kChassis[] = R"({"controllers": [
    {"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0201", "bus": 0,
     "eeprom": {"links": 2}, "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]},
    {"name": "SMBus 1", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0202", "bus": 0}],
  "pci": [{"bus": 0, "device": 1, "function": 0, "secondaryBus": 1, "attribute8": 4},
          {"bus": 0, "device": 2, "function": 0, "secondaryBus": 2, "attribute8": 8}]})";

// One installation for the whole run: 1,000 descriptions, the registry, a chassis.
struct Installation {
    Installation() {
        for (int i = 0; i < 1000; ++i) {
            dir.Write("PXIe System Modules/m" + std::to_string(i) + ".ini", Description(i));
        }
        kvtest::RegisterDescriptionBase(dir.Path());
        kvtest::SetEnv("KVSIM_CHASSIS", dir.Write("chassis.json", kChassis).string().c_str());
        folder = (dir.Path() / "PXIe System Modules").string();
        // Attach comes after the descriptions, the registry and KVSIM_CHASSIS are in place, so
        // that the library finds them from its first look on.
        nKvPxieSM_4_0_1::KvLibraryAttach();
        uint32_t count = 0;
        // The first count runs here, outside the timed loops, so that BM_SteadyStateGetCount
        // doesn't time the first query over 1,000 new files.
        PXISA_SystemModule_GetCount("Bench", "M0", &count);
    }
    // The destructor's body runs before the members are destroyed, so the library is detached
    // while dir still exists.
    ~Installation() { nKvPxieSM_4_0_1::KvLibraryDetach(); }
    kvtest::TempDir dir;
    std::string folder;
};

// The static local is built on the first call and shared from then on. Its initialisation is
// thread-safe, so the threads of BM_SmbusOperation can all call this: one builds, the others wait.
Installation& Installed() {
    static Installation installation;
    return installation;
}

void BM_CachedGetInformation(benchmark::State& state) {
    Installed();
    uint32_t value = 0;
    PXISA_SystemModule_GetInformation(kModule, "SMBus 0", 101, &value);  // fills the module
    for (auto _ : state) {
        benchmark::DoNotOptimize(PXISA_SystemModule_GetInformation(kModule, "SMBus 0", 101, &value));
    }
}
BENCHMARK(BM_CachedGetInformation);

void BM_Yardstick_LockAndMapLookup(benchmark::State& state) {
    std::mutex lock;
    std::map<std::string, int> modules;
    for (int i = 0; i < 4; ++i) modules["Bench M" + std::to_string(i) + " (SMBus 0)"] = i;
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(lock);
        // find takes a std::string, so each pass also builds one from kModule. Its 18 characters
        // exceed the 15 that libstdc++ stores inline, so an allocation is part of the yardstick.
        benchmark::DoNotOptimize(modules.find(kModule));
    }
}
BENCHMARK(BM_Yardstick_LockAndMapLookup);

void BM_SteadyStateGetCount(benchmark::State& state) {
    Installed();
    uint32_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PXISA_SystemModule_GetCount("Bench", "M0", &count));
    }
}
BENCHMARK(BM_SteadyStateGetCount);

// What a steady-state discovery cannot avoid: the folder's time and the enumeration, and
// with `moduleReads` also the two reads a module of a matching controller makes of it (its
// name and its bus), so that what is left of GetCount is the library's own work.
void FolderTimeAndEnumeration(benchmark::State& state, bool moduleReads) {
    // Installed() also sets up the chassis, so it has to come before the first call through smbus.
    const std::string folder = Installed().folder;
    // The SMBus access library through the table the library calls it by.
    const nKvPxieSM_4_0_1::tSmbusLibrary& smbus = nKvPxieSM_4_0_1::KvLinkedSmbusLibrary();
    for (auto _ : state) {
        nKvPxieSM_4_0_1::tStatus status;
        uint64_t time = 0;
        nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0::GetLastWriteTime(folder.c_str(), &time, status);
        uint32_t count = 0;
        int32_t listStatus = 0;
        uint64_t* controllers = smbus.listControllers(&count, &listStatus);
        for (uint32_t i = 0; i < count; ++i) {
            // The two controllers of kChassis cost three reads each, six a pass, and moduleReads
            // makes it eight. The values aren't used, so both ids can share one variable.
            uint32_t enabled = 0;
            uint16_t id = 0;
            smbus.getControllerAttribute(controllers[i], 1002, &enabled);
            smbus.getControllerAttribute(controllers[i], 103, &id);
            smbus.getControllerAttribute(controllers[i], 104, &id);
            // Index 0 relies on SMBus 0 being listed first, as it is in kChassis.
            if (moduleReads && i == 0) {  // the one controller that matches "Bench" "M0"
                const char* name = nullptr;
                smbus.getControllerAttribute(controllers[i], 301, &name);
                smbus.getControllerAttribute(controllers[i], 105, &id);
            }
        }
        // Released in every pass, since every pass obtains a new list.
        smbus.releaseControllerList(count, controllers);
        benchmark::DoNotOptimize(time);
    }
}

void BM_Yardstick_FolderTimeAndEnumeration(benchmark::State& state) {
    FolderTimeAndEnumeration(state, false);
}
BENCHMARK(BM_Yardstick_FolderTimeAndEnumeration);

void BM_Yardstick_FolderTimeEnumerationAndModuleReads(benchmark::State& state) {
    FolderTimeAndEnumeration(state, true);
}
BENCHMARK(BM_Yardstick_FolderTimeEnumerationAndModuleReads);

void BM_SmbusOperation(benchmark::State& state) {
    Installed();
    uint32_t readLength = 0;
    uint8_t data[2];
    for (auto _ : state) {
        // 0xA1 is the address byte with the read bit: 0x50 shifted left by one, plus 1, which is
        // the device in kChassis.
        benchmark::DoNotOptimize(PXISA_SystemModule_SMBusOperation(
            "m", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA1, 0x10, 0, 0, nullptr, &readLength, data));
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time is used because CPU time would leave out what a thread spends waiting for
// another.
BENCHMARK(BM_SmbusOperation)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
