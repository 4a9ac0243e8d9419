// kvpxi check: a table of the files and the class that accepts each, then one line per
// problem in the form "FILE:LINE: [SECTION] KEY = VALUE: problem; what the library does;
// expected ...".
#include "check/CheckCommand.h"

#include <map>
#include <utility>

#include "KVPXIeSMu.h"
#include "check/DescriptionCheck.h"

namespace kvclient {
namespace {

using nlohmann::json;

// Turns the verdict on each file into a table row, a JSON object and failure messages, all
// gathered in one Outcome. CheckDescriptions takes the files in the order given and leaves the
// judging to CheckDescriptionFile; only the map of vendor and model pairs ties one file to
// another. A rejected file does not stop the loop, and an accepted one still fails the outcome
// when it has problems or repeats a pair.
json ProblemJson(const DescriptionProblem& problem) {
    return {{"section", problem.section.empty() ? json() : json(problem.section)},
            {"key", problem.key.empty() ? json() : json(problem.key)},
            {"line", problem.line == 0 ? json() : json(problem.line)},
            {"value", problem.value ? json(*problem.value) : json()},
            {"problem", problem.problem},
            {"effect", problem.effect.empty() ? json() : json(problem.effect)},
            {"expected", problem.expected}};
}

}  // namespace

Outcome CheckDescriptions(const std::vector<std::string>& files) {
    Outcome outcome;
    outcome.result = json::array();
    Table table({"FILE", "ACCEPTED BY", "VENDOR", "MODEL", "STYLE / WHY NOT", "PROBLEMS"});
    std::map<std::pair<std::string, std::string>, std::string> described;  // pair, first file
    for (const std::string& file : files) {
        const DescriptionVerdict verdict = CheckDescriptionFile(file);
        // Two files of one pair in one folder: the library uses one of them only.
        if (Accepted(verdict)) {
            // emplace keeps the existing entry, so with files a, b and c of one pair, both b and c
            // are reported against a.
            const auto [first, added] =
                described.emplace(std::make_pair(verdict.vendor, verdict.model), file);
            if (!added) {
                // This goes to the messages only: the PROBLEMS count and the JSON "problems" do
                // not include it.
                outcome.Fail(KVPXI_ERROR_DESCRIPTION_VALUE,
                             file + ": describes " + verdict.vendor + " " + verdict.model +
                                 " as '" + first->second +
                                 "' does; in one folder the library uses the file its folder "
                                 "listing gives first and leaves the other out; keep one of them");
            }
        }
        const std::string problems = std::to_string(verdict.problems.size());
        json entry = {{"file", file}};
        if (Accepted(verdict)) {
            // The embedded class wins if both accept; otherwise Accepted guarantees that the
            // remote one did.
            const bool embedded = verdict.embeddedCode >= 0;
            const char* className =
                embedded ? "cPxieEmbeddedControllerIni" : "cPxieRemoteControllerIni";
            const char* style = embedded ? "Embedded" : "Remote";
            entry.update({{"class", className}, {"vendor", verdict.vendor},
                          {"model", verdict.model}, {"style", style}});
            table.Add({file, className, verdict.vendor, verdict.model, style, problems});
        } else {
            // Gives the first problem found, or words drawn from the status codes when there is
            // none, as for a folder.
            const std::string reason = RefusalReason(file, verdict);
            outcome.Fail(verdict.embeddedCode,
                         file + ": neither description class accepts it: " + reason);
            entry["class"] = nullptr;
            entry["rejected"] = {
                {"cPxieEmbeddedControllerIni", {{"status", StatusJson(verdict.embeddedCode)}}},
                {"cPxieRemoteControllerIni", {{"status", StatusJson(verdict.remoteCode)}}},
                {"reason", reason}};
            // Each class's code is in the JSON; the table keeps to why.
            table.Add({file, "none", "-", "-", reason, problems});
        }
        // Null when Vendor or Model could not be read or the check ended early.
        entry["controllerNameRoom"] =
            verdict.controllerNameRoom ? json(*verdict.controllerNameRoom) : json();
        // Set before the loop so that a file without problems still shows an empty array.
        entry["problems"] = json::array();
        for (const DescriptionProblem& problem : verdict.problems) {
            entry["problems"].push_back(ProblemJson(problem));
            // A rejected file with two problems thus makes three Fail calls, one of them above.
            outcome.Fail(KVPXI_ERROR_DESCRIPTION_VALUE, ProblemLine(file, problem));
        }
        outcome.result.push_back(entry);
    }
    outcome.text = table.Render();
    return outcome;
}

}  // namespace kvclient
