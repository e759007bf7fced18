/*
 * Linear name searches over a description's nodes and a node class's ports, where a null name
 * matches nothing and the first match wins.
 */
#include "engine/DescriptionLookup.h"

#include <cstring>

namespace zel::engine {

const NodeSpec *findNodeSpec(const Description &description, const char *name)
{
    for (const NodeSpec &node : description.nodes)
        if (name && node.name && std::strcmp(node.name, name) == 0) return &node;
    return nullptr;
}

int findPortIndex(const std::vector<PortSpec> &ports, const char *name)
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (name && ports[i].name && std::strcmp(ports[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

int findInput(const NodeClass &nodeClass, const char *name)
{
    if (name && std::strcmp(name, "refresh") == 0) return 0;
    int index = findPortIndex(nodeClass.inputs, name);
    // Position 1 in the class's inputs becomes engine index 2, since refresh takes 0.
    return index < 0 ? -1 : index + 1;
}

}  // namespace zel::engine
