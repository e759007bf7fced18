#pragma once
// The composition interface: the lifecycle functions the runtime calls and the
// port-access functions the control link maps requests onto. composition-app
// exports them from its compiled composition; libZelCompositionStub.so exports
// the same names with empty bodies.
#include <cstdint>

#include "platform/ZelExport.h"

// Lifecycle.
ZEL_EXPORT void setup(void);
ZEL_EXPORT void cleanup(void);
ZEL_EXPORT void nodeInstanceInit(void);
ZEL_EXPORT void nodeInstanceFini(void);
ZEL_EXPORT void nodeInstanceTriggerStart(void);
ZEL_EXPORT void nodeInstanceTriggerStop(void);

// Port access by identifier. Returned texts are newly allocated (free()).
// textKind: 0 summary, 1 JSON text, 2 interprocess JSON text.
ZEL_EXPORT char *getPortValue(const char *portIdentifier, bool isInput, bool shouldLockNode, int serializationType);
ZEL_EXPORT void setInputPortValue(const char *portIdentifier, const char *valueAsString, bool shouldUpdateTriggers);
ZEL_EXPORT void fireTriggerPortEvent(const char *portIdentifier);

// Published ports. The arrays of texts hold getPublished*PortCount() entries.
ZEL_EXPORT char **getPublishedInputPortNames(void);
ZEL_EXPORT char **getPublishedOutputPortNames(void);
ZEL_EXPORT unsigned int getPublishedInputPortCount(void);
ZEL_EXPORT unsigned int getPublishedOutputPortCount(void);
ZEL_EXPORT char **getPublishedInputPortTypes(void);
ZEL_EXPORT char **getPublishedOutputPortTypes(void);
ZEL_EXPORT char **getPublishedInputPortDetails(void);
ZEL_EXPORT char **getPublishedOutputPortDetails(void);
ZEL_EXPORT char **getPublishedInputPortConnectedIdentifiers(const char *name);
ZEL_EXPORT char **getPublishedOutputPortConnectedIdentifiers(const char *name);
ZEL_EXPORT unsigned int getPublishedInputPortConnectedIdentifierCount(const char *name);
ZEL_EXPORT unsigned int getPublishedOutputPortConnectedIdentifierCount(const char *name);
ZEL_EXPORT void firePublishedInputPortEvent(const char *name);
ZEL_EXPORT void setPublishedInputPortValue(const char *portIdentifier, const char *valueAsString);
ZEL_EXPORT char *getPublishedInputPortValue(const char *portIdentifier, bool shouldUseInterprocessSerialization);
ZEL_EXPORT char *getPublishedOutputPortValue(const char *portIdentifier, bool shouldUseInterprocessSerialization);
