// Windows has no thread cancellation that unwinds a call: nothing to hold off.
#include "tCancelShield.h"

namespace nKvPxieSM_4_0_1 {

tCancelShield::tCancelShield() = default;

tCancelShield::~tCancelShield() = default;

}  // namespace nKvPxieSM_4_0_1
