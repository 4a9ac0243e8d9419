// A client that does to the library what a process around it may do while calls are
// inside: exit, fork, cancel threads. Run by ProcessAroundTest, one mode per run:
//   process-client exit-main LIBRARY VENDOR MODEL     16 threads in exports, main calls exit
//   process-client exit-worker LIBRARY VENDOR MODEL   16 threads in exports, one calls exit
//   process-client fork LIBRARY VENDOR MODEL          20 forks beside 16 threads in exports;
//                                                     each child's calls must work
//   process-client cancel LIBRARY VENDOR MODEL        20 rounds of 16 threads cancelled in
//                                                     exports; the library must still work
//   process-client unload-then-fork LIBRARY VENDOR MODEL
//                                                     1000 loads and unloads, forking while
//                                                     loaded and after: no handler of an
//                                                     unloaded copy stays, no descriptor left
//   process-client no-descriptors LIBRARY VENDOR MODEL
//                                                     the first query with every descriptor
//                                                     in use (limits 3, 5, 8), each in a new
//                                                     child: once they are free, the next
//                                                     query answers
//   process-client limited SIMULATOR HEADROOM         loads the SMBus simulator with HEADROOM
//                                                     bytes of address space left and calls it
// KVTEST_PRELOAD may name libraries (separated by ':') loaded first and globally: the
// Linux hardware libraries then stand in for the simulators. Exit status 0 when the
// mode's checks hold; a crash or abort shows as a signal.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KVPXIeSMu.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRepeats = 20;

struct tExports {
    decltype(&PXISA_SystemModule_GetCount) getCount;
    decltype(&PXISA_SystemModule_GetName) getName;
    decltype(&PXISA_SystemModule_GetInformation) getInformation;
    decltype(&PXISA_SystemModule_GetChassisEEPROM) getEeprom;
    decltype(&PXISA_SystemModule_SMBusOperation) smbusOperation;
    decltype(&KVPXI_SystemModule_GetCount_NoCache) getCountNoCache;
    decltype(&KVPXI_SystemModule_UpdateCache) updateCache;
};

tExports gExports;
const char* gVendor = nullptr;
const char* gModel = nullptr;
uint32_t gExpectedCount = 0;
char gModuleName[256];
char gSmbusName[256];
int32_t gSmbusStatus = 0;  // what the SMBus operation of the checks gives
std::atomic<int> gCallsMade{0};
std::atomic<bool> gStop{false};
std::atomic<bool> gCancelStateLost{false};

template <typename Function>
void Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        std::fprintf(stderr, "no export %s\n", name);
        std::exit(2);
    }
}

void Preload() {
    const char* list = std::getenv("KVTEST_PRELOAD");
    std::string names = list == nullptr ? "" : list;
    for (size_t start = 0; start < names.size();) {
        const size_t end = std::min(names.find(':', start), names.size());
        const std::string name = names.substr(start, end - start);
        if (dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(2);
        }
        start = end + 1;
    }
}

int32_t ReadSmbusByte() {
    uint8_t byte = 0;
    uint32_t length = 0;
    return gExports.smbusOperation(gModuleName, gSmbusName, PXISA_SMBUS_READ_BYTE, 0xA0, 0x10, 0,
                                   0, nullptr, &length, &byte);
}

void* Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return nullptr;
    }
    Bind(library, "PXISA_SystemModule_GetCount", gExports.getCount);
    Bind(library, "PXISA_SystemModule_GetName", gExports.getName);
    Bind(library, "PXISA_SystemModule_GetInformation", gExports.getInformation);
    Bind(library, "PXISA_SystemModule_GetChassisEEPROM", gExports.getEeprom);
    Bind(library, "PXISA_SystemModule_SMBusOperation", gExports.smbusOperation);
    Bind(library, "KVPXI_SystemModule_GetCount_NoCache", gExports.getCountNoCache);
    Bind(library, "KVPXI_SystemModule_UpdateCache", gExports.updateCache);
    return library;
}

// The pair's count and its first module's names, as every later check expects them.
bool Discover() {
    if (gExports.getCount(gVendor, gModel, &gExpectedCount) != 0 || gExpectedCount == 0 ||
        gExports.getName(gVendor, gModel, 1, gModuleName, gSmbusName) != 0) {
        std::fprintf(stderr, "discovery of %s %s failed\n", gVendor, gModel);
        return false;
    }
    gSmbusStatus = ReadSmbusByte();
    return true;
}

// One export of each kind in turn, the pair's discovery and an unknown pair's among them.
void CallOne(int which) {
    uint32_t count = 0;
    uint32_t value = 0;
    uint8_t bytes[256];
    uint32_t length = 0;
    char name[256];
    char smbus[256];
    switch (which % 9) {
    case 0: gExports.getCount(gVendor, gModel, &count); break;
    case 1: gExports.getCount("Nobody", "Nothing", &count); break;
    case 2: gExports.getCountNoCache(gVendor, gModel, &count); break;
    case 3: gExports.getCountNoCache("Nobody", "Nothing", &count); break;
    case 4: gExports.updateCache(); break;
    case 5: gExports.getName(gVendor, gModel, 1, name, smbus); break;
    case 6: gExports.getInformation(gModuleName, gSmbusName, PXISA_ATTR_LINK_COUNT, &value); break;
    case 7: gExports.getEeprom(gModuleName, gSmbusName, bytes); break;
    default:
        gExports.smbusOperation(gModuleName, gSmbusName, PXISA_SMBUS_READ_BYTE, 0xA0, 0x10, 0, 0,
                                nullptr, &length, bytes);
        break;
    }
}

// Calls without pause; a cancellation reaches the thread only between calls, and each
// call must give the thread back the cancellation state it had.
void* CallForever(void* seed) {
    for (int call = static_cast<int>(reinterpret_cast<intptr_t>(seed));; ++call) {
        CallOne(call);
        int previous = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
        if (previous != PTHREAD_CANCEL_ENABLE) gCancelStateLost = true;
        gCallsMade.fetch_add(1);
        if (gStop.load()) return nullptr;
        pthread_testcancel();
    }
}

void* CallThenExit(void* seed) {
    for (int call = static_cast<int>(reinterpret_cast<intptr_t>(seed)); call < 200; ++call) CallOne(call);
    std::exit(0);
}

std::vector<pthread_t> StartCallers(void* (*body)(void*), int count) {
    std::vector<pthread_t> threads(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        pthread_create(&threads[static_cast<size_t>(i)], nullptr, body, reinterpret_cast<void*>(intptr_t(i)));
    return threads;
}

void WaitForCalls(int count) {
    while (gCallsMade.load() < count) usleep(100);
}

int ExitUnderCalls(bool fromWorker) {
    if (fromWorker) {
        StartCallers(CallForever, kThreads - 1);
        StartCallers(CallThenExit, 1);
        pause();
    }
    StartCallers(CallForever, kThreads);
    WaitForCalls(4 * kThreads);
    std::exit(0);
}

// In a child: the calls of a process made while other threads were anywhere in the library.
int ChildChecks() {
    uint32_t count = 0;
    uint32_t held = 0;
    if (gExports.getCount(gVendor, gModel, &count) != 0 || count != gExpectedCount) return 3;
    if (gExports.getCountNoCache(gVendor, gModel, &held) != 0 || held != gExpectedCount) return 4;
    if (gExports.updateCache() < 0) return 5;
    if (ReadSmbusByte() != gSmbusStatus) return 6;
    return 0;
}

// Forks and waits for the child's checks.
bool ForkedChildPasses(int (*checks)()) {
    const pid_t child = fork();
    if (child == 0) _exit(checks());
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::fprintf(stderr, "child: %s %d\n", WIFEXITED(status) ? "exit" : "signal",
                 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
}

int ForkBesideCalls() {
    std::vector<pthread_t> threads = StartCallers(CallForever, kThreads);
    int failures = 0;
    for (int i = 0; i < kRepeats; ++i) {
        WaitForCalls(gCallsMade.load() + kThreads);
        if (!ForkedChildPasses(ChildChecks)) ++failures;
    }
    gStop = true;
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return failures == 0 ? 0 : 1;
}

int CancelInCalls() {
    for (int round = 0; round < kRepeats; ++round) {
        std::vector<pthread_t> threads = StartCallers(CallForever, kThreads);
        WaitForCalls(gCallsMade.load() + 2 * kThreads);
        for (pthread_t thread : threads) pthread_cancel(thread);
        for (pthread_t thread : threads) pthread_join(thread, nullptr);
        uint32_t count = 0;
        if (gExports.getCount(gVendor, gModel, &count) != 0 || count != gExpectedCount) {
            std::fprintf(stderr, "round %d: the library no longer answers\n", round);
            return 1;
        }
    }
    if (gCancelStateLost) {
        std::fprintf(stderr, "an export left cancellation disabled\n");
        return 1;
    }
    return 0;
}

int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

int UnloadThenFork(const char* path) {
    const int descriptors = OpenDescriptors();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        void* library = Load(path);
        if (library == nullptr || !Discover()) return 1;
        if (cycle % 100 == 0 && !ForkedChildPasses(ChildChecks)) {
            std::fprintf(stderr, "cycle %d: the child's calls failed\n", cycle);
            return 1;
        }
        dlclose(library);
        if (dlopen(path, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
            std::fprintf(stderr, "the library stays loaded after dlclose\n");
            return 1;
        }
    }
    if (!ForkedChildPasses([] { return 0; })) return 1;
    if (OpenDescriptors() != descriptors) {
        std::fprintf(stderr, "descriptors: %d before, %d after\n", descriptors, OpenDescriptors());
        return 1;
    }
    return 0;
}

rlim_t gDescriptorLimit = 0;

// The first queries of a process, made with no descriptor free, may fail however they
// must; once descriptors are free, the next query answers in full: nothing of the failure
// stays.
int FirstQueryWithoutDescriptors() {
    for (const rlim_t limit : {3, 5, 8}) {
        gDescriptorLimit = limit;
        const bool passes = ForkedChildPasses([]() -> int {
            rlimit saved{};
            getrlimit(RLIMIT_NOFILE, &saved);
            rlimit lowered = saved;
            lowered.rlim_cur = gDescriptorLimit;
            setrlimit(RLIMIT_NOFILE, &lowered);
            std::vector<int> taken;
            for (int fd; (fd = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
            // The operation reaches the closed library at once; the count may stop at the
            // registry file first.
            uint8_t byte = 0;
            uint32_t length = 0;
            uint32_t count = 0;
            gExports.smbusOperation("any", "SMBus 0", PXISA_SMBUS_READ_BYTE, 0xA0, 0x10, 0, 0,
                                    nullptr, &length, &byte);
            gExports.getCount(gVendor, gModel, &count);
            for (const int fd : taken) close(fd);
            setrlimit(RLIMIT_NOFILE, &saved);
            return Discover() && gSmbusStatus == 0 ? 0 : 1;
        });
        if (!passes) {
            std::fprintf(stderr, "limit %d: the query after the descriptors were freed failed\n",
                         int(limit));
            return 1;
        }
    }
    return 0;
}

// Address space left to the simulator's load: it must load and answer, answer that memory
// ran out, or fail its load; never end the process. Prints which.
int LoadWithLittleMemory(const char* path, long headroom) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 2;
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         static_cast<rlim_t>(headroom);
    const rlimit space{limit, limit};
    if (setrlimit(RLIMIT_AS, &space) != 0) return 2;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::puts("refused");
        return 0;
    }
    using ListFunction = uint64_t* (*)(uint32_t*, int32_t*);
    auto list = reinterpret_cast<ListFunction>(dlsym(library, "kvsmbus_ListControllers"));
    uint32_t count = 0;
    int32_t status = 0;
    list(&count, &status);
    std::printf("%d\n", static_cast<int>(status));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "limited" && argc == 4) return LoadWithLittleMemory(argv[2], std::atol(argv[3]));
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s exit-main|exit-worker|fork|cancel|unload-then-fork|no-descriptors LIBRARY VENDOR MODEL\n"
                             "       %s limited SIMULATOR HEADROOM\n", argv[0], argv[0]);
        return 2;
    }
    Preload();
    gVendor = argv[3];
    gModel = argv[4];
    if (mode == "unload-then-fork") return UnloadThenFork(argv[2]);
    if (Load(argv[2]) == nullptr) return 1;
    if (mode == "no-descriptors") return FirstQueryWithoutDescriptors();
    if (!Discover()) return 1;
    if (mode == "exit-main") return ExitUnderCalls(false);
    if (mode == "exit-worker") return ExitUnderCalls(true);
    if (mode == "fork") return ForkBesideCalls();
    if (mode == "cancel") return CancelInCalls();
    return 2;
}
