/* The composition interface with empty bodies, for code that must link or
 * load against a composition when no compiled composition is present.
 * Written in C so that the library needs the C library only. */
#include <stdbool.h>
#include <stddef.h>
#include <sys/time.h>

#define STUB_EXPORT __attribute__((visibility("default")))

/* The library's own copy of the log's time base, recorded at load. Nothing in
 * the library logs; the copy is hidden so it never stands in for a host's. */
static double logStartTime;

__attribute__((visibility("hidden"))) void ZelLogInit(void)
{
    struct timeval t;
    gettimeofday(&t, NULL);
    logStartTime = t.tv_sec + t.tv_usec / 1000000.;
}

__attribute__((constructor)) static void initAtLoad(void) { ZelLogInit(); }

STUB_EXPORT void setup(void) {}
STUB_EXPORT void cleanup(void) {}
STUB_EXPORT void nodeInstanceInit(void) {}
STUB_EXPORT void nodeInstanceFini(void) {}
STUB_EXPORT void nodeInstanceTriggerStart(void) {}
STUB_EXPORT void nodeInstanceTriggerStop(void) {}

STUB_EXPORT void setInputPortValue(const char *portIdentifier, const char *valueAsString, bool shouldUpdateTriggers)
{
    (void)portIdentifier, (void)valueAsString, (void)shouldUpdateTriggers;
}
STUB_EXPORT void fireTriggerPortEvent(const char *portIdentifier) { (void)portIdentifier; }
STUB_EXPORT void firePublishedInputPortEvent(const char *name) { (void)name; }
STUB_EXPORT void setPublishedInputPortValue(const char *name, const char *valueAsString)
{
    (void)name, (void)valueAsString;
}

STUB_EXPORT char *getPortValue(const char *portIdentifier, bool isInput, bool shouldLockNode, int serializationType)
{
    (void)portIdentifier, (void)isInput, (void)shouldLockNode, (void)serializationType;
    return NULL;
}
STUB_EXPORT char *getPublishedInputPortValue(const char *name, bool shouldUseInterprocessSerialization)
{
    (void)name, (void)shouldUseInterprocessSerialization;
    return NULL;
}
STUB_EXPORT char *getPublishedOutputPortValue(const char *name, bool shouldUseInterprocessSerialization)
{
    (void)name, (void)shouldUseInterprocessSerialization;
    return NULL;
}

STUB_EXPORT unsigned int getPublishedInputPortCount(void) { return 0; }
STUB_EXPORT unsigned int getPublishedOutputPortCount(void) { return 0; }
STUB_EXPORT unsigned int getPublishedInputPortConnectedIdentifierCount(const char *name) { (void)name; return 0; }
STUB_EXPORT unsigned int getPublishedOutputPortConnectedIdentifierCount(const char *name) { (void)name; return 0; }

/* Unlike a compiled composition, the stub answers none rather than an empty array. */
STUB_EXPORT char **getPublishedInputPortNames(void) { return NULL; }
STUB_EXPORT char **getPublishedOutputPortNames(void) { return NULL; }
STUB_EXPORT char **getPublishedInputPortTypes(void) { return NULL; }
STUB_EXPORT char **getPublishedOutputPortTypes(void) { return NULL; }
STUB_EXPORT char **getPublishedInputPortDetails(void) { return NULL; }
STUB_EXPORT char **getPublishedOutputPortDetails(void) { return NULL; }
STUB_EXPORT char **getPublishedInputPortConnectedIdentifiers(const char *name) { (void)name; return NULL; }
STUB_EXPORT char **getPublishedOutputPortConnectedIdentifiers(const char *name) { (void)name; return NULL; }
