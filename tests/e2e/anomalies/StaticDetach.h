// For the sweeps that link the exports statically: the unload that ends each run.
#pragma once

#include <gtest/gtest.h>

#include "simulators/kvsim_control.h"
#include "source/LibraryLifecycle.h"

namespace sweep {

// Unloads the library and checks that it left no connection or bridge session open.
inline void DetachLeavingNothingOpen() {
    nKvPxieSM_4_0_1::KvLibraryDetach();
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    EXPECT_EQ(kvsim_pxibaf_OpenSessions(), 0u);
}

}  // namespace sweep
