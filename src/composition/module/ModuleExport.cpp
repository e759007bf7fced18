// The one export of a composition module: its description. Compiled into each
// module with ZEL_MODULE_HEADER (the header that declares the description's
// function) and ZEL_MODULE_DESCRIPTION (that function) defined by the build.
#include "composition/CompositionModule.h"
#include ZEL_MODULE_HEADER

extern "C" __attribute__((visibility("default"))) const zel::engine::Description *zelCompositionDescription(void)
{
    return &ZEL_MODULE_DESCRIPTION();
}
