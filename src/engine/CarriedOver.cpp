#include "engine/CarriedOver.h"

#include <atomic>
#include <cstring>
#include <string>

#include <json-c/json.h>

#include "log/ZelLog.h"

char *compositionDiff = nullptr;

namespace {

// Logs `why` once for each difference text set (a host sets a new text for
// each replacement; lookups read the same text many times).
void refuseOnce(const char *diff, const char *why)
{
    static std::atomic<const char *> lastRefused{nullptr};
    if (lastRefused.exchange(diff) != diff) ZEL_LOG("The composition difference %s; no node state is carried over.", why);
}

// The difference set now, parsed; null when none is set, it is not JSON or
// not an array, or it is longer than the limit (logged once for each text set).
json_object *parsedDifference()
{
    const char *diff = __atomic_load_n(&compositionDiff, __ATOMIC_ACQUIRE);
    if (!diff) return nullptr;
    if (strnlen(diff, zel::engine::maxCompositionDiffSize + 1) > zel::engine::maxCompositionDiffSize) {
        refuseOnce(diff, ("is longer than " + std::to_string(zel::engine::maxCompositionDiffSize) + " bytes").c_str());
        return nullptr;
    }
    json_object *parsed = json_tokener_parse(diff);
    if (parsed && !json_object_is_type(parsed, json_type_array)) {
        // Read as an array of changes, any other value would name no node and
        // so carry every node over: it counts as no difference instead.
        refuseOnce(diff, "is not a JSON array");
        json_object_put(parsed);
        return nullptr;
    }
    return parsed;
}

}  // namespace

bool zel::engine::compositionDiffIsSet()
{
    json_object *changes = parsedDifference();
    json_object_put(changes);
    return changes != nullptr;
}

bool isNodeInBothCompositions(const char *nodeName)
{
    if (!nodeName) return false;
    json_object *changes = parsedDifference();
    if (!changes) return false;
    bool inBoth = true;
    if (json_object_is_type(changes, json_type_array)) {
        const size_t count = json_object_array_length(changes);
        for (size_t i = 0; i < count && inBoth; ++i) {
            json_object *change = json_object_array_get_idx(changes, i);
            json_object *name = nullptr;
            if (!json_object_object_get_ex(change, "add", &name)) json_object_object_get_ex(change, "remove", &name);
            const char *text = name ? json_object_get_string(name) : nullptr;
            if (text && std::strcmp(text, nodeName) == 0) inBoth = false;
        }
    }
    json_object_put(changes);
    return inBoth;
}

namespace {

const char *memberText(json_object *object, const char *member)
{
    json_object *value = nullptr;
    if (!json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, member, &value))
        return nullptr;
    return json_object_is_type(value, json_type_string) ? json_object_get_string(value) : nullptr;
}

bool same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

void mapFromReplacementNodeAndPort(const char *nodeName, const char *portName, char **outNodeName,
                                   char **outPortName)
{
    if (outNodeName) *outNodeName = nullptr;
    if (outPortName) *outPortName = nullptr;
    if (!outNodeName || !outPortName) return;
    if (!nodeName || !portName) return;
    json_object *changes = parsedDifference();
    if (!changes) return;
    const char *oldNode = nullptr;
    const char *oldPort = nullptr;
    if (json_object_is_type(changes, json_type_array)) {
        const size_t count = json_object_array_length(changes);
        for (size_t i = 0; i < count; ++i) {
            json_object *change = json_object_array_get_idx(changes, i);
            if (!same(memberText(change, "to"), nodeName)) continue;
            oldNode = memberText(change, "map");
            json_object *ports = nullptr;
            if (json_object_object_get_ex(change, "ports", &ports) && json_object_is_type(ports, json_type_array)) {
                const size_t portCount = json_object_array_length(ports);
                for (size_t j = 0; j < portCount; ++j) {
                    json_object *port = json_object_array_get_idx(ports, j);
                    if (!same(memberText(port, "to"), portName)) continue;
                    oldPort = memberText(port, "map");
                    break;
                }
            }
            break;
        }
    }
    if (oldNode && oldPort) {
        *outNodeName = strdup(oldNode);
        *outPortName = strdup(oldPort);
    }
    json_object_put(changes);
}
