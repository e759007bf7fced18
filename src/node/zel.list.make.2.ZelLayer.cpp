// Make List (generated for two layers): a new list of input 1, then input 2.
#include "node/LayerNodes.h"
#include "node/MakeList.h"
#include "node/NodeClasses.h"

// Takes its details string from makelist instead of a JSON literal of its own, so this node has no
// layer-specific title or keywords here.
const char *zel_list_make_2_ZelLayer__moduleDetails = zel::node::makelist::moduleDetails;

// Both layers arrive by value, and the new list is written through `list`.
void zel_list_make_2_ZelLayer__nodeEvent(ZelLayer item1, ZelLayer item2, ZelList_ZelLayer *list)
{
    // The list type's create and append functions go in as template arguments, so make2 builds the
    // list without naming the element type itself.
    zel::node::makelist::make2<ZelList_ZelLayer, ZelLayer, ZelListCreate_ZelLayer, ZelListAppendValue_ZelLayer>(
        item1, item2, list);
}

namespace zel::node {

const engine::NodeClass makeListLayer2{
    .key = "zel.list.make.2.ZelLayer",
    .title = "Make List",
    .version = "2.0.0",
    .inputs = {{"1", "ZelLayer"}, {"2", "ZelLayer"}},
    .outputs = {{"list", "ZelList_ZelLayer"}},
    .event =
        [](const engine::NodeCall &call) {
            // Input 0 is port "1" and input 1 is port "2", so the list order follows the port
            // names.
            zel_list_make_2_ZelLayer__nodeEvent(call.in<ZelLayer>(0), call.in<ZelLayer>(1),
                                                call.out<ZelList_ZelLayer>(0));
        },
};

}  // namespace zel::node
