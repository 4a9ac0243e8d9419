// kvpxi topology: each module under its SMBus controller, its links with the bus behind
// each and its width beside the description's maximum, the bridges its paths walk, and
// its peer-to-peer ports with the answers between them.
#include "TopologyCommand.h"

#include <algorithm>
#include <map>
#include <set>

#include "ClientSetup.h"
#include "CommandSupport.h"
#include "KVPXIeSMu.h"
#include "LinkWalk.h"
#include "pxiHardwareDatabase/cPxiVoDeviceDbManager.h"

namespace kvclient {

using nlohmann::json;
namespace core = nKvPxieSM_4_0_1;

namespace {

// Nodes and edges, each once, in the order first met.
class Graph {
public:
    // The first label given for an ID stays; a later call with the same ID changes nothing.
    // Callers can therefore add a shared controller or bridge again for each module or link that
    // uses it.
    void Node(const std::string& id, const std::string& kind, const std::string& label) {
        if (!ids_.insert(id).second) return;
        nodes_.push_back({{"id", id}, {"kind", kind}, {"label", label}});
    }
    void Edge(const std::string& from, const std::string& to, const std::string& kind,
              const std::string& label) {
        // Kind and label are part of the key. Two links that take the same step between the same
        // nodes share one edge, while steps with different texts between those nodes stay as
        // separate edges.
        if (!edgeKeys_.insert(from + '\n' + to + '\n' + kind + '\n' + label).second) return;
        edges_.push_back({{"from", from}, {"to", to}, {"kind", kind}, {"label", label}});
    }
    json Json() const { return {{"nodes", nodes_}, {"edges", edges_}}; }
    std::string Dot() const;

private:
    std::set<std::string> ids_, edgeKeys_;
    json nodes_ = json::array();
    json edges_ = json::array();
};

// A DOT string: quotes and backslashes escaped, a line break as \n, other control
// characters as blanks.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string Graph::Dot() const {
    std::string dot =
        "digraph topology {\n  rankdir=LR;\n  node [shape=box, fontname=\"Helvetica\"];\n";
    for (const json& node : nodes_) {
        const std::string kind = node["kind"];
        dot += "  " + Quoted(node["id"]) + " [label=" + Quoted(node["label"]) +
               ", class=" + Quoted(kind) +
               (kind == "port" ? ", shape=ellipse" : kind == "bridge" ? ", shape=octagon" : "") +
               "];\n";
    }
    for (const json& edge : edges_) {
        const std::string kind = edge["kind"];
        // A peer-to-peer edge is drawn with constraint=false so that Graphviz leaves it out of the
        // ranking. The left-to-right layout then follows only the controller, module, link, bridge
        // and port edges.
        dot += "  " + Quoted(edge["from"]) + " -> " + Quoted(edge["to"]) +
               " [label=" + Quoted(edge["label"]) + ", class=" + Quoted(kind) +
               (kind == "p2p" ? ", style=dashed, color=blue, constraint=false" : "") + "];\n";
    }
    return dot + "}\n";
}

// What the walks learnt of a bridge-library node: the function a push addressed, the
// bus behind it.
struct NodeFacts {
    // Stays empty when no walk step addressed the node by bus, device and function.
    std::string place;
    int32_t busStatus = 1;  // 1: not asked
    uint32_t bus = 0;
    std::string id;  // in the graph
};


std::string NodeLabel(const NodeFacts& facts) {
    // A busStatus of 1 adds no second line. The line break separates the two parts in the graph;
    // ShowLink replaces it with a comma for the text tree.
    std::string label = facts.place.empty() ? "bridge" : facts.place;
    if (facts.busStatus == 0) label += "\nbus " + BusText(facts.bus) + " behind it";
    if (facts.busStatus < 0) label += "\nbus behind it: " + DescribeStatus(facts.busStatus);
    return label;
}

// One value of the exports, with its code.
struct Answer {
    int32_t code = 0;
    uint32_t value = 0;
};

Answer Information(const ClientContext& context, const ModuleTarget& target, uint32_t id) {
    // The code decides whether the value counts: AnswerJson and AnswerText look at it first and
    // show no value when it is negative.
    Answer answer;
    answer.code = context.api.GetInformation(target.module.c_str(), target.smbus.c_str(), id,
                                             &answer.value);
    return answer;
}

json AnswerJson(const Answer& answer) {
    // A failed answer becomes null. Others are read as signed, so 0xFFFFFFFF is exported as -1 and
    // not as 4294967295.
    return answer.code < 0 ? json() : json(static_cast<int32_t>(answer.value));
}

std::string AnswerText(const Answer& answer, bool bus) {
    if (answer.code < 0) return DescribeStatus(answer.code);
    const int32_t value = static_cast<int32_t>(answer.value);
    // A negative value is printed as a plain number even when a bus is expected, because it is not
    // a bus number that BusText could format.
    return bus && value >= 0 ? BusText(answer.value) : std::to_string(value);
}

// Everything shown of one module.
struct ModuleTopology {
    ModuleTarget target;
    std::string style;
    Answer linkCount;
    std::vector<LinkWalk> walks;
    std::vector<json> links;
    std::vector<std::string> linkLines;
    std::vector<uint32_t> ports;
    // A port has an entry here only after at least one nonzero answer. A port that is in neither
    // this map nor `failed` was answered with zero for every target.
    std::map<uint32_t, std::vector<uint32_t>> reaches;
    std::map<uint32_t, int32_t> failed;  // the first failed answer from a port
    std::string p2pNote;
};

std::string StyleOf(const ClientContext& context, const ModuleTarget& target) {
    uint32_t style = 0;
    const int32_t code =
        context.api.KvGetInformation(target.module.c_str(), target.smbus.c_str(), 0, &style);
    if (code < 0) return DescribeStatus(code);
    // WalkLinks compares this text with "embedded" to decide whether to look up peer-to-peer
    // ports, so changing that word here without changing it there would leave every module without
    // ports.
    return style == 1 ? "embedded" : style == 2 ? "remote" : "no style";
}

// The description's path of each link, walked from the controller's bus as the library
// walks it, with the link count of the module's chassis EEPROM image (also when the
// attributes fail for a link), and the peer-to-peer ports of an embedded module.
void WalkLinks(const ClientContext& context, const BridgeLibrary& bridge,
               core::cPxiVoDeviceDbManager& database, const SmbusController* controller,
               ModuleTopology& shown) {
    uint8_t image[256] = {};
    context.api.GetChassisEEPROM(shown.target.module.c_str(), shown.target.smbus.c_str(), image);
    // The call's own code is not examined; the link count read from the image decides. A count of
    // 0 ends the function below, with no walks and no ports.
    const unsigned links = LinkCountOfImage(image);
    core::iPxiDeviceIni* description = nullptr;
    core::tStatus found;
    database.FindDescription(core::kSystemModuleKinds, shown.target.vendor.c_str(),
                             shown.target.model.c_str(), &description, found);
    if (links == 0 || controller == nullptr || controller->busStatus < 0 ||
        description == nullptr) {
        return;
    }
    // The object is named so that it lasts until the function returns: both the walks and the port
    // lookup run while it exists. An unnamed temporary would be destroyed at the end of this
    // statement.
    const HeldConnection held(context.smbus.Library(), shown.target.smbus);
    // The walk takes an 8-bit bus, so only the low byte of the controller's bus is passed on:
    // 0x0103 becomes 0x03.
    shown.walks = WalkDescribedLinks(bridge, *description,
                                     static_cast<uint8_t>(controller->bus & 0xFF), links);
    if (shown.style == "embedded") {
        // A failed lookup does not discard the walks. The reason is kept as a note, which
        // ShowPorts puts after the port lines.
        const int32_t code = P2PPorts(*description, links, shown.ports);
        if (code < 0) shown.p2pNote = "peer-to-peer table: " + DescribeStatus(code);
    }
}

// A node's id says where it is, so that it is the same whatever numbers the bridge
// library hands out (a replay's): its function, else the bus behind it; its number
// only where two nodes would share one.
void NameNodes(std::map<uint32_t, NodeFacts>& facts) {
    std::map<std::string, int> uses;
    const auto where = [](const NodeFacts& node) {
        if (!node.place.empty()) return "bridge:" + node.place;
        return node.busStatus == 0 ? "bridge:bus " + BusText(node.bus) : std::string();
    };
    // All names are counted before one is given out, because uniqueness is known only at the end.
    // If nodes 4 and 7 both have only bus 5 behind them, that name counts twice, and they become
    // "bridge:node 4" and "bridge:node 7".
    for (const auto& node : facts) ++uses[where(node.second)];
    for (auto& node : facts) {
        const std::string id = where(node.second);
        node.second.id = !id.empty() && uses[id] == 1 ? id : "bridge:node " + std::to_string(node.first);
    }
}

// Facts of every node the walks met; attribute 3 of a node whose walk did not ask it is
// asked here, so that every bridge shows the bus behind it.
std::map<uint32_t, NodeFacts> LearnNodes(const BridgeLibrary& bridge,
                                         const std::vector<ModuleTopology>& modules) {
    // One map serves all modules, so a bridge met by several walks has a single entry, and what
    // one walk learnt of it is also shown for the others.
    std::map<uint32_t, NodeFacts> facts;
    for (const ModuleTopology& module : modules) {
        for (const LinkWalk& walk : module.walks) {
            for (const WalkStep& step : walk.steps) {
                // ShowLink skips steps by this same test and looks up the rest with at(), which
                // throws for a missing key. The two conditions must stay alike.
                if (step.status < 0 || step.node == 0) continue;
                NodeFacts& node = facts[step.node];
                // Packs the address with the function in bits 0 to 2, the device from bit 3 and
                // the bus from bit 8: bus 3, device 2, function 1 gives 0x0311. A step that was
                // not addressed leaves an earlier place as it is.
                if (step.addressed) node.place = PortText(step.bus << 8 | step.device << 3 | step.function);
            }
            for (const BridgeCall& call : walk.calls) {
                if (call.kind != BridgeCall::kAttribute || call.attribute != kBridgeAttributeSecondaryBus ||
                    facts.count(call.node) == 0) {
                    continue;
                }
                // Every code that is not negative is stored as 0. A positive code kept as it came
                // could be 1, which here means that the node was not asked, and the loop below
                // would ask again.
                facts[call.node].busStatus = call.status < 0 ? call.status : 0;
                facts[call.node].bus = call.answer;
            }
        }
    }
    // This needs the bridge library to be open, so ShowTopology closes it only after this function
    // returns. When opening failed there were no walks, the map is empty and no call is made.
    for (auto& node : facts) {
        if (node.second.busStatus != 1) continue;
        const int32_t code = bridge.NodeAttribute(node.first, kBridgeAttributeSecondaryBus, node.second.bus);
        node.second.busStatus = code < 0 ? code : 0;
    }
    // Naming comes last because a name may depend on the bus behind the node, which the loop above
    // may only just have learnt.
    NameNodes(facts);
    return facts;
}

const SmbusController* FindController(const std::vector<SmbusController>& controllers,
                                      const std::string& name) {
    for (const SmbusController& controller : controllers) {
        // The result points into the caller's vector, so it is valid only while that vector is
        // unchanged; ShowTopology also derives the controller's position from it. If two
        // controllers share a name, the first is returned.
        if (controller.hasName && controller.name == name) return &controller;
    }
    return nullptr;
}

std::string ControllerLabel(const std::string& name, const SmbusController* controller) {
    if (controller == nullptr) return name;
    // ShowTopology finds this line break and puts what follows it in parentheses. A controller
    // that was not found has no second part, so its name stands alone.
    return name + "\n" + IdsText(*controller) + ", bus " +
           (controller->busStatus < 0 ? DescribeStatus(controller->busStatus)
                                      : BusText(controller->bus));
}

// The lines of a tree's children: each child's first line after its branch, the rest
// after its parent's rule.
std::vector<std::string> Branches(const std::vector<std::vector<std::string>>& children) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < children.size(); ++i) {
        const bool last = i + 1 == children.size();
        for (size_t line = 0; line < children[i].size(); ++line) {
            // Each level adds four characters, so results can be nested by passing them in as
            // children again. Children {"a", "b"} and {"c"} give "|-- a", "|   b" and "`-- c";
            // under the last child the rule is replaced by blanks.
            lines.push_back((line == 0 ? (last ? "`-- " : "|-- ") : (last ? "    " : "|   ")) +
                            children[i][line]);
        }
    }
    return lines;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// What the walks and the exports say of one module.
ModuleTopology GatherModule(const ClientContext& context, const BridgeLibrary& bridge, bool open,
                            core::cPxiVoDeviceDbManager& database,
                            const std::vector<SmbusController>& controllers,
                            const ModuleTarget& target) {
    ModuleTopology shown;
    shown.target = target;
    shown.style = StyleOf(context, target);
    shown.linkCount = Information(context, target, 100);
    // The style must be set before this call, since WalkLinks reads it from `shown`. Without an
    // open bridge library there are no walks and no ports, and the loops below do nothing.
    if (open) WalkLinks(context, bridge, database, FindController(controllers, target.smbus), shown);
    for (const uint32_t from : shown.ports) {
        // Every ordered pair is asked, including a port with itself, because an answer for one
        // direction is not taken for the other. Four ports make 16 calls.
        for (const uint32_t to : shown.ports) {
            uint32_t supported = 0;
            const int32_t code = AskP2P(context, target.module, target.smbus, AddressOfPort(from),
                                        AddressOfPort(to), supported);
            if (code < 0) {
                // emplace does not overwrite, so the first failure from this port is kept. The
                // loop goes on, and answers for other targets are still collected.
                shown.failed.emplace(from, code);
            } else if (supported != 0) {
                shown.reaches[from].push_back(to);
            }
        }
    }
    return shown;
}

// One link: its node in the graph, its entry in `links`, its lines in the tree.
std::vector<std::string> ShowLink(const ClientContext& context, const ModuleTarget& target,
                                  const LinkWalk& walk, const std::map<uint32_t, NodeFacts>& facts,
                                  const std::string& moduleId, Graph& graph, json& links) {
    // The information IDs follow from the link number, which starts at 1: link 2 asks 102 for its
    // bus, 106 for its width and 1 for its maximum width.
    const Answer bus = Information(context, target, 100 + walk.link);
    const Answer width = Information(context, target, 104 + walk.link);
    const Answer maximum = Information(context, target, walk.link - 1);
    // All three answers must have succeeded, otherwise a value left from a failed call could raise
    // the remark. The comparison is signed: width 8 against maximum 16 is below, and so is a width
    // of 0xFFFFFFFF, which reads as -1.
    const bool below = bus.code >= 0 && width.code >= 0 && maximum.code >= 0 &&
                       static_cast<int32_t>(width.value) < static_cast<int32_t>(maximum.value);
    const std::string linkId = "link:" + target.module + ":" + std::to_string(walk.link);
    const std::string label = "link " + std::to_string(walk.link) + ": bus " +
                              AnswerText(bus, true) + ", width " + AnswerText(width, false) +
                              ", maximum " + AnswerText(maximum, false) +
                              (below ? " (below the maximum)" : "");
    graph.Node(linkId, "link", label);
    graph.Edge(moduleId, linkId, "link", "");
    json steps = json::array();
    // Holds the last node reached, from which the next edge starts. A failed step does not move
    // it, so a later step that succeeds is joined to the last node that answered.
    std::string previous = linkId;
    std::vector<std::vector<std::string>> stepLines;
    if (walk.pathStatus < 0) stepLines.push_back({"path: " + DescribeStatus(walk.pathStatus)});
    for (const WalkStep& step : walk.steps) {
        json shownStep = {{"step", step.text}, {"status", StatusJson(step.status)}, {"node", nullptr}};
        if (step.status < 0 || step.node == 0) {
            stepLines.push_back(
                {step.text + ": " + (step.status < 0 ? DescribeStatus(step.status) : "no node")});
            steps.push_back(shownStep);
            continue;
        }
        const NodeFacts& node = facts.at(step.node);
        std::string nodeLabel = NodeLabel(node);
        graph.Node(node.id, "bridge", nodeLabel);
        graph.Edge(previous, node.id, "walk", step.text);
        previous = node.id;
        shownStep["node"] = node.id;
        shownStep["function"] = node.place.empty() ? json() : json(node.place);
        shownStep["busBehind"] = node.busStatus == 0 ? json(node.bus) : json();
        steps.push_back(shownStep);
        // The tree needs one line per step, so "place\nbus behind it" is joined with a comma. The
        // graph was given the label above, with its line break intact.
        const size_t lineBreak = nodeLabel.find('\n');
        if (lineBreak != std::string::npos) nodeLabel.replace(lineBreak, 1, ", ");
        stepLines.push_back({step.text + ": " + nodeLabel});
    }
    // The link's own node answers last; its failure fails the link.
    if (walk.walked && walk.status3 < 0) {
        stepLines.push_back({"bus behind the link's node: " + DescribeStatus(walk.status3)});
    } else if (walk.asked8 && walk.status8 < 0) {
        stepLines.push_back({"attribute 8 of the link's node: " + DescribeStatus(walk.status8)});
    }
    links.push_back({{"link", walk.link},
                     {"path", walk.path},
                     {"status", StatusJson(walk.Status())},
                     {"busBehind", AnswerJson(bus)},
                     {"width", AnswerJson(width)},
                     {"maximumWidth", AnswerJson(maximum)},
                     {"belowMaximum", below},
                     {"steps", steps}});
    std::vector<std::string> lines{label};
    Append(lines, Branches(stepLines));
    return lines;
}

// The peer-to-peer ports: a node each, an edge for each "yes"; their lines in the tree,
// none for a module without ports.
std::vector<std::string> ShowPorts(const ModuleTopology& module, const std::string& moduleId,
                                   Graph& graph, json& ports, json& p2p) {
    // The module's name is part of each port's ID, so equal port addresses in two modules remain
    // separate nodes.
    const std::string prefix = "port:" + module.target.module + ":";
    std::vector<std::vector<std::string>> children;
    for (const uint32_t port : module.ports) {
        graph.Node(prefix + PortText(port), "port", PortText(port));
        graph.Edge(moduleId, prefix + PortText(port), "port", "");
        ports.push_back(PortText(port));
        std::string reached;
        const auto found = module.reaches.find(port);
        if (found != module.reaches.end()) {
            for (const uint32_t to : found->second) reached += (reached.empty() ? "" : " ") + PortText(to);
        }
        const auto failure = module.failed.find(port);
        if (failure != module.failed.end()) {
            // A failure does not hide the ports that did answer: the failure is shown first, then
            // the reached ports. Only a port with neither is said to reach none.
            reached = DescribeStatus(failure->second) + (reached.empty() ? "" : ", and " + reached);
        }
        children.push_back({PortText(port) + " reaches " + (reached.empty() ? "none" : reached)});
    }
    for (const auto& entry : module.reaches) {
        for (const uint32_t to : entry.second) {
            graph.Edge(prefix + PortText(entry.first), prefix + PortText(to), "p2p", "");
            p2p.push_back({{"from", PortText(entry.first)}, {"to", PortText(to)}});
        }
    }
    if (!module.p2pNote.empty()) children.push_back({module.p2pNote});
    // An empty result tells ShowModule to leave out the heading as well.
    if (children.empty()) return {};
    std::vector<std::string> lines{"peer-to-peer ports"};
    Append(lines, Branches(children));
    return lines;
}

// One module under its controller: the graph's nodes and edges, its JSON, its lines.
std::vector<std::string> ShowModule(const ClientContext& context, const ModuleTopology& module,
                                    const std::map<uint32_t, NodeFacts>& facts,
                                    const SmbusController* controller, Graph& graph,
                                    json& modules) {
    const ModuleTarget& target = module.target;
    const std::string controllerId = "controller:" + target.smbus;
    const std::string moduleId = "module:" + target.module;
    // This runs for every module, but Graph keeps one node per controller, so modules with the
    // same SMBus name hang from the same node.
    graph.Node(controllerId, "controller", ControllerLabel(target.smbus, controller));
    const std::string links = module.linkCount.code < 0
                                  ? "links: " + DescribeStatus(module.linkCount.code)
                                  : std::to_string(module.linkCount.value) + " links";
    graph.Node(moduleId, "module", target.module + "\n" + module.style + ", " + links);
    graph.Edge(controllerId, moduleId, "module", "");
    std::vector<std::vector<std::string>> children;
    json linkList = json::array();
    // Links are shown from the walks and not from linkCount. A module can therefore report a
    // number of links and still have none listed, for instance when the bridge library did not
    // open.
    for (const LinkWalk& walk : module.walks) {
        children.push_back(ShowLink(context, target, walk, facts, moduleId, graph, linkList));
    }
    json ports = json::array();
    json p2p = json::array();
    const std::vector<std::string> portLines = ShowPorts(module, moduleId, graph, ports, p2p);
    if (!portLines.empty()) children.push_back(portLines);
    modules.push_back({{"module", target.module},
                       {"smbus", target.smbus},
                       {"controller", controller != nullptr ? ControllerJson(*controller) : json()},
                       {"style", module.style},
                       {"linkCount", AnswerJson(module.linkCount)},
                       {"links", linkList},
                       {"ports", ports},
                       {"p2p", p2p}});
    std::vector<std::string> lines{target.module + ": " + module.style + ", " + links};
    Append(lines, Branches(children));
    return lines;
}

}  // namespace

Outcome ShowTopology(const ClientContext& context, const ModuleTarget& only, TopologyFormat format) {
    Outcome outcome;
    // An empty module name in `only` selects every module found; otherwise the given target is
    // used without discovery.
    const std::vector<ModuleTarget> targets =
        only.module.empty() ? DiscoverAllModules(context) : std::vector<ModuleTarget>{only};
    int32_t listed = 0;
    const std::vector<SmbusController> controllers = context.smbus.List(listed);
    core::cPxiVoDeviceDbManager database;
    const BridgeLibrary bridge;
    const int32_t opened = bridge.Available() ? bridge.Open() : KVPXI_ERROR_RESULT_ABSENT;
    if (opened < 0) {
        // This is a message and not an end: modules are still shown with their controller, style
        // and link count, but without links and ports.
        outcome.messages.push_back(FailureMessage("opening the bridge access library", opened) +
                                   "; no link path is walked");
    }
    std::vector<ModuleTopology> modules;
    // All modules are gathered before one is shown, because a bridge's facts may come from another
    // module's walk and its ID depends on every node met.
    for (const ModuleTarget& target : targets) {
        modules.push_back(GatherModule(context, bridge, opened >= 0, database, controllers, target));
    }
    const std::map<uint32_t, NodeFacts> facts = LearnNodes(bridge, modules);
    if (opened >= 0) bridge.Close();

    Graph graph;
    json shownModules = json::array();
    // Modules under their controllers, in the order the SMBus access library lists them,
    // as lspci's buses.
    std::map<std::pair<size_t, std::string>, std::vector<std::vector<std::string>>> trees;
    for (const ModuleTopology& module : modules) {
        const SmbusController* controller = FindController(controllers, module.target.smbus);
        // The position is the controller's index in the list. A module whose controller is not
        // listed gets the list's size and so sorts after the others; the name in the key keeps two
        // such controllers apart.
        const size_t position =
            controller != nullptr ? size_t(controller - controllers.data()) : controllers.size();
        // The JSON and the graph grow here in the order of `modules`, while the text tree follows
        // the sorted keys of `trees`, so the two orders can differ.
        trees[{position, module.target.smbus}].push_back(
            ShowModule(context, module, facts, controller, graph, shownModules));
    }
    std::string text;
    for (const auto& tree : trees) {
        const std::string& name = tree.first.second;
        std::string label = ControllerLabel(name, FindController(controllers, name));
        const size_t lineBreak = label.find('\n');
        if (lineBreak != std::string::npos) label = label.replace(lineBreak, 1, " (") + ")";
        text += label + "\n";
        for (const std::string& line : Branches(tree.second)) text += line + "\n";
    }
    outcome.result = {{"modules", shownModules}, {"graph", graph.Json()}};
    // The format changes only the text. The result holds the modules and the graph in either case.
    outcome.text = format == TopologyFormat::kDot ? graph.Dot() : text;
    if (modules.empty()) outcome.messages.push_back("no module is held; `kvpxi list` says why");
    return outcome;
}

}  // namespace kvclient
