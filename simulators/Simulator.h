// What both simulators share: the chassis kept up to date with KVSIM_CHASSIS (or a text
// put in its place), the call counts, and the frame of every call.
#pragma once

#include <cxxabi.h>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "ChassisModel.h"
#include "SimulatorPlatform.h"
#include "Trace.h"
#include "kvorra/quarks/synchronization/tCallFrame.h"
#include "kvsim_control.h"

namespace kvsim {

// One loaded chassis. It is published whole and never changed after, but for the device
// registers, which the SMBus simulator guards per controller.
struct Chassis {
    // 0, KVSIM_ERROR_NO_CHASSIS or KVSIM_ERROR_CHASSIS_UNREADABLE.
    int32_t state = KVSIM_ERROR_NO_CHASSIS;
    ChassisModel model;
    // Counts publications, so that a handle can tell the chassis it was made for.
    uint64_t generation = 0;
    // What it was read from: a text, or KVSIM_CHASSIS's value and the file's stamp then.
    // The chassis made at load and at reset stands for none read yet: until one is, every
    // call looks at KVSIM_CHASSIS.
    bool fromText = false;
    bool read = false;
    bool hasFile = false;
    std::string path;
    FileStamp stamp;
};

class ScratchPool;

// Ordinals of both libraries stay below this.
constexpr uint32_t kOrdinalLimit = 1025;

// Scratch space of one thread in one simulator, so that a call in steady state neither
// allocates nor touches memory other threads write.
struct alignas(64) CallScratch {
    ScratchPool* pool = nullptr;
    std::shared_ptr<Chassis> chassis;  // the last one this thread saw
    SimulatorEnvironment environment;
    // Notices of the chassis file for this thread, and the generation of the chassis it
    // last found to match the file (0: none yet).
    FileWatch chassisWatch;
    uint64_t checkedGeneration = 0;
    CallScratch* nextMade = nullptr;
    CallScratch* nextFree = nullptr;
    // The calls of each ordinal this scratch's threads made since the last reset. Only the
    // thread holding the scratch writes them, so a count needs no atomic addition.
    std::atomic<uint32_t> counts[kOrdinalLimit] = {};
};

// Owns every thread's scratch of one simulator: made at a thread's first call, kept for
// the next new thread once that one ends, freed with the simulator. So a thread that ends
// leaves no chassis behind, and there are never more than threads alive at once.
class ScratchPool {
public:
    ScratchPool() = default;
    ~ScratchPool();
    ScratchPool(const ScratchPool&) = delete;
    ScratchPool& operator=(const ScratchPool&) = delete;

    CallScratch& Acquire();
    // Drops the scratch's chassis and keeps it for reuse; nothing once the pool is closing.
    void Release(CallScratch& scratch);
    // From here on the pool frees every scratch itself: a thread's end reported while the
    // module unloads (or a process exits, its other threads stopped wherever they were)
    // neither waits for the lock nor touches a scratch.
    void Close() { closing_.store(true, std::memory_order_release); }

    // Runs `visit` on every scratch made, in use or not.
    template <typename Visit>
    void ForEach(Visit&& visit) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (CallScratch* scratch = firstMade_; scratch != nullptr; scratch = scratch->nextMade)
            visit(*scratch);
    }

private:
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    CallScratch* firstMade_ = nullptr;
    CallScratch* firstFree_ = nullptr;
};

// The chassis rule: the calls of `checkPoints` (the controller enumeration, a connection's or
// session's open) look whether KVSIM_CHASSIS or its file changed; every other call answers
// from the chassis its thread last saw, or a newer one another call has read since. So a
// change is seen by the next enumeration or connection; a call on a connection opened
// before it, which a change is concurrent with, may answer from the chassis of the open.
class Simulator {
public:
    // `prepare` runs on every chassis before it is published.
    using Prepare = void (*)(ChassisModel&);
    Simulator(const char* library, std::initializer_list<uint32_t> checkPoints,
              Prepare prepare = nullptr);
    ~Simulator() { scratchPool_.Close(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const char* Library() const { return library_; }

    // Runs one call of `ordinal`: `arguments` fills the trace line when a trace file is
    // named, `work` gets the chassis, current as of this call, and returns the call's status.
    // No lock is held around the work; no exception leaves.
    template <typename Arguments, typename Work>
    int32_t Call(uint32_t ordinal, Arguments&& arguments, Work&& work) {
        int32_t status = KVSIM_ERROR_INTERNAL;
        CallScratch* lent = nullptr;
        try {
            CallScratch& scratch = Scratch(lent);
            Count(scratch, ordinal);
            ReadSimulatorEnvironment(scratch.environment);
            std::optional<TraceLine> trace;
            if (scratch.environment.trace != nullptr) {
                trace.emplace(library_, ordinal);
                arguments(*trace);
            }
            status = work(Current(scratch, checkPoints_.test(ordinal)));
            if (trace) trace->Write(scratch.environment.trace, status);
        } catch (const std::bad_alloc&) {
            status = KVSIM_ERROR_OUT_OF_MEMORY;
        } catch (abi::__forced_unwind&) {
            throw;  // a thread being cancelled must unwind
        } catch (...) {
            status = KVSIM_ERROR_INTERNAL;
        }
        if (lent != nullptr) scratchPool_.Release(*lent);
        return status;
    }

    // Control API.
    int32_t LoadText(const char* json);
    uint32_t CallCount(uint32_t ordinal);
    // Forgets the text, the counts and the chassis, then runs `forget` for the
    // simulator's own state.
    template <typename Forget>
    void Reset(Forget&& forget) {
        std::lock_guard<std::mutex> lock(reloadMutex_);
        ResetCounts();
        lastComplaint_.clear();
        try {
            Publish(std::make_shared<Chassis>());
        } catch (const std::bad_alloc&) {
            // Out of memory the old chassis stays; the counts and `forget` still reset.
        }
        forget();
    }

private:

    // This thread's scratch, taken from the pool at its first call and given back when the
    // thread ends. Where the platform cannot keep it for the thread, it is lent for this
    // call only, and `lent` says so.
    CallScratch& Scratch(CallScratch*& lent);
    static void AtThreadExit(void* scratch);
    static void Count(CallScratch& scratch, uint32_t ordinal);
    void ResetCounts();
    // The chassis this call sees: the newest published one, and at a check point only while
    // KVSIM_CHASSIS (as the call read it) and the file's stamp still describe it, else a
    // new one read now.
    Chassis& Current(CallScratch& scratch, bool checkPoint);
    std::shared_ptr<Chassis> Published() const;
    std::shared_ptr<Chassis> Reload(bool found, const char* path, const FileStamp& stamp);
    void Load(Chassis& chassis);
    void ReplaceModel(const std::string& text, const std::string& baseFolder,
                      const std::string& origin, Chassis& chassis);
    // Under reloadMutex_.
    void Complain(const std::string& origin, const std::string& reason);
    // Under reloadMutex_.
    void Publish(std::shared_ptr<Chassis> chassis);

    const char* library_;
    Prepare prepare_;
    std::bitset<kOrdinalLimit> checkPoints_;
    // Taken to read or publish; reload and the control calls also hold reloadMutex_, so
    // that one thread loads a changed file while the others go on with what they have.
    mutable std::mutex publishMutex_;
    std::mutex reloadMutex_;
    std::shared_ptr<Chassis> published_;
    uint64_t lastGeneration_ = 0;                // under reloadMutex_
    // The last line said on stderr, so that a load that fails again the same way (it is
    // tried at every check point) says nothing new; under reloadMutex_.
    std::string lastComplaint_;
    std::atomic<uint64_t> publishedGeneration_{0};  // read without a lock by every call
    ScratchPool scratchPool_;
    // Destroyed before the pool, so that no thread's end reaches a scratch once it is freed.
    ThreadSlot threadScratch_;
};

// At unload: the state stays for the calls and holders still using it.
void LeaveInUse();

// A simulator's state (its Simulator as `simulator`, and what else it keeps), made when
// its library loads and freed when it unloads. A process that exits under calls still
// inside, or while a caller holds what the state handed out (`HandedOut`), leaves it to
// them. Memory running out at load leaves no state: every call then reports it, and no
// exception leaves the library's loading.
template <typename State>
class Resident {
public:
    void Make() noexcept {
        try {
            state_ = new State;
        } catch (const std::bad_alloc&) {
            state_ = nullptr;
        }
    }
    void Unmake() {
        if (!nKvPxieSM_4_0_1::KvCloseCalls() || (state_ != nullptr && state_->HandedOut())) {
            LeaveInUse();
            return;
        }
        delete state_;
        state_ = nullptr;
    }

    // Runs `work(state)` within the call frame; `refused` when the simulator was unloaded
    // or has no state.
    template <typename Result, typename Work>
    Result Run(Result refused, Work&& work) {
        nKvPxieSM_4_0_1::tCallFrame frame;
        if (!frame.Admitted() || state_ == nullptr) return refused;
        return work(*state_);
    }
    // One call of a closed library's ordinal, as Simulator::Call.
    template <typename Arguments, typename Work>
    int32_t Call(uint32_t ordinal, Arguments&& arguments, Work&& work) {
        nKvPxieSM_4_0_1::tCallFrame frame;
        if (!frame.Admitted()) return KVSIM_ERROR_INTERNAL;
        if (state_ == nullptr) return KVSIM_ERROR_OUT_OF_MEMORY;
        return state_->simulator.Call(ordinal, arguments, work);
    }
    // Only within a call.
    State* operator->() const { return state_; }

private:
    State* state_ = nullptr;
};

// The status a fault table holds for a call, or 0. A call meets the chassis-wide fault of
// its ordinal first and, once it knows its controller, the controller's; a negative one
// ends the call there.
int32_t FaultOf(const FaultTable& faults, uint32_t ordinal, std::optional<uint32_t> attribute = {});

// Of the warnings a call met, the controller's before the chassis-wide one.
inline int32_t WarningOf(int32_t chassisFault, int32_t controllerFault) {
    return controllerFault > 0 ? controllerFault : (chassisFault > 0 ? chassisFault : 0);
}

// The status of a call whose work gave `result` after meeting the warning `fault` (or 0):
// an error of the work wins, else the warning stands.
inline int32_t AfterWarning(int32_t fault, int32_t result) {
    return result < 0 ? result : (fault > 0 ? fault : result);
}

}  // namespace kvsim
