// The rules of the description check. Values are read through the description classes'
// own reader and parsed by the functions the queries use, so the check accepts exactly
// what the queries will accept.
#include "check/DescriptionCheck.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "KVPXIeSMu.h"
#include "check/IniLineLocator.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "source/DescriptionText.h"
#include "source/ModuleName.h"

namespace kvclient {
namespace {

namespace core = nKvPxieSM_4_0_1;

const char kStyleExpected[] = "exactly Embedded or Remote, with this letter case";
const char kVidPidExpected[] =
    "one hexadecimal number of at most 8 digits: the SMBus controller's vendor ID in the "
    "high 16 bits, its product ID in the low 16 (e.g. 1AB40201)";
const char kWidthsExpected[] =
    "six decimal numbers separated by commas, no blank before a comma (e.g. 8,8,4,4,8,4)";
const char kPathExpected[] =
    "steps separated by commas without blanks: smbus, pop or push<hex> (e.g. smbus,pop,push8)";
const char kPortsExpected[] =
    "ports as hexadecimal numbers of up to four digits (bus*256 + device*8 + function), "
    "separated by commas (e.g. 0300,0400)";

// A loaded description and the problems found in it so far.
class Checker {
public:
    Checker(core::iPxiDeviceIni& description, const IniLineLocator& lines,
            std::vector<DescriptionProblem>& problems)
        : description_(description), lines_(lines), problems_(problems) {}

    // The value the reader returns, or nothing when the key is missing.
    std::optional<std::string> Read(const std::string& section, const std::string& key) {
        core::tStatus status;
        core::tString text;
        description_.GetString(section.c_str(), key.c_str(), text, status);
        if (status.IsError()) return std::nullopt;
        return std::string(text.CStr());
    }

    void Add(const std::string& section, const std::string& key,
             const std::optional<std::string>& value, std::string problem,
             std::string expected) {
        size_t line = lines_.KeyLine(section, key);
        if (line == 0) line = lines_.SectionLine(section);
        problems_.push_back({section, key, line, value, std::move(problem), std::move(expected)});
    }
    // A missing key that the file has misspelt is named with the misspelling's line.
    void AddMissing(const std::string& section, const std::string& key, std::string expected) {
        const auto [lookalike, line] = lines_.LookalikeKey(section, key);
        if (lookalike.empty()) {
            Add(section, key, std::nullopt, "missing", std::move(expected));
            return;
        }
        problems_.push_back({section, key, line, std::nullopt,
                             "missing; the file has " + lookalike + " here, misspelt?",
                             std::move(expected)});
    }

    bool HasSection(const std::string& section) const { return lines_.SectionLine(section) != 0; }

private:
    core::iPxiDeviceIni& description_;
    const IniLineLocator& lines_;
    std::vector<DescriptionProblem>& problems_;
};

std::string Numbered(const char* format, int number) {
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// Why neither class accepts a loaded file: the style, a required key, or Integrated.
void CheckClassRequirements(Checker& check, int32_t embeddedCode, int32_t remoteCode) {
    const std::optional<std::string> style = check.Read("ModuleParams", "ModuleStyle");
    if (!style) {
        check.AddMissing("ModuleParams", "ModuleStyle", kStyleExpected);
        return;
    }
    const bool remote = *style == "Remote";
    if (!remote && *style != "Embedded") {
        // The reader keeps everything after the equals sign, a "; comment" too.
        const bool commented = style->find(';') != std::string::npos;
        check.Add("ModuleParams", "ModuleStyle", style,
                  commented ? "neither Embedded nor Remote (a ';' after a value starts no comment)"
                            : "neither Embedded nor Remote",
                  kStyleExpected);
        return;
    }
    const int32_t code = remote ? remoteCode : embeddedCode;
    if (code == KVPXI_ERROR_YES_NO_VALUE) {
        check.Add("ModuleParams", "Integrated", check.Read("ModuleParams", "Integrated"),
                  "neither Yes nor No", "exactly Yes or No, with this letter case");
    }
    if (code != KVPXI_ERROR_KEY_MISSING) return;
    for (const char* key : {"Vendor", "Model"}) {
        if (!check.Read("ModuleId", key)) check.AddMissing("ModuleId", key, "the name callers use");
    }
    if (remote && !check.Read("ModuleParams", "PossibleLinkTypes")) {
        check.AddMissing("ModuleParams", "PossibleLinkTypes",
                         "the link types of a remote module, separated by commas (e.g. x4,x8)");
    }
}

void CheckVidPid(Checker& check) {
    const std::optional<std::string> value = check.Read("ModuleId", "SMBUSVIDPID");
    uint32_t vidPid = 0;
    if (!value) {
        check.AddMissing("ModuleId", "SMBUSVIDPID", kVidPidExpected);
    } else if (!core::KvParseHexNumber(value->c_str(), vidPid)) {
        check.Add("ModuleId", "SMBUSVIDPID", value, "not a hexadecimal number of 32 bits",
                  kVidPidExpected);
    }
}

void CheckLinkWidths(Checker& check) {
    const std::optional<std::string> value = check.Read("ModuleParams", "MaximumLinkWidths");
    int32_t widths[core::kMaximumLinkWidthCount] = {};
    if (!value) {
        check.AddMissing("ModuleParams", "MaximumLinkWidths", kWidthsExpected);
    } else if (!core::KvParseLinkWidths(value->c_str(), widths)) {
        check.Add("ModuleParams", "MaximumLinkWidths", value, "not six numbers", kWidthsExpected);
    }
}

// The walk stops at the first step it cannot take, so that is the one reported.
void CheckLinkPath(Checker& check, const std::string& section, const std::string& key,
                   const std::string& path) {
    if (path.empty()) {
        check.Add(section, key, path, "an empty path leads to no node", kPathExpected);
        return;
    }
    int number = 1;
    for (const char* step = path.c_str(); step != nullptr;
         step = core::KvNextPathStep(step), ++number) {
        const core::tPathStep parsed = core::KvParsePathStep(step);
        const char* next = core::KvNextPathStep(step);
        const std::string text = next == nullptr ? std::string(step) : std::string(step, next - 1);
        if (parsed.kind == core::tPathStep::kUnknown) {
            check.Add(section, key, path,
                      "step " + std::to_string(number) + " \"" + text +
                          "\" is not smbus, pop or push<hex>",
                      kPathExpected);
            return;
        }
        if (parsed.kind == core::tPathStep::kPush && !parsed.hasNumber) {
            check.Add(section, key, path,
                      "step " + std::to_string(number) + " \"" + text +
                          "\" has no hexadecimal number of 32 bits after push",
                      kPathExpected);
            return;
        }
    }
}

// A chassis wired for N links reads Link1 to LinkN of the N-link section. A section may
// be left out when no chassis of that link count is used, but not both.
void CheckLinkSections(Checker& check) {
    bool anySection = false;
    for (int links : {2, 4}) {
        const std::string section = Numbered("%dLinkBusNumbers", links);
        std::vector<std::string> missing;
        bool present = check.HasSection(section);
        for (int link = 1; link <= links; ++link) {
            const std::string key = Numbered("Link%d", link);
            const std::optional<std::string> path = check.Read(section, key);
            if (!path) {
                missing.push_back(key);
                continue;
            }
            present = true;
            CheckLinkPath(check, section, key, *path);
        }
        if (!present) continue;
        anySection = true;
        for (const std::string& key : missing) {
            check.AddMissing(section, key,
                             "a path for each of the " + std::to_string(links) +
                                 " links of a chassis wired for " + std::to_string(links) +
                                 " links: " + kPathExpected);
        }
    }
    if (!anySection) {
        check.AddMissing("2LinkBusNumbers, 4LinkBusNumbers", "Link1",
                         "the link paths of at least one of the two sections: information and "
                         "EEPROM queries read the section of the chassis's link count");
    }
}

void CheckPortList(Checker& check, const std::string& section, const std::string& key,
                   const std::string& list, core::tVector<uint32_t>& ports) {
    core::tStatus status;
    const size_t skipped = core::KvParsePortList(list.c_str(), ports, status);
    if (skipped != 0) {
        check.Add(section, key, list,
                  std::to_string(skipped) + " element(s) without a hexadecimal number, ignored",
                  kPortsExpected);
    }
}

// Peer-to-peer tables of an embedded module: a section that is there needs Ports, and
// each port of Ports its own key listing the ports it reaches.
void CheckP2PSections(Checker& check) {
    for (int links : {2, 4}) {
        const std::string section = core::KvP2PSection(links);
        const std::optional<std::string> portsText = check.Read(section, "Ports");
        if (!portsText) {
            if (check.HasSection(section)) check.AddMissing(section, "Ports", kPortsExpected);
            continue;
        }
        core::tVector<uint32_t> ports;
        CheckPortList(check, section, "Ports", *portsText, ports);
        for (uint32_t port : ports) {
            const std::string key = Numbered("%04X", static_cast<int>(port));
            const std::optional<std::string> reached = check.Read(section, key);
            if (!reached) {
                check.AddMissing(section, key,
                                 "a key for each port of Ports, listing the ports it reaches: " +
                                     std::string(kPortsExpected));
                continue;
            }
            core::tVector<uint32_t> unused;
            CheckPortList(check, section, key, *reached, unused);
        }
    }
}

// Module names are "<vendor> <model> (<controller>)" and must fit the callers' buffers.
std::optional<long> CheckNameRoom(Checker& check) {
    const std::optional<std::string> vendor = check.Read("ModuleId", "Vendor");
    const std::optional<std::string> model = check.Read("ModuleId", "Model");
    if (!vendor || !model) return std::nullopt;
    const long limit = KVPXI_NAME_BUFFER_SIZE - 1;
    const long room = limit - static_cast<long>(core::KvModuleNameLength(vendor->size(),
                                                                         model->size(), 0));
    if (room < 1) {
        const long longest = limit - static_cast<long>(core::KvModuleNameLength(0, 0, 1));
        check.Add("ModuleId", "Vendor", std::nullopt,
                  "Vendor (" + std::to_string(vendor->size()) + " characters) and Model (" +
                      std::to_string(model->size()) + ") leave " +
                      std::to_string(room < 0 ? 0 : room) +
                      " characters for the SMBus controller name",
                  "a module name \"<Vendor> <Model> (<controller>)\" of at most " +
                      std::to_string(limit) + " characters (" +
                      std::to_string(KVPXI_NAME_BUFFER_SIZE) +
                      " bytes with its NUL), so Vendor and Model together at most " +
                      std::to_string(longest) +
                      "; a controller whose module name is longer is not taken");
    }
    return room;
}

template <class Description>
int32_t LoadAs(Description& description, const std::string& path) {
    core::tStatus status;
    description.Load(path.c_str(), 0, status);
    return status.code;
}

}  // namespace

DescriptionVerdict CheckDescriptionFile(const std::string& path) {
    DescriptionVerdict verdict;
    core::cPxieEmbeddedControllerIni embedded;
    core::cPxieRemoteControllerIni remote;
    verdict.embeddedCode = LoadAs(embedded, path);
    verdict.remoteCode = LoadAs(remote, path);
    // The embedded class fails only with its own codes once the file is loaded; any
    // other code means there is no text to check.
    const int32_t code = verdict.embeddedCode;
    if (code < 0 && code != KVPXI_ERROR_VALUE_INVALID && code != KVPXI_ERROR_KEY_MISSING) {
        return verdict;
    }
    const IniLineLocator lines = IniLineLocator::OfFile(path);
    // Either object reads the file as the library does; the embedded one always loaded.
    Checker check(embedded, lines, verdict.problems);
    if (verdict.embeddedCode < 0 && verdict.remoteCode < 0) {
        CheckClassRequirements(check, verdict.embeddedCode, verdict.remoteCode);
    }
    verdict.vendor = check.Read("ModuleId", "Vendor").value_or("");
    verdict.model = check.Read("ModuleId", "Model").value_or("");
    CheckVidPid(check);
    CheckLinkWidths(check);
    CheckLinkSections(check);
    const std::string style = check.Read("ModuleParams", "ModuleStyle").value_or("");
    if (core::KvHasP2PTable(core::KvModuleStyleOf(style.c_str()))) CheckP2PSections(check);
    verdict.controllerNameRoom = CheckNameRoom(check);
    return verdict;
}

bool Accepted(const DescriptionVerdict& verdict) {
    return verdict.embeddedCode >= 0 || verdict.remoteCode >= 0;
}

std::string ProblemLine(const std::string& file, const DescriptionProblem& problem) {
    std::string text = file + ":";
    if (problem.line != 0) text += std::to_string(problem.line) + ":";
    text += " [" + problem.section + "] " + problem.key;
    if (problem.value) text += " = " + *problem.value;
    return text + ": " + problem.problem + "; expected " + problem.expected;
}

std::string RefusalReason(const std::string& file, const DescriptionVerdict& verdict) {
    const int32_t embedded = verdict.embeddedCode;
    const int32_t remote = verdict.remoteCode;
    if (embedded == KVPXI_ERROR_FILE_UNREADABLE || remote == KVPXI_ERROR_FILE_UNREADABLE) {
        std::error_code error;
        if (std::filesystem::is_directory(file, error)) {
            return "'" + file + "' is a folder, not a description file";
        }
        return "the file '" + file + "' cannot be opened or read";
    }
    // The class requirements are checked first: the first problem is why it is refused.
    if (!verdict.problems.empty()) {
        const DescriptionProblem& first = verdict.problems.front();
        if (!first.value) return "the key [" + first.section + "] " + first.key + " is missing";
        return "[" + first.section + "] " + first.key + " = " + *first.value + ": " +
               first.problem;
    }
    return "the embedded class answers " + std::to_string(embedded) + ", the remote class " +
           std::to_string(remote);
}

}  // namespace kvclient
