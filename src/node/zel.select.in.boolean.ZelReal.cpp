// Select Input (Boolean) for reals: `out` follows the option `which` selects,
// and the event leaves through `out` only if it came through that option.
#include "node/NodeClasses.h"
#include "node/SelectInput.h"
#include "node/ValueNodes.h"

const char *zel_select_in_boolean_ZelReal__moduleDetails = zel::node::select::moduleDetails;

void zel_select_in_boolean_ZelReal__nodeEvent(ZelBoolean which, ZelReal falseOption, bool falseOptionEvent,
                                              ZelReal trueOption, bool trueOptionEvent, ZelReal *out,
                                              bool *outEvent)
{
    zel::node::select::event(which, falseOption, falseOptionEvent, trueOption, trueOptionEvent, out, outEvent);
}

namespace zel::node {

const engine::NodeClass selectInputReal{
    .key = "zel.select.in.boolean.ZelReal",
    .title = "Select Input",
    .version = "2.0.0",
    .inputs = {{"which", "ZelBoolean"}, {"falseOption", "ZelReal"}, {"trueOption", "ZelReal"}},
    .outputs = {{"out", "ZelReal"}},
    .outputRule = engine::OutputEventRule::SelectInput,
    .event =
        [](const engine::NodeCall &call) {
            zel_select_in_boolean_ZelReal__nodeEvent(call.in<ZelBoolean>(0), call.in<ZelReal>(1), call.inEvent(1),
                                                     call.in<ZelReal>(2), call.inEvent(2), call.out<ZelReal>(0),
                                                     call.outEvent(0));
        },
};

}  // namespace zel::node
