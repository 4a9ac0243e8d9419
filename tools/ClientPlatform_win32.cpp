// Windows: the registry key, SMBIOS through WMI, the simulators preloaded by full path.
#include <windows.h>

#include <cstdlib>

#include "ClientPlatform.h"
#include "loader/KvpxiLibrary.h"

namespace kvclient {

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

RegistryPlace DescribeRegistry() {
    return {
        "the registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion "
        "(32-bit view)",
        "does not exist or cannot be opened for reading",
        "write its string value Path, the base folder of the descriptions ending in a "
        "backslash (reg add \"HKLM\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion\" /v Path "
        "/t REG_SZ /d \"C:\\...\\\\\" /reg:32)"};
}

SmbiosPlace DescribeSmbiosSource() {
    SmbiosPlace place;
    place.where = "the WMI class MSSmBios_RawSMBiosTables (namespace root\\WMI)";
    place.fix = "the computer's WMI service must offer the SMBIOS tables";
    return place;
}

std::string PreloadSimulators() {
    // Installed, the simulators have a folder of their own below the client's; in the
    // build tree they sit beside the program and the library.
    const std::string installed = kvloader::ProgramFolder() + "kvpxi-simulators\\";
    const std::string folder = IsFolder(installed) ? installed : kvloader::ProgramFolder();
    for (const char* name : {"kvsmbus.dll", "kvpxibaf.dll"}) {
        const std::string path = folder + name;
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return "the simulator '" + path +
                   "' is not installed; install the component simulators "
                   "(cmake --install BUILD --component simulators)";
        }
        // Never freed: a loaded module of that name satisfies the library's import.
        if (LoadLibraryA(path.c_str()) == nullptr) {
            return "the simulator '" + path + "' cannot be loaded (error " +
                   std::to_string(GetLastError()) + ")";
        }
    }
    return "";
}

// A console, not merely a character device: NUL is one too, and Wine shows a Unix
// /dev/null as one.
void UseExampleSetUp(const std::string& folder) {
    // The registry and WMI are the machine's own; only the chassis can be chosen here.
    if (std::getenv("KVSIM_CHASSIS") == nullptr) {
        _putenv_s("KVSIM_CHASSIS", (folder + "chassis.json").c_str());
    }
}

bool InputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string ShownPath(const std::string& libraryPath) { return libraryPath; }

}  // namespace kvclient
