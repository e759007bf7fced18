// Port access and published ports of the composition interface.
//
// Ports are addressed by their identifiers. The compositions run here have
// no published ports: those functions answer "none" (or no entries) for good.
#include <cstdlib>

#include "composition/CompositionInterface.h"
#include "engine/Engine.h"

namespace {
// A valid array of texts with no entries.
char **emptyArray() { return static_cast<char **>(std::calloc(1, sizeof(char *))); }
}  // namespace

char *getPortValue(const char *portIdentifier, bool isInput, bool shouldLockNode, int serializationType)
{
    return zel::engine::readPortText(portIdentifier, isInput, shouldLockNode, serializationType);
}

// `shouldUpdateTriggers` has no effect in these compositions.
void setInputPortValue(const char *portIdentifier, const char *valueAsString, bool)
{
    zel::engine::writeInputPort(portIdentifier, valueAsString);
}

void fireTriggerPortEvent(const char *portIdentifier) { zel::engine::fireTriggerByHand(portIdentifier); }

char **getPublishedInputPortNames(void) { return emptyArray(); }
char **getPublishedOutputPortNames(void) { return emptyArray(); }
unsigned int getPublishedInputPortCount(void) { return 0; }
unsigned int getPublishedOutputPortCount(void) { return 0; }
char **getPublishedInputPortTypes(void) { return emptyArray(); }
char **getPublishedOutputPortTypes(void) { return emptyArray(); }
char **getPublishedInputPortDetails(void) { return emptyArray(); }
char **getPublishedOutputPortDetails(void) { return emptyArray(); }
char **getPublishedInputPortConnectedIdentifiers(const char *) { return nullptr; }
char **getPublishedOutputPortConnectedIdentifiers(const char *) { return nullptr; }
unsigned int getPublishedInputPortConnectedIdentifierCount(const char *) { return 0; }
unsigned int getPublishedOutputPortConnectedIdentifierCount(const char *) { return 0; }
void firePublishedInputPortEvent(const char *) {}
void setPublishedInputPortValue(const char *, const char *) {}
char *getPublishedInputPortValue(const char *, bool) { return nullptr; }
char *getPublishedOutputPortValue(const char *, bool) { return nullptr; }
