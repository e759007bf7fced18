/*
 * Builds node and port identifiers by string concatenation; a null class key, instance name or
 * port name counts as empty text.
 */
#include "engine/Identifiers.h"

namespace zel::engine {

std::string nodeIdentifier(const char *classKey, const char *instanceName)
{
    std::string identifier = classKey ? classKey : "";
    for (char &c : identifier)
        if (c == '.') c = '_';
    identifier += "__";
    identifier += instanceName ? instanceName : "";
    return identifier;
}

std::string portIdentifier(const std::string &nodeIdentifier, const char *portName, bool isTrigger)
{
    std::string identifier = nodeIdentifier + "__runtime__" + (portName ? portName : "");
    // For example, a non-trigger port "x" on node "a__b" gives "a__b__runtime__x_event".
    if (!isTrigger) identifier += "_event";
    return identifier;
}

}  // namespace zel::engine
