// Make List (generated for no items): a new empty list of window properties
// on every evaluation.
#include "node/NodeClasses.h"
#include "node/WindowNodes.h"

const char *zel_list_make_0_ZelWindowProperty__moduleDetails = "{}";

void zel_list_make_0_ZelWindowProperty__nodeEvent(ZelList_ZelWindowProperty *list)
{
    *list = ZelListCreate_ZelWindowProperty();
}

namespace zel::node {

const engine::NodeClass makeListWindowProperty0{
    .key = "zel.list.make.0.ZelWindowProperty",
    .title = "Make List",
    .version = "2.0.0",
    .inputs = {},
    .outputs = {{"list", "ZelList_ZelWindowProperty"}},
    .event =
        [](const engine::NodeCall &call) {
            zel_list_make_0_ZelWindowProperty__nodeEvent(call.out<ZelList_ZelWindowProperty>(0));
        },
};

}  // namespace zel::node
