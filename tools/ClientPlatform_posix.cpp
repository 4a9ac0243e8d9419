// POSIX: the registry file, the SMBIOS folder, the simulators preloaded with dlopen.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fstream>
#include <iterator>

#include "ClientPlatform.h"
#include "check/IniLineLocator.h"
#include "loader/KvpxiLibrary.h"

namespace kvclient {

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// The shell has expanded the wildcards already.
std::vector<std::string> ExpandedFileArguments(const std::vector<std::string>& files) {
    return files;
}

// Text is written as given; the terminal's locale decides how it is shown.
void PrepareOutput() {}

namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The variable's value and how the place was chosen, in the words of a message.
std::string FromVariable(const char* variable, const char* fallback, std::string& value) {
    const char* set = std::getenv(variable);
    if (set != nullptr && set[0] != '\0') {
        value = set;
        return std::string("named by ") + variable;
    }
    value = fallback;
    return std::string(variable) + " unset, the default";
}

}  // namespace

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

RegistryPlace DescribeRegistry() {
    std::string file;
    const std::string how = FromVariable("KVPXI_REGISTRY", "/etc/kvpxi/registry.ini", file);
    // The file's absence is the usual slip; otherwise the section is missing or misspelt.
    return {"the registry file '" + file + "' (" + how + ")",
            PathExists(file) ? "has no section [HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\"
                           "CurrentVersion] (written with single backslashes), or cannot be read"
                         : "does not exist",
            "write the section [HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion] "
            "with the key Path = <base folder>/ into it, or set KVPXI_REGISTRY to such a file"};
}

// A registry file holds only strings, and its messages name the file.
std::string RegistryValueProblem() { return ""; }

std::string RegistryValueAsWritten() {
    std::string file;
    FromVariable("KVPXI_REGISTRY", "/etc/kvpxi/registry.ini", file);
    std::ifstream stream(file, std::ios::binary);
    const IniLineLocator lines(std::string(std::istreambuf_iterator<char>(stream), {}));
    // The reader's names match without regard to case, as the registry's do.
    for (const IniLineLocator::Line& line : lines.Lines()) {
        if (line.kind == IniLineLocator::Line::tKind::kKey && EditDistance(line.key, "Path") == 0 &&
            EditDistance(line.section, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kalvern\\KV-MORVIX\\CurrentVersion") == 0) {
            return line.value;
        }
    }
    return "";
}

SmbiosPlace DescribeSmbiosSource() {
    std::string folder;
    const std::string how = FromVariable("KVPXI_SMBIOS_DIR", "/sys/firmware/dmi/tables", folder);
    SmbiosPlace place;
    place.where = "the SMBIOS folder '" + folder + "' (" + how + ")";
    place.missing = !IsFolder(folder);
    place.fix = "set KVPXI_SMBIOS_DIR to a folder holding the files DMI and smbios_entry_point";
    return place;
}

std::string PreloadSimulators() {
    // Installed, the simulators have a folder of their own; in the build tree they sit
    // beside the program and the library, where the library finds them anyway.
    const std::string installed = kvloader::ProgramFolder() + "../lib/kvpxi-simulators/";
    const std::string folder = IsFolder(installed) ? installed : kvloader::ProgramFolder();
    for (const char* name : {"libkvsmbus.so", "libkvpxibaf.so"}) {
        const std::string path = folder + name;
        if (!PathExists(path)) {
            // Outside the build tree the simulators' own folder is where they belong.
            const std::string expected = IsFolder(installed) ? path : installed + name;
            return "the simulator '" + expected +
                   "' is not installed; install the component simulators "
                   "(cmake --install BUILD --component simulators)";
        }
        // Global and never closed: a library whose SONAME is loaded satisfies the
        // library's own dependency on it.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
            return "the simulator '" + path + "' cannot be loaded: " + dlerror();
        }
    }
    return "";
}

void UseSetUp(const std::string& folder, bool replace) {
    setenv("KVSIM_CHASSIS", (folder + "chassis.json").c_str(), replace);
    setenv("KVPXI_REGISTRY", (folder + "registry.ini").c_str(), replace);
    setenv("KVPXI_SMBIOS_DIR", (folder + "smbios").c_str(), replace);
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::string ShownPath(const std::string& libraryPath) {
    // Both separators name folders here; the slash is the one a shell leaves alone.
    std::string shown = libraryPath;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

}  // namespace kvclient
