#include "engine/CarriedOver.h"

#include <cstring>

#include <json-c/json.h>

char *compositionDiff = nullptr;

bool isNodeInBothCompositions(const char *nodeName)
{
    const char *diff = __atomic_load_n(&compositionDiff, __ATOMIC_ACQUIRE);
    if (!diff || !nodeName) return false;
    json_object *changes = json_tokener_parse(diff);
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
