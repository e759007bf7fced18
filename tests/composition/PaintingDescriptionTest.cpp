// The painting composition's table: it passes the description check, and its
// identifiers, claim order and trigger queues are the ones runners rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "composition/PaintingDescription.h"
#include "engine/Engine.h"
#include "engine/Identifiers.h"

using zel::composition::paintingDescription;

TEST(PaintingDescription, PassesTheDescriptionCheck)
{
    // checkDescription returns one message per problem it finds in the table, so an empty vector
    // is the pass condition.
    const std::vector<std::string> problems = zel::engine::checkDescription(paintingDescription());
    std::string all;
    // Each problem goes on its own line, so a failure prints every problem at once rather than
    // only the count.
    for (const std::string &p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
}

TEST(PaintingDescription, HasItsNodesCablesAndTriggers)
{
    const auto &d = paintingDescription();
    EXPECT_EQ(d.nodes.size(), 33u);
    EXPECT_EQ(d.cables.size(), 41u);
    ASSERT_EQ(d.triggers.size(), 4u);

    // Claim indices 0-31 are each used once; only MakeList4 has none.
    std::set<int> indices;
    for (const auto &node : d.nodes) {
        // A negative claimIndex marks a node without a claim; any such node other than MakeList4
        // fails here.
        if (node.claimIndex < 0) {
            EXPECT_STREQ(node.name, "MakeList4");
            continue;
        }
        // set::insert reports false for an index already present, so a repeated claim fails and
        // names the second node that holds it.
        EXPECT_TRUE(indices.insert(node.claimIndex).second) << node.name;
    }
    // With 32 distinct values, a smallest of 0 and a largest of 31 leave no gaps, so the 32
    // claiming nodes take 0 to 31 once each.
    EXPECT_EQ(indices.size(), 32u);
    EXPECT_EQ(*indices.begin(), 0);
    EXPECT_EQ(*indices.rbegin(), 31);

    // Queues in creation order: showedWindow, requestedFrame, started, receivedFrame.
    const char *triggerPorts[] = {"showedWindow", "requestedFrame", "started", "receivedFrame"};
    // The triggers vector is indexed in queue creation order, so position i must carry the i-th
    // port name.
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(d.triggers[i].port.port, triggerPorts[i]);
    // A receivedFrame event that finds its queue busy is dropped, while a started event is queued
    // and waits.
    EXPECT_EQ(d.triggers[3].throttling, zel::engine::Throttling::Drop);
    EXPECT_EQ(d.triggers[2].throttling, zel::engine::Throttling::Enqueue);
    // Both started and receivedFrame fan out to 13 chains.
    EXPECT_EQ(d.triggers[2].chains.size(), 13u);
    EXPECT_EQ(d.triggers[3].chains.size(), 13u);
}

TEST(PaintingDescription, NodeClassesMatchTheirInstances)
{
    // Class key, version and title of a sample of instances, as telemetry and
    // serialisation print them.
    struct Row {
        const char *instance, *key, *version, *title;
    } rows[] = {
        {"RenderImageToWindow", "zel.image.render.window", "3.2.0", "Render Image to Window"},
        {"ReceiveLeapFrame", "zel.leap.receive", "2.0.0", "Receive Leap Frame"},
        {"GetHandValues2", "zel.leap.get.hand", "2.0.0", "Get Hand Values"},
        {"SortHandsByDistance", "zel.leap.hand.sort.distance", "1.0.0", "Sort Hands by Distance"},
        {"FetchImage3", "zel.image.fetch", "2.0.0", "Fetch Image"},
        {"MaskImageByBrightness", "zel.image.color.mask.brightness", "1.1.1", "Mask Image by Brightness"},
        {"ApplyMask", "zel.image.apply.mask", "1.1.1", "Apply Mask"},
        {"MakeColorImage2", "zel.image.make.color", "1.0.1", "Make Color Image"},
        {"MakeScaledLayer", "zel.layer.make", "2.0.0", "Make Scaled Layer"},
        {"MakeLayer2", "zel.layer.make.realSize", "2.0.0", "Make Layer"},
        {"RenderLayersToImage", "zel.layer.render.image", "1.2.0", "Render Layers to Image"},
        {"SelectInput3", "zel.select.in.boolean.ZelLayer", "2.0.0", "Select Input"},
        {"MakeList", "zel.list.make.2.ZelLayer", "2.0.0", "Make List"},
        {"HoldValue2", "zel.data.hold.ZelImage", "2.0.0", "Hold Value"},
        {"CalculateAbsoluteValue", "zel.math.absolute.ZelReal", "1.0.1", "Calculate Absolute Value"},
    };
    const auto &nodes = paintingDescription().nodes;
    for (const Row &row : rows) {
        // Names are compared as std::string, so the match depends on the characters and not on
        // where the C strings are stored.
        auto it = std::find_if(nodes.begin(), nodes.end(),
                               [&](const auto &n) { return std::string(n.name) == row.instance; });
        // ASSERT ends the test here, so the dereferences below never reach nodes.end().
        ASSERT_NE(it, nodes.end()) << row.instance;
        EXPECT_STREQ(it->nodeClass->key, row.key) << row.instance;
        EXPECT_STREQ(it->nodeClass->version, row.version) << row.instance;
        EXPECT_STREQ(it->nodeClass->title, row.title) << row.instance;
    }
}
