// kvpxi check: a table of the files and the class that accepts each, then one line per
// problem in the form "FILE:LINE: [SECTION] KEY = VALUE: problem; expected ...".
#include "check/CheckCommand.h"

#include "ClientOutput.h"
#include "KVPXIeSMu.h"
#include "check/DescriptionCheck.h"

namespace kvclient {
namespace {

using nlohmann::json;

const char* RejectionReason(int32_t code) {
    switch (code) {
        case KVPXI_ERROR_KEY_MISSING: return "a required section or key is missing";
        case KVPXI_ERROR_VALUE_INVALID: return "ModuleStyle is not \"Embedded\"";
        case KVPXI_ERROR_INVALID_TEXT: return "ModuleStyle is not \"Remote\"";
        case KVPXI_ERROR_YES_NO_VALUE: return "Integrated is neither \"Yes\" nor \"No\"";
        case KVPXI_ERROR_FILE_UNREADABLE: return "the file cannot be opened, read or parsed";
        case KVPXI_ERROR_OUT_OF_MEMORY: return "out of memory";
        default: return "";
    }
}

json ProblemJson(const DescriptionProblem& problem) {
    return {{"section", problem.section},
            {"key", problem.key},
            {"line", problem.line == 0 ? json() : json(problem.line)},
            {"value", problem.value ? json(*problem.value) : json()},
            {"problem", problem.problem},
            {"expected", problem.expected}};
}

std::string ProblemLine(const std::string& file, const DescriptionProblem& problem) {
    std::string text = file + ":";
    if (problem.line != 0) text += std::to_string(problem.line) + ":";
    text += " [" + problem.section + "] " + problem.key;
    if (problem.value) text += " = " + *problem.value;
    return text + ": " + problem.problem + "; expected " + problem.expected + "\n";
}

}  // namespace

int CheckDescriptions(bool asJson, const std::vector<std::string>& files) {
    json result = json::array();
    Table table({"FILE", "ACCEPTED BY", "VENDOR", "MODEL", "STYLE / WHY NOT", "PROBLEMS"});
    std::string problemLines;
    bool failed = false;
    for (const std::string& file : files) {
        const DescriptionVerdict verdict = CheckDescriptionFile(file);
        const std::string problems = std::to_string(verdict.problems.size());
        json entry = {{"file", file}};
        if (verdict.embeddedCode >= 0 || verdict.remoteCode >= 0) {
            const bool embedded = verdict.embeddedCode >= 0;
            const char* className =
                embedded ? "cPxieEmbeddedControllerIni" : "cPxieRemoteControllerIni";
            const char* style = embedded ? "Embedded" : "Remote";
            entry.update({{"class", className}, {"vendor", verdict.vendor},
                          {"model", verdict.model}, {"style", style}});
            table.Add({file, className, verdict.vendor, verdict.model, style, problems});
        } else {
            failed = true;
            entry["class"] = nullptr;
            entry["rejected"] = {{"cPxieEmbeddedControllerIni",
                                  {{"status", StatusJson(verdict.embeddedCode)},
                                   {"reason", RejectionReason(verdict.embeddedCode)}}},
                                 {"cPxieRemoteControllerIni",
                                  {{"status", StatusJson(verdict.remoteCode)},
                                   {"reason", RejectionReason(verdict.remoteCode)}}}};
            table.Add({file, "none", "-", "-",
                       "embedded: " + DescribeStatus(verdict.embeddedCode) + " " +
                           RejectionReason(verdict.embeddedCode) + "; remote: " +
                           DescribeStatus(verdict.remoteCode) + " " +
                           RejectionReason(verdict.remoteCode),
                       problems});
        }
        entry["controllerNameRoom"] =
            verdict.controllerNameRoom ? json(*verdict.controllerNameRoom) : json();
        entry["problems"] = json::array();
        for (const DescriptionProblem& problem : verdict.problems) {
            entry["problems"].push_back(ProblemJson(problem));
            problemLines += ProblemLine(file, problem);
        }
        failed = failed || !verdict.problems.empty();
        result.push_back(entry);
    }
    return PrintResult(asJson, result, table.Render() + problemLines, failed);
}

}  // namespace kvclient
