// Load and unload of the library: the two process-wide objects and their teardown.
#pragma once

namespace nKvPxieSM_4_0_1 {

// Process attach: creates the cache (with the global lock) and the description
// database. On failure tears down what was made and returns false.
bool KvLibraryAttach();
// Process detach: destroys the cache with its modules and the database.
void KvLibraryDetach();

}  // namespace nKvPxieSM_4_0_1
