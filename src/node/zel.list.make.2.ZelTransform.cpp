// Make List (generated for two transforms): a new list of input 1, then input 2.
#include "node/MakeList.h"
#include "node/NodeClasses.h"
#include "node/SpatialNodes.h"

// Like the other generated list makers, it points at the details string kept in makelist instead
// of spelling out JSON.
const char *zel_list_make_2_ZelTransform__moduleDetails = zel::node::makelist::moduleDetails;

// Each transform is passed by value, and the result goes out through `list`.
void zel_list_make_2_ZelTransform__nodeEvent(ZelTransform item1, ZelTransform item2, ZelList_ZelTransform *list)
{
    // The element type, list type, and the create and append functions for transforms are all
    // template arguments, so the shared make2 does the building.
    zel::node::makelist::make2<ZelList_ZelTransform, ZelTransform, ZelListCreate_ZelTransform,
                                ZelListAppendValue_ZelTransform>(item1, item2, list);
}

namespace zel::node {

const engine::NodeClass makeListTransform2{
    .key = "zel.list.make.2.ZelTransform",
    .title = "Make List",
    .version = "2.0.0",
    .inputs = {{"1", "ZelTransform"}, {"2", "ZelTransform"}},
    .outputs = {{"list", "ZelList_ZelTransform"}},
    .event =
        [](const engine::NodeCall &call) {
            // Port "1" is read as input 0 and port "2" as input 1, which fixes their order in the
            // resulting list.
            zel_list_make_2_ZelTransform__nodeEvent(call.in<ZelTransform>(0), call.in<ZelTransform>(1),
                                                    call.out<ZelList_ZelTransform>(0));
        },
};

}  // namespace zel::node
