#pragma once
// One descriptor per value type, so that the composition engine can build,
// print, summarise and reference-count port values without knowing their type.
// The exported per-type C functions (ZelReal_makeFromString, ...) are the
// public face; a descriptor only points at them (through small adapters where
// the value is passed by value).
#include <cstddef>
#include <vector>

namespace zel::type {

struct TypeModule {
    const char *name;   // the type's name, e.g. "ZelReal", "ZelList_ZelReal"
    size_t valueSize;   // size in bytes of one value as stored in a port slot
    // Writes the value parsed from `text` into `value` (valueSize bytes, uninitialised).
    void (*makeFromString)(const char *text, void *value);
    // Newly allocated texts, freed by the caller with free().
    char *(*getString)(const void *value);
    char *(*getInterprocessString)(const void *value);  // same as getString except for images
    char *(*getSummary)(const void *value);
    void (*retain)(const void *value);
    void (*release)(const void *value);
};

// The descriptor of the type named `name`, or nullptr when there is none.
const TypeModule *findTypeModule(const char *name);

// Makes a descriptor known to findTypeModule. Type units register theirs at load.
void registerTypeModule(const TypeModule *module);

// Every descriptor known now, sorted by name (for tests and tools).
std::vector<const TypeModule *> allTypeModules();

}  // namespace zel::type
