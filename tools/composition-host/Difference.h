#pragma once
// The composition difference between the running description and the one
// that replaces it: which nodes are carried over (their instance data and
// input values go to the new composition), which are added or removed, and
// which were renamed (the new node and its ports take over the old ones).
//
// The difference file beside a module (<module>.diff.json) says what a build
// cannot tell: renamed nodes and ports. Its entries take the JSON form of the
// composition difference: {"add": NODE}, {"remove": NODE}, or {"to": NEW,
// "map": OLD, "ports": [{"to": NEW PORT, "map": OLD PORT}, ...]}. Every node
// the file does not mention is compared by name: a name only in the old
// description is removed, one only in the new is added, and a node whose
// class changed is removed and added.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Description.h"

namespace zel::host {

struct Difference {
    // False when the difference file cannot be used (`problem` says why): the
    // replacement must not go ahead with a guess.
    bool usable = true;
    std::string problem;
    // Entries of the file that were skipped, each with the reason.
    std::vector<std::string> skipped;
    // The composition difference to set: a JSON array.
    std::string json;
    // Instance names of the new description.
    std::vector<std::string> carried;
    std::vector<std::pair<std::string, std::string>> renamed;  // old name, new name
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

// The difference from `running` to `next`; `file` is the difference file's
// text, or nothing when there is none.
Difference makeDifference(const engine::Description &running, const engine::Description &next,
                          const std::optional<std::string> &file);

// "Scale3 -> HueScale, ..." style lists for the log.
std::string joinNames(const std::vector<std::string> &names);

}  // namespace zel::host
