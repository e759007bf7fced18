// The grey painting: the painting's table with two edits. Its difference from
// the painting (painting-grey.diff.json) maps HueScale and its ports to Scale3.
#include "composition/PaintingGreyDescription.h"

#include <cstring>

#include "composition/PaintingDescription.h"

namespace zel::composition {

using namespace zel::engine;

namespace {

void rename(const char *&name, const char *from, const char *to)
{
    if (name && std::strcmp(name, from) == 0) name = to;
}

// Gives node `from` the name `to` wherever the description names it.
void renameNode(Description &description, const char *from, const char *to)
{
    for (NodeSpec &node : description.nodes) rename(node.name, from, to);
    for (CableSpec &cable : description.cables) {
        rename(cable.from.node, from, to);
        rename(cable.to.node, from, to);
    }
    for (TriggerSpec &trigger : description.triggers) {
        rename(trigger.port.node, from, to);
        for (ChainSpec &chain : trigger.chains)
            for (StepSpec &step : chain.steps) rename(step.node, from, to);
    }
    for (auto *names : {&description.listBuilders, &description.initOrder, &description.triggerStartOrder})
        for (const char *&name : *names) rename(name, from, to);
}

void setConstant(Description &description, const char *node, const char *port, const char *text)
{
    for (NodeSpec &entry : description.nodes)
        if (std::strcmp(entry.name, node) == 0)
            for (Constant &constant : entry.constants)
                if (std::strcmp(constant.port, port) == 0) constant.text = text;
}

}  // namespace

const Description &paintingGreyDescription()
{
    static const Description description = [] {
        Description edited = paintingDescription();
        edited.name = "painting-grey";
        setConstant(edited, "MakeHSLColor", "saturation", "0.000000");
        renameNode(edited, "Scale3", "HueScale");
        return edited;
    }();
    return description;
}

}  // namespace zel::composition
