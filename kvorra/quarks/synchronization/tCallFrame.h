// The frame around every call of a stand-in for a closed library (the simulators, the
// Linux hardware libraries): no cancellation, a gate that lets the library's unload tell
// whether calls are inside, and (POSIX) a fork that waits for the calls inside and holds
// off new ones, so that a child never inherits one of the library's locks held by a
// thread it does not have. Each shared library that links it has a gate of its own.
#pragma once

#include "tCancelShield.h"

namespace nKvPxieSM_4_0_1 {

class tCallFrame {
public:
    tCallFrame();
    ~tCallFrame();
    tCallFrame(const tCallFrame&) = delete;
    tCallFrame& operator=(const tCallFrame&) = delete;

    // False once the library has been unloaded.
    bool Admitted() const { return admitted_; }

private:
    tCancelShield shield_;  // made first, so it covers the rest
    unsigned stripe_ = 0;   // of the library's gate, for the leave
    bool admitted_;
};

// At load, once: the fork handlers.
void KvRegisterCallForkHandlers();
// At unload: refuses every later call; true when no call is inside.
bool KvCloseCalls();

}  // namespace nKvPxieSM_4_0_1
