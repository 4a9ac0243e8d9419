// Causes of failures in the words of the set-up.
#include "ClientSetup.h"

#include "ClientOutput.h"
#include "ClientPlatform.h"
#include "KVPXIeSMu.h"
#include "loader/KvpxiLibrary.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"
#include "simulators/kvsim_control.h"

namespace kvclient {

namespace core = nKvPxieSM_4_0_1;

namespace {

// The folder of the system-module descriptions below the base folder, as the library
// appends it: with no separator put in between.
const char kSystemModuleFolder[] = "PXIe System Modules\\";

// `problem` is what is wrong with the value as written, when the caller has looked.
std::string RegistryCause(int32_t code, const std::string& problem = RegistryValueProblem()) {
    const RegistryPlace registry = DescribeRegistry();
    // A problem found in the value itself outranks `code`, which tells only that the read went
    // wrong. The default argument is evaluated at each call, so a caller that has not looked gets
    // a fresh look at the registry.
    if (!problem.empty()) return registry.where + " " + problem;
    if (code == KVPXI_ERROR_REGISTRY_KEY) {
        return registry.where + " " + registry.missing + "; " + registry.fix;
    }
    // Every code other than KVPXI_ERROR_REGISTRY_KEY ends here, so pass only the status of a
    // registry read: a search code would be reported as a missing Path.
    return registry.where + " has no string value Path; " + registry.fix;
}

// A backslash that the registry file's escapes take away: one not doubled.
bool HasSingleBackslash(const std::string& written) {
    // Pairs are consumed from the left. In `a\\b\c` the first two backslashes are skipped together
    // and the one before `c` returns true; of three in a row the third is the single one. A lone
    // backslash at the very end counts as single too.
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '\\') continue;
        if (i + 1 < written.size() && written[i + 1] == '\\') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// Path names the description folder itself rather than the folder above it: its last
// name is the description folder's, or it holds description files itself.
bool NamesDescriptionFolder(const std::string& path, std::string& parent) {
    // For "/opt/PXIe System Modules/" the trailing slash goes first, or the last name would be
    // empty. Then `parent` becomes "/opt/" and `last` "PXIe System Modules". A bare name without
    // separators leaves `parent` empty.
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    const size_t cut = trimmed.find_last_of("/\\");
    parent = cut == std::string::npos ? "" : trimmed.substr(0, cut + 1);
    const std::string last = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
    // The array's size counts the final backslash and the terminator; taking 2 off leaves the 19
    // characters of the bare name.
    if (last == std::string(kSystemModuleFolder, sizeof kSystemModuleFolder - 2)) return true;
    // With the error code given, a folder that cannot be opened yields an empty loop instead of an
    // exception, and the answer is then false.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path), error)) {
        if (entry.path().extension() == ".ini") return true;
    }
    return false;
}

std::string FolderCause(int32_t code) {
    // The code carries no path, so the registry is read again here; the message describes the
    // set-up as it is now.
    const DescriptionFolder found = ReadDescriptionFolder();
    // A Path cut to the library's limit names a folder that may well be missing.
    const std::string problem = RegistryValueProblem();
    // The status of this read goes on, not `code`, because RegistryCause tells a missing key from
    // a missing value by it. When only `problem` is set the status plays no part.
    if (found.status < 0 || !problem.empty()) return RegistryCause(found.status, problem);
    const std::string from = " (Path = '" + found.path + "' in " + DescribeRegistry().where + ")";
    // This warning is settled here: the causes further down all explain a folder that does not
    // exist.
    if (code == KVPXI_WARNING_NO_FILE_MATCHED) {
        return "the description folder '" + found.folder + "'" + from +
               " holds no *.ini file, or cannot be read";
    }
    std::string cause = "the description folder '" + found.folder + "'" + from + " does not exist";
    const std::string written = RegistryValueAsWritten();
    std::string parent;
    // The order of the tests matters. A backslash lost to an escape can also spoil the ending or
    // the folder names, so it is ruled out before Path is judged by its last character, and the
    // ending before its last name. Where RegistryValueAsWritten gives "", this branch is never
    // taken.
    if (HasSingleBackslash(written)) {
        cause += "; the registry file reads a backslash as the start of an escape, so Path = '" +
                 written + "' reads as '" + found.path +
                 "': write each backslash doubled, or '/' between the folders";
    } else if (!found.endsInSeparator) {
        // With Path = "/opt/kv" the folder searched is "/opt/kvPXIe System Modules/", a sibling of
        // the intended one.
        cause +=
            "; Path must end in a separator ('\\' or '/'): the folder name is appended "
            "to it as it stands";
    } else if (NamesDescriptionFolder(found.path, parent)) {
        // Path = "/opt/PXIe System Modules/" would have the library search that name twice over;
        // the hint then gives "/opt/". It is left out when Path has no parent to show.
        cause += "; Path names the description folder itself, and the library appends '" +
                 ShownPath(kSystemModuleFolder) + "' to it: Path names the folder above it" +
                 (parent.empty() ? "" : ", here '" + parent + "'");
    } else {
        cause += "; create it and put the description files (*.ini) in it";
    }
    return cause;
}

std::string SmbiosCause() {
    const SmbiosPlace smbios = DescribeSmbiosSource();
    if (smbios.missing) return smbios.where + " does not exist; " + smbios.fix;
    return "reading " + smbios.where + "; " + smbios.fix;
}

std::string ChassisCause(int32_t code) {
    const std::string chassis = EnvironmentValue("KVSIM_CHASSIS");
    // MissingChassis reads the variable again and picks the wording for unset or absent. If the
    // code says no chassis but the file exists, it returns "" and the failure gets no added cause.
    if (code == KVSIM_ERROR_NO_CHASSIS || chassis.empty() || !PathExists(chassis)) {
        return MissingChassis(true);
    }
    return "the chassis file '" + chassis +
           "' (KVSIM_CHASSIS) is not a chassis: the simulator's line above says why";
}

}  // namespace

DescriptionFolder ReadDescriptionFolder() {
    // Nothing is kept between calls. A failed read shows only in `status`, so test that before
    // relying on the other fields, as FolderCause does.
    DescriptionFolder found;
    core::tStatus status;
    core::tString base;
    core::ReadDescriptionBaseFolder(base, status);
    found.status = status.code;
    found.path = base.CStr();
    found.folder = found.path + ShownPath(kSystemModuleFolder);
    // An empty Path counts as having no separator; it is tested first because back() on an empty
    // string is undefined.
    found.endsInSeparator =
        !found.path.empty() && (found.path.back() == '\\' || found.path.back() == '/');
    return found;
}

std::string ExplainStatus(int32_t code) {
    // Warnings are explained as well as errors. Several branches read the registry or the
    // environment again, so call this before changing either, or the cause will describe the new
    // set-up.
    switch (code) {
        case KVPXI_ERROR_REGISTRY_KEY:
        case KVPXI_ERROR_REGISTRY_VALUE: return RegistryCause(code);
        case KVPXI_ERROR_SEARCH_FAILED:
        case KVPXI_WARNING_NO_FILE_MATCHED: return FolderCause(code);
        case KVPXI_ERROR_NO_DESCRIPTION:
            return "no description file in '" + ReadDescriptionFolder().folder +
                   "' names this vendor and model; `kvpxi list` shows the described ones";
        case KVPXI_ERROR_NO_CONTROLLERS:
            return "the SMBus access library reports no SMBus controller; `kvpxi smbus list` "
                   "shows what it sees";
        // The codes of the table files and those of WMI share one answer, since
        // DescribeSmbiosSource already words it for the platform.
        case KVPXI_WARNING_SMBIOS_STRING_UNSET:
        case KVPXI_ERROR_SMBIOS_NOT_PRESENT:
        case KVPXI_ERROR_SMBIOS_MALFORMED:
        case KVPXI_ERROR_WMI_PROPERTY_READ:
        case KVPXI_ERROR_WMI_PROPERTY_TYPE:
        case KVPXI_ERROR_COM_INIT:
        case KVPXI_ERROR_WMI_LOCATOR:
        case KVPXI_ERROR_WMI_CONNECT:
        case KVPXI_ERROR_WMI_SECURITY:
        case KVPXI_ERROR_WMI_NEXT:
        case KVPXI_ERROR_WMI_ENUMERATE: return SmbiosCause();
        case KVSIM_ERROR_NO_CHASSIS:
        case KVSIM_ERROR_CHASSIS_UNREADABLE: return ChassisCause(code);
        case KVSIM_ERROR_UNKNOWN_CONTROLLER:
            return "`kvpxi smbus list` shows the SMBus controllers";
        case KVSIM_ERROR_NO_DEVICE:
            return "`kvpxi smbus scan CONTROLLER` shows the addresses that answer";
        default: return "";
    }
}

std::string FailureMessage(const std::string& what, int32_t code) {
    const std::string cause = ExplainStatus(code);
    // The last "; " is tied to the cause, so a code that ExplainStatus does not know ends cleanly
    // after its sentence.
    return what + ": " + DescribeStatus(code) + ": " + StatusText(code) +
           (cause.empty() ? "" : "; " + cause);
}

std::string InstalledExamples() {
    // ProgramFolder has to end in a separator for this to join up. The result keeps its own final
    // slash because UseSetUp appends file names directly.
    const std::string folder = kvloader::ProgramFolder() + "../share/kvpxi/examples/";
    // The chassis file stands for the whole set-up; the registry file and the SMBIOS folder beside
    // it are not checked.
    return PathExists(folder + "chassis.json") ? folder : "";
}

std::string MissingChassis(bool simulated) {
    if (!simulated) return "";
    const std::string chassis = EnvironmentValue("KVSIM_CHASSIS");
    if (chassis.empty()) {
        return "the simulated SMBus library is in use and KVSIM_CHASSIS is unset: set it to a "
               "chassis file (JSON, for example examples/chassis.json), or install the client, "
               "whose share/kvpxi/examples/ --simulate then uses";
    }
    if (!PathExists(chassis)) {
        return "the chassis file '" + chassis + "' named by KVSIM_CHASSIS does not exist";
    }
    // An existing file is enough here; one with unusable content is left to ChassisCause.
    return "";
}

namespace {

// "4.0.1" from ".../libKVPXIeSMu.so.4.0.1"; the libraries' files carry no other version.
std::string VersionInFileName(const std::string& path) {
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole string is
    // the name. Starting there keeps a folder containing ".so." from being taken for the suffix.
    const size_t name = path.find_last_of("/\\") + 1;
    const size_t suffix = path.find(".so.", name);
    // In "libKVPXIeSMu.so.4.0.1" the suffix is at 12 and the version starts at 16. A plain ".so"
    // or ".dll" gives "".
    return suffix == std::string::npos ? "" : path.substr(suffix + 4);
}

LoadedLibrary Describe(const std::string& role, const std::string& kind,
                       const kvloader::DynamicLibrary& file) {
    const std::string path = file.FilePath();
    return {role, kind, path, VersionInFileName(path)};
}

// A closed library's stand-in, opened by its file name: the one the process has loaded.
LoadedLibrary DescribeClosed(const std::string& role, const char* base, const char* simulatorSymbol) {
    const kvloader::DynamicLibrary file(kvloader::LibraryFileName(base));
    // The empty path is what LoadedLibrariesText takes as "not loaded".
    if (!file.IsOpen()) return {role, "", "", ""};
    // The symbol is only looked up, never called: its presence alone marks a simulator.
    return Describe(role, file.Symbol(simulatorSymbol) != nullptr ? "simulator" : "hardware", file);
}

}  // namespace

std::vector<LoadedLibrary> LoadedLibraries(const kvloader::KvpxiLibrary& library) {
    // The kind stays empty for the library itself, as the distinction applies only to the two it
    // depends on.
    std::vector<LoadedLibrary> loaded = {Describe("library", "", library.Library())};
    loaded.push_back(
        DescribeClosed("SMBus access library", "kvsmbus", "kvsim_smbus_LoadChassisText"));
    loaded.push_back(
        DescribeClosed("bridge access library", "kvpxibaf", "kvsim_pxibaf_LoadChassisText"));
    return loaded;
}

std::string LoadedLibrariesText(const std::vector<LoadedLibrary>& libraries) {
    std::string text;
    for (const LoadedLibrary& library : libraries) {
        text += library.role + ": ";
        if (library.path.empty()) {
            text += "not loaded\n";
            continue;
        }
        // A simulator without a version reads "SMBus access library: simulator /x/libkvsmbus.so
        // (no version in its file name)".
        text += (library.kind.empty() ? "" : library.kind + " ") + library.path + " (" +
                (library.version.empty() ? "no version in its file name" : "version " + library.version) +
                ")\n";
    }
    return text;
}

nlohmann::json LoadedLibrariesJson(const std::vector<LoadedLibrary>& libraries) {
    // Made an array explicitly, so an empty input gives [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const LoadedLibrary& library : libraries) {
        // An empty string becomes null, which lets a reader of the JSON tell "unknown" from a real
        // value.
        const auto text = [](const std::string& value) {
            return value.empty() ? nlohmann::json() : nlohmann::json(value);
        };
        list.push_back({{"role", library.role},
                        {"kind", text(library.kind)},
                        {"path", text(library.path)},
                        {"version", text(library.version)}});
    }
    return list;
}

}  // namespace kvclient
