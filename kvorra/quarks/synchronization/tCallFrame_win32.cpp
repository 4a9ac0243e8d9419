// Windows: no fork, so the frame is the gate alone.
#include "tCallFrame.h"
#include "tCallGate.h"

namespace nKvPxieSM_4_0_1 {
namespace {
tCallGate gCalls;
}

tCallFrame::tCallFrame() : admitted_(gCalls.Enter(stripe_)) {}

tCallFrame::~tCallFrame() {
    if (admitted_) gCalls.Leave(stripe_);
}

void KvRegisterCallForkHandlers() {}

bool KvCloseCalls() { return gCalls.Close(); }

}  // namespace nKvPxieSM_4_0_1
