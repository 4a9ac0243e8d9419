// Counts the calls inside a shared library, so that its unload can tell apart an unload
// with no call inside (everything may be freed) from a process exit that finds other
// threads still inside (nothing they may use is freed), and so that calls arriving after
// the unload are refused instead of reaching freed objects. Constant-initialised and
// trivially destroyed, so it is valid for the whole life of the process.
#pragma once

#include <atomic>

namespace nKvPxieSM_4_0_1 {

class tCallGate {
public:
    // Admits a call unless the gate is closed; every admitted call ends with Leave.
    bool Enter() {
        inFlight_.fetch_add(1);
        if (!closed_.load()) return true;
        inFlight_.fetch_sub(1);
        return false;
    }
    void Leave() { inFlight_.fetch_sub(1); }

    // Refuses every later call. True when no call is inside, so that what calls use may
    // be freed: a call either saw the gate closed or is counted here (both orders are
    // sequentially consistent).
    bool Close() {
        closed_.store(true);
        return inFlight_.load() == 0;
    }

    // Whether no call is inside.
    bool Idle() const { return inFlight_.load() == 0; }

    // Admits calls again, for a library that is attached anew in the same image.
    void Open() { closed_.store(false); }

    // In a child after fork only the forking thread lives on, and it is in no call: the
    // calls the parent's other threads were making do not exist there.
    void ForgetOtherThreads() { inFlight_.store(0); }

private:
    std::atomic<int> inFlight_{0};
    std::atomic<bool> closed_{false};
};

// Holds one admission for a scope.
class tGateAdmission {
public:
    explicit tGateAdmission(tCallGate& gate) : gate_(gate), admitted_(gate.Enter()) {}
    ~tGateAdmission() {
        if (admitted_) gate_.Leave();
    }
    tGateAdmission(const tGateAdmission&) = delete;
    tGateAdmission& operator=(const tGateAdmission&) = delete;

    bool Admitted() const { return admitted_; }

private:
    tCallGate& gate_;
    const bool admitted_;
};

}  // namespace nKvPxieSM_4_0_1
