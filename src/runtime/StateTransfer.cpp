// The exported entry points of live replacement: writing the running
// composition's state text and applying one to a new composition.
#include "runtime/StateTransfer.h"

#include "engine/Serialisation.h"

char *zelSerialize(void) { return zel::engine::serialize(); }

void zelUnserialize(const char *serializedComposition) { zel::engine::unserialize(serializedComposition); }

char *zelTranscodeToGraphvizIdentifier(const char *originalString)
{
    return zel::engine::transcodeToGraphvizIdentifier(originalString);
}
