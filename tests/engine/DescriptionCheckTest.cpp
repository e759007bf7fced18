// The description check against the painting's own table: the table as it
// is passes, and copies of it spoilt by each kind of table mistake the
// scheduler cannot survive have that mistake named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "composition/PaintingDescription.h"
#include "engine/Description.h"
#include "engine/Engine.h"

using namespace zel::engine;
using zel::composition::paintingDescription;

namespace {

// "9-18,23" -> {9, 10, ..., 18, 23}
std::vector<int> claims(const char *text)
{
    // Splits the text at commas and skips empty parts. Each part is one index or an inclusive
    // range: "22-31" adds ten indices. A range whose end is below its start adds nothing, and atoi
    // reads a part that is not a number as 0.
    std::vector<int> result;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (part.empty()) continue;
        size_t dash = part.find('-');
        // With no dash, substr(0, npos) takes the whole part, so first and last are the same and
        // one index is added.
        int first = std::atoi(part.substr(0, dash).c_str());
        int last = dash == std::string::npos ? first : std::atoi(part.substr(dash + 1).c_str());
        for (int i = first; i <= last; ++i) result.push_back(i);
    }
    return result;
}

// Node classes for small graphs; every data port carries a real.
const NodeClass &fixtureClass(const char *key, std::vector<const char *> inputs, std::vector<const char *> outputs,
                              OutputEventRule rule = OutputEventRule::Default, bool triggers = false)
{
    // The classes are kept in a static deque because emplace_back on a deque leaves references to
    // earlier elements valid. Each returned reference can therefore be stored in a Description
    // while later calls add more classes, and it stays valid for the whole test program.
    static std::deque<NodeClass> classes;
    NodeClass made{.key = key, .title = key, .version = "1.0.0", .inputs = {}, .outputs = {}};
    for (const char *name : inputs) made.inputs.push_back({name, "ZelReal"});
    // The triggers flag marks every output of the class as a trigger port; the builder test uses
    // it to make its trigger node.
    for (const char *name : outputs) made.outputs.push_back({name, "ZelReal", triggers});
    made.outputRule = rule;
    return classes.emplace_back(std::move(made));
}

// The chain named `name` (chain names are unique across the painting's triggers).
ChainSpec &chain(Description &d, const char *name)
{
    // A linear search over every trigger's chains: the first chain with that name is returned as a
    // mutable reference, so a spoil edits the copy in place.
    for (TriggerSpec &trigger : d.triggers)
        for (ChainSpec &c : trigger.chains)
            if (std::string(c.name) == name) return c;
    // An unknown chain name throws instead of returning a stray chain, so a spoil that names no
    // chain fails its case rather than checking an unspoilt table.
    throw std::runtime_error(name);
}

// Ends each problem with a newline. An empty list gives "", which is what a passing check is
// compared to.
std::string joined(const std::vector<std::string> &problems)
{
    std::string text;
    for (const std::string &p : problems) text += p + "\n";
    return text;
}

TEST(DescriptionCheck, ThePaintingPasses)
{
    const Description &painting = paintingDescription();
    // Pinning the node and cable counts makes a change to the table's size fail here first.
    // Otherwise the mistake cases below would be read against a different table.
    EXPECT_EQ(painting.nodes.size(), 33u);
    EXPECT_EQ(painting.cables.size(), 41u);
    EXPECT_EQ(joined(checkDescription(painting)), "");
}

// Each case spoils one field of a fresh copy of the painting's table through a named chain. The
// problem text it expects must appear somewhere in the joined report.
TEST(DescriptionCheck, TableMistakesInThePaintingAreNamed)
{
    struct Case {
        const char *mistake;
        std::function<void(Description &)> spoil;
        const char *problem;
    } cases[] = {
        // The hold node's second step no longer waits for the render: it could store the canvas before it exists.
        {"second hold step does not wait for the render", [](Description &d) { chain(d, "L13").dependsOn = {"L4"}; },
         "cable RenderLayersToImage.image -> HoldValue2.newValue in ReceiveLeapFrame.receivedFrame: no step of "
         "HoldValue2 runs after a step of RenderLayersToImage"},
        {"colour image runs beside the colour it needs", [](Description &d) { chain(d, "S5").dependsOn = {}; },
         "cable MakeHSLColor.color -> MakeColorImage2.color in FireOnStart.started: no step of MakeColorImage2 runs "
         "after a step of MakeHSLColor"},
        // The hold node's first step sends the held canvas: its downstream claims must cover MakeLayer2.
        {"first hold step claims nothing", [](Description &d) { chain(d, "L6").steps[0].downstream = {}; },
         "step HoldValue2 of chain L6 in ReceiveLeapFrame.receivedFrame sends to claim indices 24 that its "
         "downstream claims do not cover"},
        {"hand values miss a destination",
         [](Description &d) { chain(d, "L1").steps[3].downstream = claims("7-18,22-31"); },
         "step GetHandValues2 of chain L1 in ReceiveLeapFrame.receivedFrame sends to claim indices 21 that its "
         "downstream claims do not cover"},
        {"select claims nothing", [](Description &d) { chain(d, "S9").steps[0].downstream = {}; },
         "step SelectInput7 of chain S9 in FireOnStart.started sends to claim indices 28"},
    };
    for (const Case &c : cases) {
        // A new copy for every case keeps one case's spoil from adding to the next case's
        // problems.
        Description spoilt = paintingDescription();
        c.spoil(spoilt);
        const std::string problems = joined(checkDescription(spoilt));
        // find searches the whole text, so problems the spoil causes besides the expected one do
        // not fail the case.
        EXPECT_NE(problems.find(c.problem), std::string::npos)
            << c.mistake << ": expected '" << c.problem << "', got:\n" << problems;
    }
}

// Make holds a claim index and feeds Sink. Lone has no claim index and feeds LoneSink through a
// data-only cable. Both Make and Lone are listed as list builders.
TEST(DescriptionCheck, AListBuilderWithAClaimIndexHasOneBelowItsReceiver)
{
    const NodeClass &trigger = fixtureClass("trigger", {}, {"fired"}, OutputEventRule::Default, true);
    const NodeClass &builder = fixtureClass("list.make.1", {"1"}, {"list"});
    const NodeClass &sink = fixtureClass("sink", {"list"}, {});
    // Takes the claim indices of Make and Sink. Chain M puts the node with the lower index first,
    // so only the builder's index, not the step order, differs between the two graphs.
    auto graph = [&](int builderIndex, int sinkIndex) {
        return Description{
            .name = "builder",
            .nodes = {{"T", &trigger, 0}, {"Make", &builder, builderIndex}, {"Sink", &sink, sinkIndex},
                      {"Lone", &builder, -1}, {"LoneSink", &sink, -1}},
            .cables = {{{"T", "fired"}, {"Make", "1"}}, {{"Make", "list"}, {"Sink", "list"}},
                       {{"Lone", "list"}, {"LoneSink", "list"}, CableKind::DataOnly}},
            .triggers = {{{"T", "fired"}, Throttling::Enqueue, {0, 1, 2},
                          {{"M", {}, {{builderIndex < sinkIndex ? "Make" : "Sink", {}},
                                      {builderIndex < sinkIndex ? "Sink" : "Make", {}}}}}}},
            .listBuilders = {"Make", "Lone"},
        };
    };
    Description sound = graph(1, 2);
    // Make's step sends to Sink, whose claim index is 2, so its downstream claims must cover 2.
    sound.triggers[0].chains[0].steps[0].downstream = {2};
    EXPECT_EQ(joined(checkDescription(sound)), "");  // the builder without a claim index is exempt

    // Here the builder takes index 2 and its receiver takes 1.
    Description inverted = graph(2, 1);
    // The chain is rewritten so Make runs first and its downstream claim covers Sink's index 1.
    // The exact match then shows that the claim order is the only problem found.
    inverted.triggers[0].chains[0] = {"M", {}, {{"Make", {1}}, {"Sink", {}}}};
    EXPECT_EQ(joined(checkDescription(inverted)),
              "list builder Make has claim index 2, not below its receiver Sink's (1): port access claims the lower "
              "index first\n");
}

}  // namespace
