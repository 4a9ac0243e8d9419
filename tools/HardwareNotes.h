// What the Linux hardware bridge library tells beside its codes, read through its extras
// (kvhw_pxibaf_extras.h) in the library the process has loaded: why the last link walk
// of this thread failed, and which PCI functions the tree skipped. Other bridge libraries
// (the simulator) tell nothing: empty answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvclient {

// Whether `code` is one of the bridge library's PCI codes, whose cause the note names.
bool IsPciCode(int32_t code);

// "link 3: PCI function 0000:02:03.0: its link width cannot be read from <file>", or
// "link 1: bus 03 is in PCI domains ..."; "" when the bridge library says nothing.
std::string LinkFailureNote();

// One line per PCI function the bridge library's last reading of the tree skipped.
std::vector<std::string> SkippedPciFunctions();

}  // namespace kvclient
