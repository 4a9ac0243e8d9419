// The chassis reload rules and the control calls both simulators share.
#include "Simulator.h"

#include <cxxabi.h>
#include <cstdio>
#include <utility>

namespace kvsim {

namespace {

// A chassis describes a few controllers and PCI functions in some KiB; the cap keeps a
// file named by mistake (an image, a log) from being read into memory whole.
constexpr size_t kMaxChassisBytes = size_t(4) << 20;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether a look at KVSIM_CHASSIS's file may stop at its stamp. A file that could not be
// opened or read, for whatever reason (no descriptor or memory free, a file being
// replaced, a text cut short), is read again at every check point until it is read whole.
bool Settled(const Chassis& chassis) {
    return chassis.read && (!chassis.hasFile || chassis.state == 0);
}

// Whether `chassis` is what KVSIM_CHASSIS names now: the same file with the same stamp,
// or no file when none is found.
bool Describes(const Chassis& chassis, bool found, const char* path, const FileStamp& stamp) {
    if (!Settled(chassis)) return false;
    if (!found) return !chassis.hasFile;
    return chassis.hasFile && chassis.stamp == stamp && chassis.path == path;
}

const char* ReasonOf(FileRead result) {
    switch (result) {
    case FileRead::kNotRegular:
        return "is not a regular file";
    case FileRead::kTooLarge:
        return "is larger than 4 MiB";
    default:
        return "cannot be opened";
    }
}

}  // namespace

namespace {
std::atomic<bool> gLeftInUse{false};
}

void LeaveInUse() { gLeftInUse.store(true); }

int32_t FaultOf(const FaultTable& faults, uint32_t ordinal, std::optional<uint32_t> attribute) {
    return faults.Find(ordinal, attribute).value_or(0);
}

Simulator::Simulator(const char* library, std::initializer_list<uint32_t> checkPoints,
                     Prepare prepare)
    : library_(library),
      prepare_(prepare),
      published_(std::make_shared<Chassis>()),
      threadScratch_(AtThreadExit) {
    for (const uint32_t ordinal : checkPoints) checkPoints_.set(ordinal);
}

ScratchPool::~ScratchPool() {
    while (firstMade_ != nullptr) delete std::exchange(firstMade_, firstMade_->nextMade);
}

CallScratch& ScratchPool::Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (firstFree_ != nullptr) return *std::exchange(firstFree_, firstFree_->nextFree);
    auto* scratch = new CallScratch;
    scratch->pool = this;
    scratch->nextMade = std::exchange(firstMade_, scratch);
    return *scratch;
}

void ScratchPool::Release(CallScratch& scratch) {
    if (closing_.load(std::memory_order_acquire)) return;
    scratch.chassis.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    scratch.nextFree = std::exchange(firstFree_, &scratch);
}

CallScratch& Simulator::Scratch(CallScratch*& lent) {
    // The steady path: one look at the thread's slot, no lock.
    if (void* mine = threadScratch_.Get()) return *static_cast<CallScratch*>(mine);
    CallScratch& scratch = scratchPool_.Acquire();
    if (!threadScratch_.Set(&scratch)) lent = &scratch;
    return scratch;
}

void Simulator::AtThreadExit(void* scratch) {
    auto* mine = static_cast<CallScratch*>(scratch);
    mine->pool->Release(*mine);
}

void Simulator::Count(CallScratch& scratch, uint32_t ordinal) {
    if (ordinal >= kOrdinalLimit) return;
    std::atomic<uint32_t>& count = scratch.counts[ordinal];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A reset or a count taken while calls run may miss some of them; the control calls are
// made between calls.
void Simulator::ResetCounts() {
    scratchPool_.ForEach([](CallScratch& scratch) {
        for (auto& count : scratch.counts) count.store(0, std::memory_order_relaxed);
    });
}

uint32_t Simulator::CallCount(uint32_t ordinal) {
    if (ordinal >= kOrdinalLimit) return 0;
    uint32_t sum = 0;
    scratchPool_.ForEach([&](const CallScratch& scratch) {
        sum += scratch.counts[ordinal].load(std::memory_order_relaxed);
    });
    return sum;
}

std::shared_ptr<Chassis> Simulator::Published() const {
    std::lock_guard<std::mutex> lock(publishMutex_);
    return published_;
}

void Simulator::Publish(std::shared_ptr<Chassis> chassis) {
    chassis->generation = ++lastGeneration_;
    if (prepare_ != nullptr) prepare_(chassis->model);
    const uint64_t generation = chassis->generation;
    {
        std::lock_guard<std::mutex> lock(publishMutex_);
        published_ = std::move(chassis);
    }
    publishedGeneration_.store(generation, std::memory_order_release);
}

Chassis& Simulator::Current(CallScratch& scratch, bool checkPoint) {
    if (!scratch.chassis ||
        scratch.chassis->generation != publishedGeneration_.load(std::memory_order_acquire)) {
        scratch.chassis = Published();
    }
    if (scratch.chassis->fromText || (!checkPoint && scratch.chassis->read)) return *scratch.chassis;
    // The check, without a lock: the variable, then the file's stamp. While the thread's
    // notices say that nothing changed at the path, the chassis this thread last found to
    // match the file still does, and the stamp is not read again. The notices are read
    // before the stamp, so that a change after it shows at the next check.
    const char* path = scratch.environment.chassis;
    const bool quiet = path != nullptr && scratch.chassisWatch.Quiet(path);
    if (quiet && scratch.checkedGeneration == scratch.chassis->generation &&
        Settled(*scratch.chassis)) {
        return *scratch.chassis;
    }
    FileStamp stamp;
    const bool found = path != nullptr && ReadFileStamp(path, stamp);
    if (!Describes(*scratch.chassis, found, path, stamp))
        scratch.chassis = Reload(found, path, stamp);
    scratch.checkedGeneration = scratch.chassis->generation;
    return *scratch.chassis;
}

std::shared_ptr<Chassis> Simulator::Reload(bool found, const char* path,
                                           const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(reloadMutex_);
    // Another thread may have read the same change while this one waited.
    std::shared_ptr<Chassis> current = Published();
    if (current->fromText || Describes(*current, found, path, stamp)) return current;
    // Built whole before it is published, so a load cut short is tried again next call.
    auto next = std::make_shared<Chassis>();
    next->read = true;
    if (found) {
        next->hasFile = true;
        next->path = path;
        next->stamp = stamp;
        Load(*next);
    }
    Publish(next);
    return next;
}

void Simulator::Load(Chassis& chassis) {
    std::string text;
    const FileRead result = ReadWholeFile(chassis.path, kMaxChassisBytes, text);
    if (result == FileRead::kRead) {
        ReplaceModel(text, FolderOf(chassis.path), chassis.path, chassis);
    } else {
        chassis.state = KVSIM_ERROR_CHASSIS_UNREADABLE;
        Complain(chassis.path, ReasonOf(result));
    }
}

void Simulator::Complain(const std::string& origin, const std::string& reason) {
    // One line per failure; every call then returns the code without repeating it, and
    // the loads tried again say nothing while they fail the same way.
    std::string line =
        std::string(library_) + " simulator: chassis " + origin + ": " + reason + "\n";
    if (line == lastComplaint_) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    lastComplaint_.swap(line);
}

void Simulator::ReplaceModel(const std::string& text, const std::string& baseFolder,
                             const std::string& origin, Chassis& chassis) {
    std::string error;
    if (ParseChassis(text, baseFolder, chassis.model, error)) {
        chassis.state = 0;
        lastComplaint_.clear();
    } else {
        chassis.state = KVSIM_ERROR_CHASSIS_UNREADABLE;
        Complain(origin, error);
    }
}

int32_t Simulator::LoadText(const char* json) {
    if (json == nullptr) return KVSIM_ERROR_INVALID_ARGUMENT;
    try {
        std::lock_guard<std::mutex> lock(reloadMutex_);
        auto next = std::make_shared<Chassis>();
        next->fromText = true;
        next->read = true;
        lastComplaint_.clear();  // each text says what is wrong with it
        ReplaceModel(json, std::string(), "text", *next);
        const int32_t state = next->state;
        Publish(std::move(next));
        return state;
    } catch (const std::bad_alloc&) {
        return KVSIM_ERROR_OUT_OF_MEMORY;
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled must unwind
    } catch (...) {
        return KVSIM_ERROR_INTERNAL;
    }
}

}  // namespace kvsim

// What the release of a static C++ runtime asks of the library that carries it.
namespace nKvPxieSM_4_0_1 {
bool KvLibraryLeftInUse() { return kvsim::gLeftInUse.load(); }
}  // namespace nKvPxieSM_4_0_1
