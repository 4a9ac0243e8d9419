// Keeps a thread from being cancelled for a scope: a call into the library either runs
// whole or not at all, and no cancellation unwinds through it. A cancellation requested
// meanwhile takes effect at the caller's next cancellation point after the call.
#pragma once

namespace nKvPxieSM_4_0_1 {

class tCancelShield {
public:
    tCancelShield();
    ~tCancelShield();
    tCancelShield(const tCancelShield&) = delete;
    tCancelShield& operator=(const tCancelShield&) = delete;

private:
    int previous_ = 0;
};

}  // namespace nKvPxieSM_4_0_1
