#include "Difference.h"

#include <json-c/json.h>

#include <cctype>
#include <cstring>
#include <set>
#include <utility>

namespace zel::host {

namespace {

using engine::Description;
using engine::NodeSpec;

const NodeSpec *findNode(const Description &description, const std::string &name)
{
    for (const NodeSpec &node : description.nodes)
        if (name == node.name) return &node;
    return nullptr;
}

// The string member `member` of `object`, or nullptr.
const char *text(json_object *object, const char *member)
{
    json_object *value = nullptr;
    if (!json_object_is_type(object, json_type_object) || !json_object_object_get_ex(object, member, &value) ||
        !json_object_is_type(value, json_type_string))
        return nullptr;
    return json_object_get_string(value);
}

// Whether `object` has the member `member`, whatever its value.
bool has(json_object *object, const char *member)
{
    return json_object_is_type(object, json_type_object) && json_object_object_get_ex(object, member, nullptr);
}

json_object *entry(const char *kind, const std::string &node)
{
    json_object *object = json_object_new_object();
    json_object_object_add(object, kind, json_object_new_string(node.c_str()));
    return object;
}

std::string printed(json_object *value)
{
    return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
}

// Adds {"to": "instanceData", "map": "instanceData"} to the entry's ports,
// unless one of them already says where `instanceData` comes from.
void addInstanceDataPort(json_object *change)
{
    json_object *ports = nullptr;
    if (!json_object_object_get_ex(change, "ports", &ports) || !json_object_is_type(ports, json_type_array)) {
        ports = json_object_new_array();
        json_object_object_add(change, "ports", ports);
    }
    const size_t count = json_object_array_length(ports);
    for (size_t i = 0; i < count; ++i) {
        const char *to = text(json_object_array_get_idx(ports, i), "to");
        if (to && std::strcmp(to, "instanceData") == 0) return;
    }
    json_object *port = json_object_new_object();
    json_object_object_add(port, "to", json_object_new_string("instanceData"));
    json_object_object_add(port, "map", json_object_new_string("instanceData"));
    json_object_array_add(ports, port);
}

Difference refused(Difference difference, std::string problem)
{
    difference.usable = false;
    difference.problem = std::move(problem);
    return difference;
}

}  // namespace

Difference makeDifference(const Description &running, const Description &next,
                          const std::optional<std::string> &file)
{
    Difference difference;
    json_object *changes = json_object_new_array();
    std::set<std::string> mentionedOld, mentionedNew;
    // The mappings that hand instance data over: the engine gives it only to
    // a node of the same class. Running node, then new node.
    std::vector<std::pair<std::string, std::string>> handingOver;

    if (file) {
        json_tokener *tokener = json_tokener_new();
        json_object *parsed = json_tokener_parse_ex(tokener, file->c_str(), static_cast<int>(file->size() + 1));
        bool whole = parsed && json_tokener_get_error(tokener) == json_tokener_success;
        // Only white space may follow the value.
        for (size_t at = json_tokener_get_parse_end(tokener); whole && at < file->size(); ++at)
            whole = std::isspace(static_cast<unsigned char>((*file)[at]));
        json_tokener_free(tokener);
        if (!whole || !json_object_is_type(parsed, json_type_array)) {
            json_object_put(parsed);
            json_object_put(changes);
            return refused(std::move(difference), whole ? "is not a JSON array of changes" : "is not valid JSON");
        }
        const size_t count = json_object_array_length(parsed);
        for (size_t i = 0; i < count; ++i) {
            json_object *change = json_object_array_get_idx(parsed, i);
            const std::string where = "entry " + std::to_string(i + 1) + " (" + printed(change) + ")";
            const char *added = text(change, "add");
            const char *removed = text(change, "remove");
            const char *to = text(change, "to");
            const char *map = text(change, "map");
            // One change per entry: the engine reads an entry by its "add" or
            // "remove" member whatever the value, so an entry with members of
            // two kinds would mean one thing to it and another here.
            const int kinds = int(has(change, "add")) + int(has(change, "remove")) +
                              int(has(change, "to") || has(change, "map"));
            std::string reason;
            if (kinds > 1) {
                reason = "it gives more than one change (an entry is one of {\"add\": …}, {\"remove\": …} or "
                         "{\"to\": …, \"map\": …})";
            } else if (added) {
                if (!findNode(next, added)) reason = std::string("the new composition has no node '") + added + "'";
            } else if (removed) {
                if (!findNode(running, removed))
                    reason = std::string("the running composition has no node '") + removed + "'";
            } else if (to && map) {
                if (!findNode(running, map))
                    reason = std::string("the running composition has no node '") + map + "'";
                else if (!findNode(next, to))
                    reason = std::string("the new composition has no node '") + to + "'";
            } else {
                reason = "it is neither {\"add\": …}, {\"remove\": …} nor {\"to\": …, \"map\": …}";
            }
            if (!reason.empty()) {
                difference.skipped.push_back(where + ": " + reason);
                continue;
            }
            if (added) mentionedNew.insert(added), difference.added.push_back(added);
            if (removed) mentionedOld.insert(removed), difference.removed.push_back(removed);
            if (to && map) {
                mentionedNew.insert(to);
                mentionedOld.insert(map);
                const NodeSpec *from = findNode(running, map), *into = findNode(next, to);
                if (from->nodeClass->stateful && std::strcmp(from->nodeClass->key, into->nodeClass->key) == 0)
                    handingOver.emplace_back(map, to);
                if (std::strcmp(to, map) != 0)
                    difference.renamed.emplace_back(map, to);
                difference.carried.push_back(to);
                // A renamed node with state takes the old node's instance
                // data (its window, its canvas) through its `instanceData`
                // pseudo-port: mapped here unless the file maps it itself.
                if (findNode(next, to)->nodeClass->stateful) addInstanceDataPort(change);
            }
            json_object_array_add(changes, json_object_get(change));
        }
        json_object_put(parsed);
    }

    // Every node the file does not mention, by name and class.
    for (const NodeSpec &node : running.nodes) {
        if (mentionedOld.count(node.name)) continue;
        const NodeSpec *counterpart = findNode(next, node.name);
        const bool sameClass = counterpart && !mentionedNew.count(node.name) &&
                               std::strcmp(counterpart->nodeClass->key, node.nodeClass->key) == 0;
        if (sameClass) {
            difference.carried.push_back(node.name);
            continue;
        }
        json_object_array_add(changes, entry("remove", node.name));
        difference.removed.push_back(node.name);
    }
    for (const NodeSpec &node : next.nodes) {
        if (mentionedNew.count(node.name)) continue;
        const NodeSpec *counterpart = findNode(running, node.name);
        if (counterpart && !mentionedOld.count(node.name) &&
            std::strcmp(counterpart->nodeClass->key, node.nodeClass->key) == 0)
            continue;  // carried over (counted above)
        json_object_array_add(changes, entry("add", node.name));
        difference.added.push_back(node.name);
    }
    difference.json = printed(changes);
    json_object_put(changes);

    // The engine reads the difference by names alone: a name listed as
    // removed is carried over for neither composition, and a new node can be
    // carried over or added only once. A file that needs one name for two
    // nodes would carry over other state than the lists say: it is refused.
    const std::set<std::string> removed(difference.removed.begin(), difference.removed.end());
    const std::set<std::string> added(difference.added.begin(), difference.added.end());
    std::set<std::string> counted;
    for (const auto *names : {&difference.carried, &difference.added})
        for (const std::string &name : *names)
            if (!counted.insert(name).second)
                return refused(std::move(difference), "names the new node '" + name + "' more than once");
    // A running node's instance data (its window, its canvas) goes to one
    // new node, and only while the running node is kept: the engine finishes
    // a running node whose name is removed or added anew. Input values come
    // through the state text whatever happens to the running node.
    std::set<std::string> handedOver;
    for (const auto &[name, into] : handingOver) {
        const std::string what = "hands the instance data of the running node '" + name + "' to '" + into + "' ";
        if (!handedOver.insert(name).second)
            return refused(std::move(difference), what + "and to another new node: only one can take it");
        if (removed.count(name))
            return refused(std::move(difference),
                           what + "while that node is removed, which finishes it: its instance data would be lost");
        if (added.count(name))
            return refused(std::move(difference),
                           what + "while a new node of that name is added, which finishes the running one: its "
                                  "instance data would be lost (rename in two steps: first the running '" + name +
                               "', then add the new one)");
    }
    for (const std::string &name : difference.carried)
        if (removed.count(name))
            return refused(std::move(difference),
                           "carries state over to the new node '" + name +
                               "' while the running node of that name is removed: a difference cannot give one "
                               "name to two nodes (rename in two steps: first away from '" + name + "')");
    return difference;
}

std::string joinNames(const std::vector<std::string> &names)
{
    if (names.empty()) return "none";
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace zel::host
