// kvpxi topology: how each module's controller, links, bridges and peer-to-peer ports
// hang together, as a tree for people, a Graphviz graph, or JSON.
#pragma once

#include <string>

#include "ClientCommands.h"

namespace kvclient {

enum class TopologyFormat { kTree, kDot };

// The topology of `only` (a module the exports hold), or of every module when its name is
// empty. With kDot the text is a Graphviz digraph of the same nodes and edges as the
// JSON's "graph".
Outcome ShowTopology(const ClientContext& context, const ModuleTarget& only, TopologyFormat format);

}  // namespace kvclient
