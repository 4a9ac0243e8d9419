// The rules of the description check. Values are read through the description classes'
// own reader and parsed by the functions the queries use, so the check accepts exactly
// what the queries will accept.
#include "check/DescriptionCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "KVPXIeSMu.h"
#include "check/IniLineLocator.h"
#include "pxiHardwareDatabase/DescriptionValues.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "pxidrivertools/inifile/IniReader.h"
#include "pxidrivertools/inifile/IniTextEncoding.h"
#include "source/DescriptionText.h"
#include "source/ModuleName.h"

namespace kvclient {
namespace {

namespace core = nKvPxieSM_4_0_1;
namespace tools = nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0;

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
             std::string expected, std::string effect = "") {
        size_t line = lines_.KeyLine(section, key);
        if (line == 0) line = lines_.SectionLine(section);
        AddAt(line, section, key, value, std::move(problem), std::move(expected),
              std::move(effect));
    }
    void AddAt(size_t line, const std::string& section, const std::string& key,
               const std::optional<std::string>& value, std::string problem,
               std::string expected, std::string effect = "") {
        problems_.push_back({section, key, line, value, std::move(problem), std::move(effect),
                             std::move(expected)});
    }
    // A missing key is named where the file has it written so that the reader passes it
    // over: with an empty value, or misspelt.
    void AddMissing(const std::string& section, const std::string& key, std::string expected,
                    std::string effect = "") {
        if (const size_t empty = lines_.EmptyValueLine(section, key); empty != 0) {
            AddAt(empty, section, key, std::string(),
                  "an empty value makes no key, so the key counts as missing",
                  std::move(expected), std::move(effect));
            return;
        }
        const auto [lookalike, line] = lines_.LookalikeKey(section, key);
        if (lookalike.empty()) {
            Add(section, key, std::nullopt, "missing", std::move(expected), std::move(effect));
            return;
        }
        AddAt(line, section, key, std::nullopt,
              "missing; the file has " + lookalike + " here, misspelt?", std::move(expected),
              std::move(effect));
    }

    bool HasSection(const std::string& section) const { return lines_.SectionLine(section) != 0; }
    const IniLineLocator& Lines() const { return lines_; }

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

std::string HexText(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A number written plainly: an optional 0x, then 1 to `digits` hexadecimal digits, alone.
bool IsPlainHex(const std::string& text, size_t digits) {
    const size_t start = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? 2 : 0;
    const size_t count = text.size() - start;
    return count >= 1 && count <= digits &&
           std::all_of(text.begin() + static_cast<long>(start), text.end(), IsHexDigit);
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What each key the description classes read is, for the words on a refusal.
struct ClassKey {
    const char* key;
    const char* refused;  // when its value is refused
    const char* expected;
};
const ClassKey kClassKeys[] = {
    {"ModuleStyle", "neither Embedded nor Remote", kStyleExpected},
    {"Vendor", "refused", "the name callers use"},
    {"Model", "refused", "the name callers use"},
    {"Integrated", "neither Yes nor No", "exactly Yes or No, with this letter case"},
    {"PossibleLinkTypes", "refused",
     "the link types of a remote module, separated by commas (e.g. x4,x8)"},
};

const ClassKey& ClassKeyOf(const std::string& key) {
    static const ClassKey kOther = {"", "refused", "a value the description class accepts"};
    for (const ClassKey& known : kClassKeys) {
        if (key == known.key) return known;
    }
    return kOther;
}

const char kLeftOut[] = "the library leaves the file out";
const char kNoDiscovery[] = "discovery of the pair fails with -26902";
// A required key that is missing fails discovery with the INI reader's own code.
const char kNoDiscoveryMissing[] = "discovery of the pair fails with -313322";
const char kWidthsEffect[] = "information and EEPROM queries of the module fail with -26902";
const char kNoP2P[] = "p2p queries on the module fail with -26902";

// What a bad link path or link section does to the module of a chassis of that wiring.
std::string LinkEffect(const std::string& section) {
    const std::string links = section.substr(0, 1);
    return "queries of a module in a chassis wired for " + links + " links fail with -26902";
}

// Why neither class accepts a file it read: the class of the file's style names the
// section and key that refused it.
void CheckRefusal(Checker& check, const core::iPxiDeviceIni& embedded, int32_t embeddedCode,
                  const core::iPxiDeviceIni& remote, int32_t remoteCode) {
    const bool isRemote =
        check.Read("ModuleParams", "ModuleStyle").value_or("") ==
        core::cPxieRemoteControllerIni::kModuleStyle;
    const core::iPxiDeviceIni& refusing = isRemote ? remote : embedded;
    const int32_t code = isRemote ? remoteCode : embeddedCode;
    const std::string section = refusing.RefusedSection();
    const std::string key = refusing.RefusedKey();
    if (key.empty()) {
        const char* name = KVPXI_StatusName(code);
        check.AddAt(0, "", "", std::nullopt,
                    "refused with " + std::to_string(code) + (name ? std::string(" ") + name : ""),
                    "a description the classes accept", kLeftOut);
        return;
    }
    const ClassKey& words = ClassKeyOf(key);
    if (code == KVPXI_ERROR_KEY_MISSING) {
        check.AddMissing(section, key, words.expected, kLeftOut);
        return;
    }
    const std::optional<std::string> value = check.Read(section, key);
    // The reader keeps everything after the equals sign, a "; comment" too.
    const bool commented = value && value->find(';') != std::string::npos;
    check.Add(section, key, value,
              std::string(words.refused) +
                  (commented ? " (a ';' after a value starts no comment)" : ""),
              words.expected, kLeftOut);
}

// The file as a whole: empty, too large, in an encoding the reader does not read. True
// when the file holds text to check further.
bool CheckWholeFile(Checker& check, const std::string& bytes) {
    if (bytes.size() > tools::kIniLargestFile) {
        check.AddAt(0, "", "", std::nullopt,
                    "the file has " + std::to_string(bytes.size()) +
                        " bytes, more than the 1048576 bytes (1 MiB) the library reads",
                    "a description of a few KiB",
                    "the library takes it as unreadable and leaves it out");
        return false;
    }
    if (bytes.empty()) {
        check.AddAt(0, "", "", std::nullopt, "the file is empty",
                    "a description: [ModuleId] with Vendor, Model and SMBUSVIDPID, "
                    "[ModuleParams] with ModuleStyle",
                    kLeftOut);
        return false;
    }
    // UTF-16 with its mark is read as text; UTF-32, or UTF-16 without its mark (every
    // other byte NUL), is not.
    const bool utf32 = bytes.compare(0, 4, std::string("\xFF\xFE\0\0", 4)) == 0 ||
                       bytes.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0;
    size_t evenNul = 0, oddNul = 0;
    const size_t sample = std::min<size_t>(bytes.size(), 64) & ~size_t{1};
    for (size_t i = 0; i < sample; ++i) (i % 2 == 0 ? evenNul : oddNul) += bytes[i] == '\0';
    const bool bareUtf16 = !utf32 && !tools::IsUtf16Text(bytes.data(), bytes.size()) &&
                           sample >= 4 && (evenNul == sample / 2 || oddNul == sample / 2);
    if (utf32 || bareUtf16) {
        check.AddAt(0, "", "", std::nullopt,
                    utf32 ? "the text is UTF-32, which the library does not read"
                          : "the text is UTF-16 without a byte order mark",
                    "the file saved as UTF-8 (or UTF-16 with its byte order mark)",
                    "the library finds no description in it");
        return false;
    }
    return true;
}

// A backslash before a letter that starts no escape disappears when the value is read
// (Kalvern\Labs reads KalvernLabs); a value of the key's winning line that has one is named.
void CheckEscapes(Checker& check, const IniLineLocator::Line& line) {
    const std::string& value = line.value;
    std::string doubled;  // the value with each dropped backslash written twice
    bool lost = false;
    for (size_t i = 0; i < value.size(); ++i) {
        doubled += value[i];
        if (value[i] != '\\') continue;
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (std::string("\\ntx").find(next) == std::string::npos) {
            lost = true;
            doubled += '\\';
        } else {
            doubled += value[++i];
        }
    }
    if (!lost || check.Lines().KeyLine(line.section, line.key) != line.line) return;
    const std::optional<std::string> read = check.Read(line.section, line.key);
    if (!read) return;
    check.AddAt(line.line, line.section, line.key, value,
                "a backslash starts an escape and is dropped before this letter",
                doubled + " (a backslash written twice)", "the library reads '" + *read + "'");
}

// Lines the reader passes over, and values given twice of which the reader keeps one.
void CheckLines(Checker& check) {
    using tKind = IniLineLocator::Line::tKind;
    std::map<std::string, size_t> sections;
    std::map<std::pair<std::string, std::string>, const IniLineLocator::Line*> keys;
    bool anySection = false;
    for (const IniLineLocator::Line& line : check.Lines().Lines()) {
        switch (line.kind) {
            case tKind::kSection: {
                anySection = true;
                const auto [first, added] = sections.emplace(line.section, line.line);
                if (!added) {
                    check.AddAt(line.line, line.section, "", std::nullopt,
                                "the section is given again (first at line " +
                                    std::to_string(first->second) + ")",
                                "one [" + line.section + "] section",
                                "the library merges both: their keys form one section, a key "
                                "in both takes its later value");
                }
                break;
            }
            case tKind::kKey: {
                const auto [first, added] = keys.emplace(std::make_pair(line.section, line.key), &line);
                if (!added) {
                    check.AddAt(line.line, line.section, line.key, line.value,
                                "the key is given again (first at line " +
                                    std::to_string(first->second->line) + ": " +
                                    first->second->value + ")",
                                "one " + line.key + " line",
                                "the library takes the later value, this one");
                    first->second = &line;
                }
                CheckEscapes(check, line);
                break;
            }
            case tKind::kNoEquals:
                check.AddAt(line.line, line.section, "", std::nullopt,
                            "'" + line.value + "' is neither a [section] header nor KEY = VALUE",
                            "KEY = VALUE, or ';' before a comment",
                            "the library passes the line over");
                break;
            case tKind::kBeforeSection:
                check.AddAt(line.line, "", line.key, line.value,
                            "the key stands before the first [section] header",
                            "the key inside its section", "the library passes the line over");
                break;
            case tKind::kEmptyValue:
                break;  // named where its key is read
        }
    }
    if (!anySection) {
        check.AddAt(0, "", "", std::nullopt, "the file holds no [section] header",
                    "a description: [ModuleId] with Vendor, Model and SMBUSVIDPID, "
                    "[ModuleParams] with ModuleStyle",
                    kLeftOut);
    }
}

// Sections that the library reads only when their names are written exactly: a
// section of the file named like one of them, in another letter case before all.
void CheckSectionNames(Checker& check) {
    static const char* const kSections[] = {"ModuleId",        "ModuleParams",
                                            "2LinkBusNumbers", "4LinkBusNumbers",
                                            "2LinkP2PConnectivity", "4LinkP2PConnectivity",
                                            "SysMon"};
    const auto sameLetters = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const IniLineLocator::Line& line : check.Lines().Lines()) {
        // The first header of each section; a known name written exactly is no slip.
        if (line.kind != IniLineLocator::Line::tKind::kSection ||
            check.Lines().SectionLine(line.section) != line.line ||
            std::find(std::begin(kSections), std::end(kSections), line.section) !=
                std::end(kSections)) {
            continue;
        }
        const char* meant = nullptr;
        for (const char* known : kSections) {
            if (meant == nullptr && sameLetters(line.section, known)) meant = known;
        }
        for (const char* known : kSections) {
            if (meant == nullptr && IsLookalike(line.section, known)) meant = known;
        }
        if (meant == nullptr || check.HasSection(meant)) continue;
        check.AddAt(line.line, line.section, "", std::nullopt,
                    "a section named like [" + std::string(meant) + "], misspelt?",
                    "[" + std::string(meant) + "], with this letter case",
                    "the library reads names exactly and does not see the section");
    }
}

// SMBUSVIDPID is read as "%x" reads it: what follows the number is ignored.
void CheckVidPid(Checker& check) {
    const std::optional<std::string> value = check.Read("ModuleId", "SMBUSVIDPID");
    uint32_t vidPid = 0;
    if (!value) {
        check.AddMissing("ModuleId", "SMBUSVIDPID", kVidPidExpected, kNoDiscoveryMissing);
    } else if (!core::KvParseHexNumber(value->c_str(), vidPid)) {
        check.Add("ModuleId", "SMBUSVIDPID", value, "not a hexadecimal number of 32 bits",
                  kVidPidExpected, kNoDiscovery);
    } else if (!IsPlainHex(*value, 8)) {
        // "1AB4:0202" is how lspci writes the IDs: the two numbers joined are meant.
        const size_t colon = value->find(':');
        const std::string joined =
            colon == std::string::npos ? "" : value->substr(0, colon) + value->substr(colon + 1);
        const std::string expected = IsPlainHex(joined, 8)
                                         ? joined + " (vendor and product ID joined, no ':')"
                                         : std::string(kVidPidExpected);
        check.Add("ModuleId", "SMBUSVIDPID", value,
                  "the library reads only a part of it, 0x" + HexText(vidPid, 8),
                  expected,
                  "it looks for SMBus controllers with the IDs 0x" + HexText(vidPid >> 16, 4) +
                      ":0x" + HexText(vidPid & 0xFFFF, 4));
    }
}

void CheckLinkWidths(Checker& check) {
    const std::optional<std::string> value = check.Read("ModuleParams", "MaximumLinkWidths");
    int32_t widths[core::kMaximumLinkWidthCount] = {};
    if (!value) {
        check.AddMissing("ModuleParams", "MaximumLinkWidths", kWidthsExpected, kWidthsEffect);
    } else if (!core::KvParseLinkWidths(value->c_str(), widths)) {
        check.Add("ModuleParams", "MaximumLinkWidths", value, "not six numbers", kWidthsExpected,
                  kWidthsEffect);
    } else if (std::count(value->begin(), value->end(), ',') != core::kMaximumLinkWidthCount - 1 ||
               value->find_first_not_of("0123456789,") != std::string::npos) {
        std::string read;
        for (int32_t width : widths) read += (read.empty() ? "" : ",") + std::to_string(width);
        check.Add("ModuleParams", "MaximumLinkWidths", value,
                  "the library reads only a part of it", kWidthsExpected,
                  "it takes the widths " + read);
    }
}

// The walk stops at the first step it cannot take, so that is the one reported.
void CheckLinkPath(Checker& check, const std::string& section, const std::string& key,
                   const std::string& path) {
    if (path.empty()) {
        check.Add(section, key, path, "an empty path leads to no node", kPathExpected,
                  LinkEffect(section));
        return;
    }
    int number = 1;
    for (const char* step = path.c_str(); step != nullptr;
         step = core::KvNextPathStep(step), ++number) {
        const core::tPathStep parsed = core::KvParsePathStep(step);
        const char* next = core::KvNextPathStep(step);
        const std::string text = next == nullptr ? std::string(step) : std::string(step, next - 1);
        const std::string named = "step " + std::to_string(number) + " \"" + text + "\"";
        if (parsed.kind == core::tPathStep::kUnknown) {
            check.Add(section, key, path, named + " is not smbus, pop or push<hex>",
                      kPathExpected, LinkEffect(section));
            return;
        }
        if (parsed.kind == core::tPathStep::kPush && !parsed.hasNumber) {
            check.Add(section, key, path,
                      named + " has no hexadecimal number of 32 bits after push", kPathExpected,
                      LinkEffect(section));
            return;
        }
        // A step is known by its first letters: what follows them is not read.
        const bool plain = parsed.kind == core::tPathStep::kPush
                               ? IsPlainHex(text.substr(4), 8)
                               : text == (parsed.kind == core::tPathStep::kSmbus ? "smbus" : "pop");
        if (!plain) {
            const std::string read = parsed.kind == core::tPathStep::kPush
                                         ? "push" + HexText(parsed.number, 1)
                                         : parsed.kind == core::tPathStep::kSmbus ? "smbus" : "pop";
            check.Add(section, key, path, named + " is read only in part", kPathExpected,
                      "the library takes it as " + read);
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
                                 " links: " + kPathExpected,
                             LinkEffect(section));
        }
    }
    if (!anySection) {
        check.AddMissing("2LinkBusNumbers, 4LinkBusNumbers", "Link1",
                         "the link paths of at least one of the two sections: information and "
                         "EEPROM queries read the section of the chassis's link count");
    }
}

// "03:00.0": a PCI function as lspci writes it, which a port writes as one number.
std::optional<uint32_t> PciFunctionPort(const std::string& element) {
    unsigned bus = 0, device = 0, function = 0;
    char end = 0;
    if (std::sscanf(element.c_str(), "%2x:%2x.%1x%c", &bus, &device, &function, &end) != 3 ||
        device > 31 || function > 7) {
        return std::nullopt;
    }
    return bus * 256 + device * 8 + function;
}

void CheckPortList(Checker& check, const std::string& section, const std::string& key,
                   const std::string& list, core::tVector<uint32_t>& ports) {
    core::tStatus status;
    const size_t skipped = core::KvParsePortList(list.c_str(), ports, status);
    if (skipped != 0) {
        check.Add(section, key, list,
                  std::to_string(skipped) + " element(s) without a hexadecimal number",
                  kPortsExpected, "the library skips them");
    }
    // Each element is read as its first four hexadecimal digits: name the first that says
    // more, with what the library reads and what it means.
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string element = Trimmed(list.substr(start, comma - start));
        core::tVector<uint32_t> one;
        core::tStatus oneStatus;
        if (!element.empty() && !IsPlainHex(element, 4) &&
            core::KvParsePortList(element.c_str(), one, oneStatus) == 0 && one.Size() == 1) {
            const std::optional<uint32_t> meant = PciFunctionPort(element);
            const std::string problem =
                "\"" + element + "\" is read only in part, as port " + HexText(one[0], 4) +
                (meant ? "; a PCI function BB:DD.F is written as one port number, bus*256 + "
                         "device*8 + function: " + HexText(*meant, 4)
                       : "");
            check.Add(section, key, list, problem, kPortsExpected,
                      "the library takes port " + HexText(one[0], 4));
            return;
        }
        if (comma == list.size()) return;
        start = comma + 1;
    }
}

// Peer-to-peer tables of an embedded module: the table of each link count the file
// describes, with Ports, and each port of Ports its own key listing the ports it reaches.
void CheckP2PSections(Checker& check) {
    for (int links : {2, 4}) {
        const std::string section = core::KvP2PSection(links);
        const std::string linkSection = Numbered("%dLinkBusNumbers", links);
        const std::optional<std::string> portsText = check.Read(section, "Ports");
        if (!portsText) {
            if (check.HasSection(section)) {
                check.AddMissing(section, "Ports", kPortsExpected, kNoP2P);
            } else if (check.HasSection(linkSection) && !check.Lines().LookalikeSection(section).second) {
                check.AddAt(0, section, "Ports", std::nullopt,
                            "missing: the file describes " + std::to_string(links) + " links ([" +
                                linkSection + "] at line " +
                                std::to_string(check.Lines().SectionLine(linkSection)) +
                                ") and has no peer-to-peer table for them",
                            "a section [" + section + "] with Ports and one key per port: " +
                                kPortsExpected,
                            "p2p queries on a module of a chassis wired for " +
                                std::to_string(links) + " links fail with -26902");
            }
            continue;
        }
        core::tVector<uint32_t> ports;
        CheckPortList(check, section, "Ports", *portsText, ports);
        for (uint32_t port : ports) {
            const std::string key = HexText(port, 4);
            const std::optional<std::string> reached = check.Read(section, key);
            if (!reached) {
                check.AddMissing(section, key,
                                 "a key for each port of Ports, listing the ports it reaches: " +
                                     std::string(kPortsExpected),
                                 kNoP2P);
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

// The file's bytes when it is a regular file (a FIFO or a device could block the read).
std::optional<std::string> ReadBytes(const std::string& path) {
    const std::filesystem::path filePath = std::filesystem::u8path(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(filePath, error)) return std::nullopt;
    std::ifstream file(filePath, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

DescriptionVerdict CheckDescriptionFile(const std::string& path) {
    DescriptionVerdict verdict;
    core::cPxieEmbeddedControllerIni embedded;
    core::cPxieRemoteControllerIni remote;
    verdict.embeddedCode = LoadAs(embedded, path);
    verdict.remoteCode = LoadAs(remote, path);
    const std::optional<std::string> bytes = ReadBytes(path);
    if (!bytes) return verdict;
    // Lines are counted in the text the reader reads: UTF-16 with its mark as UTF-8.
    core::tString converted;
    core::tStatus conversion;
    if (tools::IsUtf16Text(bytes->data(), bytes->size())) {
        tools::Utf16TextToUtf8(bytes->data(), bytes->size(), converted, conversion);
    }
    const IniLineLocator lines(converted.Empty() ? *bytes
                                                 : std::string(converted.CStr(), converted.Length()));
    // Either object reads the file as the library does; the embedded one always loaded
    // when the file could be read.
    Checker check(embedded, lines, verdict.problems);
    if (!CheckWholeFile(check, *bytes)) return verdict;
    // The embedded class fails only with its own codes once the file is loaded; any
    // other code means there is no text to check.
    const int32_t code = verdict.embeddedCode;
    if (code < 0 && code != KVPXI_ERROR_VALUE_INVALID && code != KVPXI_ERROR_KEY_MISSING) {
        return verdict;
    }
    if (verdict.embeddedCode < 0 && verdict.remoteCode < 0) {
        CheckRefusal(check, embedded, verdict.embeddedCode, remote, verdict.remoteCode);
    }
    CheckLines(check);
    CheckSectionNames(check);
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
    std::string text = file;
    if (problem.line != 0) text += ":" + std::to_string(problem.line);
    if (!problem.section.empty() || !problem.key.empty()) text += ":";
    if (!problem.section.empty()) text += " [" + problem.section + "]";
    if (!problem.key.empty()) text += " " + problem.key;
    if (problem.value) text += " = " + *problem.value;
    text += ": " + problem.problem;
    if (!problem.effect.empty()) text += "; " + problem.effect;
    return text + "; expected " + problem.expected;
}

std::string RefusalReason(const std::string& file, const DescriptionVerdict& verdict) {
    // The refusal is checked first: the first problem is why the file is refused.
    if (!verdict.problems.empty()) {
        const DescriptionProblem& first = verdict.problems.front();
        if (first.section.empty()) return first.problem;
        if (!first.value) return "the key [" + first.section + "] " + first.key + " is missing";
        return "[" + first.section + "] " + first.key + " = " + *first.value + ": " +
               first.problem;
    }
    const int32_t embedded = verdict.embeddedCode;
    const int32_t remote = verdict.remoteCode;
    if (embedded == KVPXI_ERROR_FILE_UNREADABLE || remote == KVPXI_ERROR_FILE_UNREADABLE) {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::u8path(file), error)) {
            return "'" + file + "' is a folder, not a description file";
        }
        return "the file '" + file + "' cannot be opened or read";
    }
    return "the embedded class answers " + std::to_string(embedded) + ", the remote class " +
           std::to_string(remote);
}

}  // namespace kvclient
