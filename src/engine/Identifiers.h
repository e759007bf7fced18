#pragma once
// Node and port identifiers, derived from class keys, instance and port names.
#include <string>

namespace zel::engine {

// "zel.transform.make" + "Make3DTransform2" -> "zel_transform_make__Make3DTransform2"
std::string nodeIdentifier(const char *classKey, const char *instanceName);

// The node identifier, "__runtime__", the port name and, for every port that
// is not a trigger, "_event".
std::string portIdentifier(const std::string &nodeIdentifier, const char *portName, bool isTrigger);

}  // namespace zel::engine
