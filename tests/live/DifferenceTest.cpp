// The difference composition-host sets for a replacement: derived from the two
// descriptions, merged with the difference file's renames, and refused when
// the file cannot be used.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include "Difference.h"
#include "composition/PaintingDescription.h"
#include "composition/PaintingGreyDescription.h"
#include "engine/CarriedOver.h"
#include "engine/Fixture.h"
#include "engine/StateFixture.h"

namespace {

using zel::composition::paintingDescription;
using zel::composition::paintingGreyDescription;
using zel::engine::Description;
using zel::host::Difference;
using zel::host::makeDifference;

const char *const greyFile =
    R"([{"to":"HueScale","map":"Scale3","ports":[{"to":"end","map":"end"},{"to":"value","map":"value"}]}])";

// Whether node `name` counts as carried over under the difference's JSON,
// as the engine reads it.
bool carriedOver(const Difference &difference, const char *name)
{
    fixture::DiffScope scope(difference.json.c_str());
    return isNodeInBothCompositions(name);
}

TEST(HostDifference, FromTheTwoDescriptionsAndTheFile)
{
    const Description &painting = paintingDescription();
    const Description &grey = paintingGreyDescription();
    const struct {
        const char *what;
        const Description &from, &to;
        std::optional<std::string> file;
        size_t carried;
        std::vector<std::string> added, removed;
        std::vector<std::pair<std::string, std::string>> renamed;
    } cases[] = {
        {"the same build", painting, painting, std::nullopt, 33, {}, {}, {}},
        {"a rename without its file", painting, grey, std::nullopt, 32, {"HueScale"}, {"Scale3"}, {}},
        {"a rename with its file", painting, grey, greyFile, 33, {}, {}, {{"Scale3", "HueScale"}}},
        {"and back", grey, painting, R"([{"to":"Scale3","map":"HueScale","ports":[]}])", 33, {}, {},
         {{"HueScale", "Scale3"}}},
        {"a node renamed without a file (fixture graphs)", fixture::originalGraph(), fixture::editedGraph(), std::nullopt, 3,
         {"Accumulator"}, {"Counter"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Difference difference = makeDifference(c.from, c.to, c.file);
        ASSERT_TRUE(difference.usable) << difference.problem;
        EXPECT_TRUE(difference.skipped.empty());
        EXPECT_EQ(difference.carried.size(), c.carried);
        EXPECT_EQ(difference.added, c.added);
        EXPECT_EQ(difference.removed, c.removed);
        EXPECT_EQ(difference.renamed, c.renamed);
        // The engine reads the JSON the same way.
        for (const std::string &name : difference.carried) EXPECT_TRUE(carriedOver(difference, name.c_str())) << name;
        for (const std::string &name : difference.added) EXPECT_FALSE(carriedOver(difference, name.c_str())) << name;
        for (const std::string &name : difference.removed)
            EXPECT_FALSE(carriedOver(difference, name.c_str())) << name;
    }
}

// What the engine finds through the difference for a renamed node's port;
// a renamed node with state takes the old instance data without the file
// saying so.
TEST(HostDifference, TheFilesRenamesAreWhatTheEngineMaps)
{
    const struct {
        const Description &from, &to;
        const char *file;
        const char *node, *port;
        const char *oldNode, *oldPort;
    } cases[] = {
        {paintingDescription(), paintingGreyDescription(), greyFile, "HueScale", "end", "Scale3", "end"},
        {fixture::originalGraph(), fixture::editedGraph(), R"([{"to":"Accumulator","map":"Counter","ports":[]}])",
         "Accumulator", "instanceData", "Counter", "instanceData"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Difference difference = makeDifference(c.from, c.to, c.file);
        fixture::DiffScope scope(difference.json.c_str());
        char *node = nullptr, *port = nullptr;
        mapFromReplacementNodeAndPort(c.node, c.port, &node, &port);
        EXPECT_STREQ(node, c.oldNode);
        EXPECT_STREQ(port, c.oldPort);
        free(node);
        free(port);
    }
}

TEST(HostDifference, AClassChangeUnderOneNameRemovesAndAddsIt)
{
    // The fixture's edited graph keeps "Scale" but with a class of another
    // version (same key): carried. A class of another key is not.
    Description changed = fixture::originalGraph();
    changed.nodes[3].nodeClass = &fixture::realTrigger;  // "Hold" becomes another class
    const Difference difference = makeDifference(fixture::originalGraph(), changed, std::nullopt);
    EXPECT_EQ(difference.added, std::vector<std::string>{"Hold"});
    EXPECT_EQ(difference.removed, std::vector<std::string>{"Hold"});
    EXPECT_FALSE(carriedOver(difference, "Hold"));
    EXPECT_TRUE(carriedOver(difference, "Scale"));
}

TEST(HostDifference, UnusableFilesAndSkippedEntries)
{
    const struct {
        const char *file;
        bool usable;
        size_t skipped;
        const char *says;
    } cases[] = {
        {"[{\"to\":", false, 0, "is not valid JSON"},
        {"", false, 0, "is not valid JSON"},
        {"[] trailing", false, 0, "is not valid JSON"},
        {R"({"to":"HueScale","map":"Scale3"})", false, 0, "is not a JSON array"},
        {R"([{"to":"HueScale","map":"Scale9"}])", true, 1, "the running composition has no node 'Scale9'"},
        {R"([{"remove":"Nowhere"}])", true, 1, "the running composition has no node 'Nowhere'"},
        {R"([{"to":"Nowhere","map":"Scale3"}])", true, 1, "the new composition has no node 'Nowhere'"},
        {R"([{"rename":"Scale3"}, 5])", true, 2, "neither"},
        // The engine reads names alone: one name cannot stand for a removed
        // running node and a carried-over new one, nor a new node twice.
        {R"([{"to":"MakeList","map":"Scale3"}])", false, 0, "the running node of that name is removed"},
        {R"([{"remove":"MakeList"},{"to":"MakeList","map":"Scale3"}])", false, 0, "the running node of that name"},
        {R"([{"to":"HueScale","map":"Scale3"},{"to":"HueScale","map":"MakeList"}])", false, 0,
         "names the new node 'HueScale' more than once"},
        {R"([{"add":"HueScale"},{"to":"HueScale","map":"Scale3"}])", false, 0, "'HueScale' more than once"},
        // One change per entry, with a name for its value.
        {R"([{"add":"HueScale","to":"Nowhere","map":"Scale3"}])", true, 1, "more than one change"},
        {R"([{"remove":"Scale3","to":"HueScale","map":"Gone"}])", true, 1, "more than one change"},
        {R"([{"add":null,"remove":"Scale3"}])", true, 1, "more than one change"},
        {R"([{"add":5}])", true, 1, "neither"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Difference difference = makeDifference(paintingDescription(), paintingGreyDescription(), c.file);
        EXPECT_EQ(difference.usable, c.usable);
        EXPECT_EQ(difference.skipped.size(), c.skipped);
        const std::string said = c.usable ? (difference.skipped.empty() ? "" : difference.skipped.front())
                                          : difference.problem;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.usable) {
            // Skipped entries fall back to the comparison by name.
            EXPECT_EQ(difference.added, std::vector<std::string>{"HueScale"});
            EXPECT_EQ(difference.removed, std::vector<std::string>{"Scale3"});
        }
    }
}

// A running node's instance data goes to one new node of its class, and only
// while the running node is kept; its input values go wherever they are mapped.
TEST(HostDifference, InstanceDataGoesToOneNewNodeWhileItsRunningNodeIsKept)
{
    // The grey build with a second node of FireOnStart's class (stateful), and
    // with its FireOnStart renamed.
    const Description &grey = paintingGreyDescription();
    Description twoStarters = grey, renamed = grey;
    for (auto &node : renamed.nodes)
        if (std::string(node.name) == "FireOnStart") {
            twoStarters.nodes.push_back({"FireOnStart2", node.nodeClass, -1});
            node.name = "FireOnStart2";
        }
    ASSERT_EQ(twoStarters.nodes.size(), grey.nodes.size() + 1);
    const struct {
        const Description &to;
        const char *file;
        const char *refusal;  // nullptr: usable
    } cases[] = {
        {twoStarters, R"([{"to":"FireOnStart2","map":"FireOnStart"}])",
         "hands the instance data of the running node 'FireOnStart' to 'FireOnStart2' while a new node of that name "
         "is added"},
        {twoStarters, R"([{"to":"FireOnStart2","map":"FireOnStart"},{"to":"FireOnStart","map":"FireOnStart"}])",
         "and to another new node: only one can take it"},
        {twoStarters, R"([{"to":"FireOnStart2","map":"FireOnStart"},{"remove":"FireOnStart"}])",
         "while that node is removed"},
        // A plain rename.
        {renamed, R"([{"to":"FireOnStart2","map":"FireOnStart"}])", nullptr},
        // Values alone: a stateless running node may give its values to a new
        // node while its name is taken by another.
        {grey, R"([{"to":"HueScale","map":"MakeList"}])", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Difference difference = makeDifference(paintingDescription(), c.to, c.file);
        EXPECT_EQ(difference.usable, c.refusal == nullptr) << difference.problem;
        if (c.refusal) {
            EXPECT_NE(difference.problem.find(c.refusal), std::string::npos) << difference.problem;
        }
    }
}

}  // namespace
