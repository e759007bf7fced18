// Select Input (Boolean) for layers: `out` is a copy of the whole layer
// structure `which` selects; the event leaves through `out` only if it came
// through that option.
#include "node/LayerNodes.h"
#include "node/NodeClasses.h"
#include "node/SelectInput.h"

const char *zel_select_in_boolean_ZelLayer__moduleDetails = zel::node::select::moduleDetails;

void zel_select_in_boolean_ZelLayer__nodeEvent(ZelBoolean which, ZelLayer falseOption, bool falseOptionEvent,
                                               ZelLayer trueOption, bool trueOptionEvent, ZelLayer *out,
                                               bool *outEvent)
{
    zel::node::select::event(which, falseOption, falseOptionEvent, trueOption, trueOptionEvent, out, outEvent);
}

namespace zel::node {

const engine::NodeClass selectInputLayer{
    .key = "zel.select.in.boolean.ZelLayer",
    .title = "Select Input",
    .version = "2.0.0",
    .inputs = {{"which", "ZelBoolean"}, {"falseOption", "ZelLayer"}, {"trueOption", "ZelLayer"}},
    .outputs = {{"out", "ZelLayer"}},
    .outputRule = engine::OutputEventRule::SelectInput,
    .event =
        [](const engine::NodeCall &call) {
            zel_select_in_boolean_ZelLayer__nodeEvent(call.in<ZelBoolean>(0), call.in<ZelLayer>(1), call.inEvent(1),
                                                      call.in<ZelLayer>(2), call.inEvent(2), call.out<ZelLayer>(0),
                                                      call.outEvent(0));
        },
};

}  // namespace zel::node
