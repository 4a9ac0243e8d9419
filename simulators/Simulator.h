// What both simulators share: the chassis kept up to date with KVSIM_CHASSIS (or a text
// put in its place), the call counts, the one lock, and the frame of every call.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "ChassisModel.h"
#include "SimulatorPlatform.h"
#include "Trace.h"
#include "kvsim_control.h"

namespace kvsim {

class Simulator {
public:
    explicit Simulator(const char* library) : library_(library) {}

    const char* Library() const { return library_; }

    // Runs one call of `ordinal`: `arguments` fills the trace line, `work` gets the state of
    // the chassis (0, KVSIM_ERROR_NO_CHASSIS or KVSIM_ERROR_CHASSIS_UNREADABLE) and returns
    // the call's status. The work runs under the lock; no exception leaves.
    template <typename Arguments, typename Work>
    int32_t Call(uint32_t ordinal, Arguments&& arguments, Work&& work) {
        int32_t status = KVSIM_ERROR_INTERNAL;
        try {
            TraceLine trace(library_, ordinal);
            arguments(trace);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++callCounts_[ordinal];
                status = work(RefreshChassis());
            }
            trace.Write(status);
        } catch (const std::bad_alloc&) {
            status = KVSIM_ERROR_OUT_OF_MEMORY;
        } catch (...) {
            status = KVSIM_ERROR_INTERNAL;
        }
        return status;
    }

    // For the work of a call, under the lock: the chassis, valid while its state is 0.
    ChassisModel& Model() { return model_; }

    // Control API, each under the lock.
    int32_t LoadText(const char* json);
    uint32_t CallCount(uint32_t ordinal);
    // Runs `read` (which must not throw) under the lock.
    template <typename Read>
    auto Inspect(Read&& read) {
        std::lock_guard<std::mutex> lock(mutex_);
        return read();
    }
    // Forgets the text, the counts and the chassis, then runs `forget` for the
    // simulator's own state.
    template <typename Forget>
    void Reset(Forget&& forget) {
        std::lock_guard<std::mutex> lock(mutex_);
        ResetChassis();
        forget();
    }

private:
    int32_t RefreshChassis();
    void Complain(const std::string& origin, const std::string& reason) const;
    void ReplaceModel(const std::string& text, const std::string& baseFolder,
                      const std::string& origin);
    void ResetChassis();

    const char* library_;
    std::mutex mutex_;
    std::map<uint32_t, uint32_t> callCounts_;
    bool fromText_ = false;
    // What the model was read from: KVSIM_CHASSIS's value and the file's stamp then.
    std::optional<std::string> path_;
    FileStamp stamp_;
    int32_t state_ = KVSIM_ERROR_NO_CHASSIS;
    ChassisModel model_;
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
