// kvpxi topology on the example chassis: Graphviz renders it, the DOT graph is the JSON's,
// each peer-to-peer "yes" is one edge, and a link below its maximum width is marked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "ClientRuns.h"

namespace kvtest {
namespace {

// Runs the client's topology command in a separate process for each query and checks its output in
// three ways: through Graphviz, against the client's own JSON, and against the exact text of the
// tree. ExampleSetUp builds the environment for those runs and ExampleModules asks the client
// which modules to go through. ParseDot turns DOT text back into the same tuples that the JSON
// graph is read into, so the two can be compared as whole collections. The width test edits a copy
// of the chassis in a temporary folder and leaves the example untouched.
const std::string kExamples = KV_SOURCE_DIR "/examples/";

std::string ExampleSetUp(const std::string& chassis = kExamples + "chassis.json") {
    // Any KVSIM_TRACE set around the test run is removed first. The values are quoted because the
    // text becomes the front of a shell command.
    return "env -u KVSIM_TRACE KVSIM_CHASSIS=" + ShellQuoted(chassis) + " KVPXI_REGISTRY=" +
           ShellQuoted(kExamples + "registry.ini") + " KVPXI_SMBIOS_DIR=" +
           ShellQuoted(kExamples + "smbios");
}

std::vector<std::string> ExampleModules() {
    std::vector<std::string> modules;
    const nlohmann::json listed = RunClient(KV_CLIENT, {"--json", "list"}, ExampleSetUp()).Json();
    for (const auto& pair : listed["result"]["pairs"]) {
        for (const auto& module : pair["modules"]) modules.push_back(module["name"].get<std::string>());
    }
    return modules;
}

// A DOT quoted string's text.
std::string Unquoted(const std::string& quoted) {
    std::string text;
    // The bounds leave out the opening and closing quotes.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        // The second condition keeps the step over a backslash from reaching the closing quote; a
        // backslash just before that quote is kept as it is. Otherwise \n becomes a line break and
        // any other escaped character stands for itself, so \" gives a plain quote.
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            ++i;
            text += quoted[i] == 'n' ? '\n' : quoted[i];
        } else {
            text += quoted[i];
        }
    }
    return text;
}

using Edge = std::tuple<std::string, std::string, std::string, std::string>;  // from, to, kind, label

// The nodes (id, kind, label) and edges of a DOT text as the client writes it.
void ParseDot(const std::string& dot, std::set<std::tuple<std::string, std::string, std::string>>& nodes,
              std::multiset<Edge>& edges) {
    // Takes a backslash together with the character after it, so an escaped quote inside a label
    // does not end the match.
    const std::string quoted = R"("(?:[^"\\]|\\.)*")";
    const std::regex node("^  (" + quoted + R"() \[label=()" + quoted + R"(), class=()" + quoted + ")");
    // The groups are from, to, label and class, while Edge wants the kind before the label; hence
    // match[4] comes before match[3] below. The node pattern likewise has its label in group 2 and
    // its class in group 3.
    const std::regex edge("^  (" + quoted + ") -> (" + quoted + R"() \[label=()" + quoted +
                          "), class=(" + quoted + ")");
    std::smatch match;
    for (size_t start = 0; start < dot.size();) {
        const size_t end = dot.find('\n', start);
        const std::string line = dot.substr(start, end - start);
        // A last line without a line break gives npos: substr then takes the rest of the text, and
        // start moves to the end to stop the loop.
        start = end == std::string::npos ? dot.size() : end + 1;
        // Lines that fit neither pattern are skipped, so a statement written with another indent
        // or attribute order would go missing from the result.
        if (std::regex_search(line, match, edge)) {
            edges.insert({Unquoted(match[1]), Unquoted(match[2]), Unquoted(match[4]), Unquoted(match[3])});
        } else if (std::regex_search(line, match, node)) {
            nodes.insert({Unquoted(match[1]), Unquoted(match[3]), Unquoted(match[2])});
        }
    }
}

TEST(Topology, GraphvizRendersEveryExampleModule) {
    const TempDir dir;
    const std::vector<std::string> modules = ExampleModules();
    // Without this an empty list would let the loop below pass with nothing rendered.
    ASSERT_GE(modules.size(), 4u);
    for (const std::string& module : modules) {
        const ClientRun dot = RunClient(KV_CLIENT, {"topology", module, "--format", "dot"}, ExampleSetUp());
        ASSERT_EQ(dot.exit, 0) << module << "\n" << dot.err;
        WriteFile(dir.Path() / "graph.dot", dot.out);
        const std::string svg = (dir.Path() / "graph.svg").string();
        const std::string command = ShellQuoted(KV_DOT) + " -Tsvg " +
                                    ShellQuoted((dir.Path() / "graph.dot").string()) + " -o " +
                                    ShellQuoted(svg) + " 2>" + ShellQuoted(svg + ".err");
        EXPECT_EQ(std::system(command.c_str()), 0) << module << "\n" << ReadFile(svg + ".err");
        EXPECT_NE(ReadFile(svg).find("<svg"), std::string::npos) << module;
        // Graphviz can print a warning and still exit with 0, so its error output must be empty
        // too.
        EXPECT_EQ(ReadFile(svg + ".err"), "") << module;
    }
}

TEST(Topology, TheDotGraphIsTheJsonGraphAndEachPeerToPeerYesIsOneEdge) {
    const ClientRun dot = RunClient(KV_CLIENT, {"topology", "--format", "dot"}, ExampleSetUp());
    const ClientRun shown = RunClient(KV_CLIENT, {"--json", "topology"}, ExampleSetUp());
    ASSERT_EQ(dot.exit, 0) << dot.err;
    ASSERT_EQ(shown.exit, 0) << shown.err;
    std::set<std::tuple<std::string, std::string, std::string>> dotNodes, jsonNodes;
    // Edges are kept in multisets so that one drawn twice shows up as a difference; the node sets
    // would hide a repeated node.
    std::multiset<Edge> dotEdges, jsonEdges;
    ParseDot(dot.out, dotNodes, dotEdges);
    const nlohmann::json graph = shown.Json().at("result").at("graph");
    const auto text = [](const nlohmann::json& value) { return value.get<std::string>(); };
    for (const auto& node : graph["nodes"]) {
        jsonNodes.insert({text(node["id"]), text(node["kind"]), text(node["label"])});
    }
    for (const auto& edge : graph["edges"]) {
        jsonEdges.insert({text(edge["from"]), text(edge["to"]), text(edge["kind"]), text(edge["label"])});
    }
    EXPECT_EQ(dotNodes, jsonNodes);
    EXPECT_EQ(dotEdges, jsonEdges);
    // Two empty graphs would also be equal, so a minimum size is required.
    EXPECT_GT(jsonNodes.size(), 20u);

    // Per module: the "yes" answers of its matrix and its p2p edges, one for one.
    size_t yeses = 0;
    for (const std::string& module : ExampleModules()) {
        const ClientRun matrix = RunClient(KV_CLIENT, {"--json", "p2p-matrix", module}, ExampleSetUp());
        if (matrix.exit != 0) continue;  // a remote module has no table
        const nlohmann::json result = matrix.Json()["result"];
        std::multiset<Edge> expected;
        for (size_t from = 0; from < result["ports"].size(); ++from) {
            for (size_t to = 0; to < result["ports"].size(); ++to) {
                // Rows are the source and columns the target. Each direction counts by itself: two
                // ports that reach each other give two expected edges.
                if (result["matrix"][from][to] != true) continue;
                expected.insert({"port:" + module + ":" + result["ports"][from].get<std::string>(),
                                 "port:" + module + ":" + result["ports"][to].get<std::string>(), "p2p", ""});
            }
        }
        std::multiset<Edge> drawn;
        for (const Edge& edge : dotEdges) {
            // rfind with position 0 tests for a prefix. The colon after the module's name keeps a
            // longer name that begins the same way from matching. Only the source end is filtered
            // here; the comparison below checks the target.
            if (std::get<2>(edge) == "p2p" && std::get<0>(edge).rfind("port:" + module + ":", 0) == 0) {
                drawn.insert(edge);
            }
        }
        EXPECT_EQ(drawn, expected) << module;
        yeses += expected.size();
    }
    // Guards against a run in which every matrix was skipped or held no "yes", where all the
    // comparisons would be of empty sets.
    EXPECT_GE(yeses, 8u);
}

TEST(Topology, TheTreeMarksALinkBelowItsMaximumWidth) {
    const TempDir dir;
    // Link 2 of KVE-4410 (bus 4 behind 02:02.0) negotiated x2 of its x8.
    std::string chassis = ReadFile(kExamples + "chassis.json");
    // Must match the example file to the space. The assertion stops the test if it does not, since
    // replace at npos would throw.
    const std::string wide = R"("secondaryBus": 4, "attribute8": 8)";
    ASSERT_NE(chassis.find(wide), std::string::npos);
    chassis.replace(chassis.find(wide), wide.size(), R"("secondaryBus": 4, "attribute8": 2)");
    WriteFile(dir.Path() / "chassis.json", chassis);
    const ClientRun tree = RunClient(KV_CLIENT, {"topology", "Kalvern KVE-4410 (SMBus 0)"},
                                     ExampleSetUp((dir.Path() / "chassis.json").string()));
    ASSERT_EQ(tree.exit, 0) << tree.err;
    // Link 1 at 8 of 8 carries no mark, while link 2 at 2 of 8 does, so both sides of the
    // comparison are seen in one output.
    EXPECT_NE(tree.out.find("SMBus 0 (0x1AB4:0x0201, bus 05)\n`-- Kalvern KVE-4410 (SMBus 0): "
                            "embedded, 4 links\n    |-- link 1: bus 03, width 8, maximum 8\n"
                            "    |   |-- smbus: bridge, bus 05 behind it\n"
                            "    |   |-- pop: bridge, bus 02 behind it\n"
                            "    |   `-- push8: 02:01.0, bus 03 behind it\n"
                            "    |-- link 2: bus 04, width 2, maximum 8 (below the maximum)\n"),
              std::string::npos)
        << tree.out;
    EXPECT_NE(tree.out.find("`-- peer-to-peer ports\n        |-- 03:00.0 reaches 04:00.0 06:00.0\n"),
              std::string::npos)
        << tree.out;
    // Looks for a second mark, which must not exist. If there were no first one, below + 1 would
    // wrap to 0 and this check would pass, so it relies on the tree text expected above to prove
    // the first.
    const size_t below = tree.out.find("below the maximum");
    EXPECT_EQ(tree.out.find("below the maximum", below + 1), std::string::npos) << tree.out;
}

}  // namespace
}  // namespace kvtest
