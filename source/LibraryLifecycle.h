// Load and unload of the library: the two process-wide objects and their teardown.
#pragma once

#include "quarks/synchronization/tCallGate.h"

namespace nKvPxieSM_4_0_1 {

// Process attach: creates the cache (with the global lock) and the description
// database. On failure tears down what was made and returns false.
bool KvLibraryAttach();
// Process detach: refuses later calls and destroys the cache with its modules and the
// database, unless calls are still inside (a process exiting under them): then those
// are left to the calls and the process.
void KvLibraryDetach();

// After the detach: whether calls still inside kept the objects (and the runtime) alive.
bool KvLibraryLeftInUse();

// Every export but the SMBus operation passes this gate for its length.
tCallGate& KvExportGate();

// Around a fork: the forking thread takes the global lock, so that no other thread is
// inside the cache when the child is made; parent and child then release it, and the
// child forgets the calls of threads it does not have.
void KvLibraryBeforeFork();
void KvLibraryAfterForkInParent();
void KvLibraryAfterForkInChild();

}  // namespace nKvPxieSM_4_0_1
