// Port access and published ports of the composition interface.
//
// The compositions run here have no published ports: those functions answer
// "none" for good. getPortValue, setInputPortValue and fireTriggerPortEvent
// are placeholders that touch nothing until the runner links bring port
// access by identifier (over findPort() and the node guards of Engine.h).
#include <cstdlib>

#include "composition/CompositionInterface.h"

namespace {
// A valid array of texts with no entries.
char **emptyArray() { return static_cast<char **>(std::calloc(1, sizeof(char *))); }
}  // namespace

char *getPortValue(const char *, bool, bool, int) { return nullptr; }
void setInputPortValue(const char *, const char *, bool) {}
void fireTriggerPortEvent(const char *) {}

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
