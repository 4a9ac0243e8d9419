// What the client asks of its platform: where the library's set-up lives, named so that a
// user can act on it; the simulators loaded on request; whether a person is at the input.
#pragma once

#include <string>

namespace kvclient {

// Where the library reads the base folder of its descriptions, and how to set it.
struct RegistryPlace {
    std::string where;    // "the registry file '/etc/kvpxi/registry.ini' (KVPXI_REGISTRY unset)"
    std::string missing;  // how it can fail to hold the key
    std::string fix;      // what to write where
};
RegistryPlace DescribeRegistry();

// Where the library reads the SMBIOS tables from.
struct SmbiosPlace {
    std::string where;
    bool missing = false;  // the folder the tables are read from does not exist
    std::string fix;
};
SmbiosPlace DescribeSmbiosSource();

// Loads the simulated closed libraries from the simulators' folder before the library is
// loaded, so that they satisfy its own dependency on the closed libraries. Returns "" or
// what went wrong, naming the file.
std::string PreloadSimulators();

// Under --simulate: the installed example set-up in `folder` (ending in a separator) for
// every variable of this platform's set-up that is unset: the chassis, and on Linux the
// registry file and the SMBIOS tables.
void UseExampleSetUp(const std::string& folder);

// A path as the library writes it (folders end in a backslash), in the form people type
// on this platform.
std::string ShownPath(const std::string& libraryPath);

// Whether standard input is a terminal, where a write asks for confirmation.
bool InputIsTerminal();

}  // namespace kvclient
