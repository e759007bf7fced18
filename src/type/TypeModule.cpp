#include "type/TypeModule.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "log/ZelLog.h"
#include "type/ZelEnumerations.h"

// The descriptors of the types in this layer. Listing them here makes
// findTypeModule know them even in a program or test that is linked from the
// static archive without otherwise touching their units (a load-time
// registration alone would then never run). Types of other layers register
// themselves at load time (ZEL_TYPE_MODULE).
#define ZEL_BUILT_IN_TYPE_MODULES(X)                                                       \
    X(ZelBoolean)                                                                          \
    X(ZelInteger)                                                                          \
    X(ZelReal)                                                                             \
    X(ZelText)                                                                             \
    ZEL_ENUMERATED_TYPES(X)                                                                \
    X(ZelList_ZelBoolean)                                                                  \
    X(ZelList_ZelInteger)                                                                  \
    X(ZelList_ZelReal)                                                                     \
    X(ZelList_ZelText)                                                                     \
    X(ZelList_ZelBlendMode)                                                                \
    X(ZelList_ZelCursor)                                                                   \
    X(ZelList_ZelHorizontalAlignment)                                                      \
    X(ZelList_ZelImageColorDepth)                                                          \
    X(ZelList_ZelImageWrapMode)                                                            \
    X(ZelList_ZelWrapMode)                                                                 \
    X(ZelList_ZelThresholdType)                                                            \
    X(ZelList_ZelLeapPointableType)                                                        \
    X(ZelList_ZelLeapTouchZone)

namespace zel::type {
#define ZEL_DECLARE_TYPE_MODULE_OF(T) const TypeModule &typeModuleOf_##T();
ZEL_BUILT_IN_TYPE_MODULES(ZEL_DECLARE_TYPE_MODULE_OF)
}  // namespace zel::type

namespace zel::type {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string_view, const TypeModule *> modules;
};

// Built on first use, so type units may register from their own load-time
// initialisers whatever the order in which those run.
Registry &registry()
{
    static Registry *instance = [] {
        auto *made = new Registry;  // never destroyed: registrations may come from any static initialiser
#define ZEL_ADD_BUILT_IN(T) made->modules.emplace(typeModuleOf_##T().name, &typeModuleOf_##T());
        ZEL_BUILT_IN_TYPE_MODULES(ZEL_ADD_BUILT_IN)
#undef ZEL_ADD_BUILT_IN
        return made;
    }();
    return *instance;
}

}  // namespace

const TypeModule *findTypeModule(const char *name)
{
    if (!name)
        return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.modules.find(name);
    return found == r.modules.end() ? nullptr : found->second;
}

void registerTypeModule(const TypeModule *module)
{
    if (!module || !module->name) {
        ZEL_LOG("Error: a type module without a name cannot be registered.");
        return;
    }
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto [it, inserted] = r.modules.try_emplace(module->name, module);
    if (!inserted && it->second != module)
        ZEL_LOG("Error: type module '%s' is already registered; keeping the first one.", module->name);
}

std::vector<const TypeModule *> allTypeModules()
{
    std::vector<const TypeModule *> modules;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &entry : r.modules)
            modules.push_back(entry.second);
    }
    std::sort(modules.begin(), modules.end(),
              [](const TypeModule *a, const TypeModule *b) { return std::strcmp(a->name, b->name) < 0; });
    return modules;
}

}  // namespace zel::type
