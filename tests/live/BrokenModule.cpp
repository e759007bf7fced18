// Composition modules that load but cannot run: ZEL_BROKEN_CLASS gives a node
// a class of the module's own, which the host does not have; otherwise a
// cable names a node that does not exist, which the description check finds.
#include "composition/CompositionModule.h"
#include "composition/PaintingDescription.h"

namespace {

#ifdef ZEL_BROKEN_CLASS
const zel::engine::NodeClass foreignClass{
    .key = "elsewhere.class",
    .title = "Foreign",
    .version = "1.0.0",
    .inputs = {},
    .outputs = {},
};
#endif

const zel::engine::Description &broken()
{
    static const zel::engine::Description description = [] {
        zel::engine::Description edited = zel::composition::paintingDescription();
        edited.name = "broken";
#ifdef ZEL_BROKEN_CLASS
        edited.nodes[0].nodeClass = &foreignClass;
#else
        edited.cables.push_back({{"Scale3", "scaledValue"}, {"Nowhere", "value"}});
#endif
        return edited;
    }();
    return description;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const zel::engine::Description *zelCompositionDescription(void)
{
    return &broken();
}
