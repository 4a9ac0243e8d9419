// Counts the calls inside a shared library, so that its unload can tell apart an unload
// with no call inside (everything may be freed) from a process exit that finds other
// threads still inside (nothing they may use is freed), and so that calls arriving after
// the unload are refused instead of reaching freed objects. Constant-initialised and
// trivially destroyed, so it is valid for the whole life of the process.
//
// The count is kept in stripes, each on a cache line of its own, and a call counts into
// the stripe of where it starts: threads calling at once write different lines, so the
// gate costs every call the same whatever the number of threads. A call leaves by the
// stripe it entered by, so no stripe ever holds less than the calls inside it. The gate
// keeps nothing per thread: a thread-local variable in a library that may be unloaded
// under running threads is more than some runtimes can follow.
#pragma once

#include <atomic>
#include <cstddef>

namespace nKvPxieSM_4_0_1 {

// A number that threads running at once rarely share, read without a system call (the
// platform's choice of what: the processor, the thread).
unsigned KvCallerStripe();

class tCallGate {
public:
    // Admits a call unless the gate is closed; every admitted call ends with Leave of the
    // stripe Enter gave it.
    bool Enter(unsigned& stripe) {
        stripe = KvCallerStripe() % kStripes;
        std::atomic<int>& count = stripes_[stripe].count;
        count.fetch_add(1);
        if (!closed_.load()) return true;
        count.fetch_sub(1);
        return false;
    }
    void Leave(unsigned stripe) { stripes_[stripe].count.fetch_sub(1); }

    // Refuses every later call. True when no call is inside, so that what calls use may
    // be freed: a call either saw the gate closed or is counted in its stripe before the
    // stripes are read (both orders are sequentially consistent).
    bool Close() {
        closed_.store(true);
        return Idle();
    }

    // Whether no call is inside.
    bool Idle() const {
        for (const tStripe& stripe : stripes_) {
            if (stripe.count.load() != 0) return false;
        }
        return true;
    }

    // Admits calls again, for a library that is attached anew in the same image.
    void Open() { closed_.store(false); }

    // In a child after fork only the forking thread lives on, and it is in no call: the
    // calls the parent's other threads were making do not exist there.
    void ForgetOtherThreads() {
        for (tStripe& stripe : stripes_) stripe.count.store(0);
    }

private:
    // More stripes than the threads that call at once in any use seen so far; threads
    // beyond share stripes, which costs speed only.
    static constexpr size_t kStripes = 64;
    struct alignas(64) tStripe {
        std::atomic<int> count{0};
    };

    tStripe stripes_[kStripes];
    alignas(64) std::atomic<bool> closed_{false};
};

// Holds one admission for a scope.
class tGateAdmission {
public:
    explicit tGateAdmission(tCallGate& gate) : gate_(gate), admitted_(gate.Enter(stripe_)) {}
    ~tGateAdmission() {
        if (admitted_) gate_.Leave(stripe_);
    }
    tGateAdmission(const tGateAdmission&) = delete;
    tGateAdmission& operator=(const tGateAdmission&) = delete;

    bool Admitted() const { return admitted_; }

private:
    tCallGate& gate_;
    unsigned stripe_ = 0;
    const bool admitted_;
};

}  // namespace nKvPxieSM_4_0_1
