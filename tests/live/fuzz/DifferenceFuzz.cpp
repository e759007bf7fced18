// libFuzzer target over composition-host's difference: any difference file,
// with any pair of the descriptions a host replaces one by the other, gives
// either a refusal with its reason or a difference whose lists agree with
// the two descriptions and with what the engine reads from its JSON.
//
// Input layout: byte 0 picks the pair (the painting and its grey edit, each
// way and each with itself; the fixture's value-node graph and its edited
// version); the rest is the difference file's text.
//
// With ZEL_FUZZ_WRITE_SEEDS=<dir> the program writes the files a host meets
// (the grey build's own, the way back, an empty list, renames of ports) for
// every pair into <dir> and exits.
#include <json-c/json.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "Difference.h"
#include "StateFixture.h"
#include "composition/PaintingDescription.h"
#include "composition/PaintingGreyDescription.h"
#include "engine/CarriedOver.h"
#include "log/ZelLog.h"
#include "support/FuzzSeeds.h"

namespace {

using zel::engine::Description;

struct Pair {
    const Description &(*from)();
    const Description &(*to)();
};

const Pair pairs[] = {
    {zel::composition::paintingDescription, zel::composition::paintingGreyDescription},
    {zel::composition::paintingGreyDescription, zel::composition::paintingDescription},
    {zel::composition::paintingDescription, zel::composition::paintingDescription},
    {zel::composition::paintingGreyDescription, zel::composition::paintingGreyDescription},
    {fixture::originalGraph, fixture::editedGraph},
};
constexpr size_t pairCount = sizeof pairs / sizeof pairs[0];

void require(bool condition, const char *what, const std::string &detail = {})
{
    if (!condition) {
        std::fprintf(stderr, "difference fuzz: %s %s\n", what, detail.c_str());
        std::abort();
    }
}

std::set<std::string> namesOf(const Description &description)
{
    std::set<std::string> names;
    for (const auto &node : description.nodes) names.insert(node.name);
    return names;
}

void writeSeeds(const std::string &directory)
{
    const char *files[] = {
        R"([{"to":"HueScale","map":"Scale3","ports":[{"to":"end","map":"end"},{"to":"value","map":"value"}]}])",
        R"([{"to":"Scale3","map":"HueScale","ports":[]}])",
        R"([{"to":"Accumulator","map":"Counter","ports":[{"to":"instanceData","map":"instanceData"}]}])",
        R"([{"add":"HueScale"},{"remove":"Scale3"}])",
        "[]",
    };
    int written = 0;
    for (size_t pair = 0; pair < pairCount; ++pair)
        for (const char *text : files) {
            zel::test::writeSeedFile(directory, "difference-" + std::to_string(written++),
                                     std::string(1, char(pair)) + text);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zel::log::setQuiet(true);
    zel::test::writeSeedsIfAskedAndExit(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || data[0] >= pairCount) return -1;
    const Description &from = pairs[data[0]].from();
    const Description &to = pairs[data[0]].to();
    const std::string file(reinterpret_cast<const char *>(data + 1), size - 1);
    const zel::host::Difference difference = zel::host::makeDifference(from, to, file);
    if (!difference.usable) {
        require(!difference.problem.empty(), "a refusal without its reason");
        return 0;
    }

    // Every new node is carried over or added, once; every removed node was running.
    const std::set<std::string> running = namesOf(from), next = namesOf(to);
    std::multiset<std::string> accounted(difference.carried.begin(), difference.carried.end());
    accounted.insert(difference.added.begin(), difference.added.end());
    require(std::set<std::string>(accounted.begin(), accounted.end()) == next && accounted.size() == next.size(),
            "the new nodes are not each carried over or added once");
    for (const std::string &name : difference.removed) require(running.count(name) == 1, "removed unknown", name);
    for (const auto &[old, now] : difference.renamed)
        require(running.count(old) == 1 && next.count(now) == 1, "renamed unknown", old + " -> " + now);

    // The JSON is an array the engine reads as the lists say.
    json_object *parsed = json_tokener_parse(difference.json.c_str());
    require(parsed && json_object_is_type(parsed, json_type_array), "the difference is not a JSON array",
            difference.json);
    json_object_put(parsed);
    fixture::DiffScope scope(difference.json.c_str());
    for (const std::string &name : difference.carried)
        require(isNodeInBothCompositions(name.c_str()), "carried over but not to the engine", name);
    for (const std::string &name : difference.added)
        require(!isNodeInBothCompositions(name.c_str()), "added but carried over to the engine", name);
    return 0;
}
