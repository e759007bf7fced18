// The description check against a graph of the painting's shape: its 33
// nodes (fixture classes with the same port names), its cables, and the claim
// sets and chains of its frame and start triggers. The sound table passes;
// each kind of table mistake the scheduler cannot survive is named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/Description.h"
#include "engine/Engine.h"

using namespace zel::engine;

namespace {

// "9-18,23" -> {9, 10, ..., 18, 23}
std::vector<int> claims(const char *text)
{
    std::vector<int> result;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (part.empty()) continue;
        size_t dash = part.find('-');
        int first = std::atoi(part.substr(0, dash).c_str());
        int last = dash == std::string::npos ? first : std::atoi(part.substr(dash + 1).c_str());
        for (int i = first; i <= last; ++i) result.push_back(i);
    }
    return result;
}

// Node classes with the ports of the painting's classes; every data port carries a real.
const NodeClass &fixtureClass(const char *key, std::vector<const char *> inputs, std::vector<const char *> outputs,
                              OutputEventRule rule = OutputEventRule::Default, bool triggers = false)
{
    static std::deque<NodeClass> classes;
    NodeClass made{.key = key, .title = key, .version = "1.0.0", .inputs = {}, .outputs = {}};
    for (const char *name : inputs) made.inputs.push_back({name, "ZelReal"});
    for (const char *name : outputs) made.outputs.push_back({name, "ZelReal", triggers});
    made.outputRule = rule;
    return classes.emplace_back(std::move(made));
}

Description paintingShape()
{
    const NodeClass &combine = fixtureClass("combine", {"transforms"}, {"composite"});
    const NodeClass &pointValues = fixtureClass("point.get", {"point"}, {"x", "y", "z"});
    const NodeClass &handValues = fixtureClass(
        "hand.get", {"hand"},
        {"id", "transform", "palmVelocity", "wristPosition", "sphereRadius", "sphereCenter", "pinchAmount",
         "grabAmount", "isLeftHand", "timeVisible", "confidence", "fingers"});
    const NodeClass &absolute = fixtureClass("absolute", {"signedValue"}, {"absoluteValue"});
    const NodeClass &limit = fixtureClass("limit", {"value", "minimum", "maximum", "wrapMode"}, {"limitedValue"});
    const NodeClass &point2d = fixtureClass("point.make", {"x", "y"}, {"point"});
    const NodeClass &window = fixtureClass("render.window", {"image", "setWindowProperties"},
                                           {"showedWindow", "requestedFrame"}, OutputEventRule::Default, true);
    const NodeClass &scale = fixtureClass("scale", {"value", "start", "end", "scaledStart", "scaledEnd"},
                                          {"scaledValue"});
    const NodeClass &fetch = fixtureClass("fetch", {"url"}, {"image"});
    const NodeClass &greater = fixtureClass("greater", {"a", "b"}, {"greaterThan"});
    const NodeClass &list2 = fixtureClass("list.make.2", {"1", "2"}, {"list"});
    const NodeClass &applyMask = fixtureClass("mask.apply", {"image", "mask"}, {"maskedImage"});
    static const NodeClass fireOnStart{.key = "fire", .title = "fire", .version = "1.0.0", .inputs = {},
                                       .outputs = {{.name = "started", .type = nullptr, .trigger = true}}};
    const NodeClass &translation = fixtureClass("translation", {"transform"}, {"translation"});
    const NodeClass &firstItem = fixtureClass("list.first", {"list"}, {"firstItem"});
    const NodeClass &hold = fixtureClass("hold", {"initialValue", "newValue"}, {"heldValue"}, OutputEventRule::HoldValue);
    const NodeClass &rotation = fixtureClass("rotation", {"transform"}, {"rotation"});
    const NodeClass &transform = fixtureClass("transform.make", {"translation", "rotation", "scale"}, {"transform"});
    const NodeClass &colorImage = fixtureClass("image.color", {"color", "width", "height"}, {"image"});
    const NodeClass &list0 = fixtureClass("list.make.0", {}, {"list"});
    const NodeClass &scaledLayer = fixtureClass("layer.scaled",
                                                {"name", "image", "center", "rotation", "width", "opacity"}, {"layer"});
    const NodeClass &select = fixtureClass("select", {"which", "falseOption", "trueOption"}, {"out"},
                                           OutputEventRule::SelectInput);
    const NodeClass &receiveFrame = fixtureClass("frame.receive", {}, {"receivedFrame"}, OutputEventRule::Default, true);
    const NodeClass &frameValues = fixtureClass("frame.get", {"frame"}, {"id", "hands", "pointables"});
    const NodeClass &hsl = fixtureClass("hsl", {"hue", "saturation", "lightness", "opacity"}, {"color"});
    const NodeClass &layer = fixtureClass("layer", {"name", "image", "center", "opacity"}, {"layer"});
    const NodeClass &renderLayers = fixtureClass("render.layers", {"layers", "width", "height", "colorDepth"},
                                                 {"image", "renderedLayers"});
    const NodeClass &brightness = fixtureClass("mask.brightness", {"image", "threshold", "thresholdType", "sharpness"},
                                               {"maskedImage"});
    const NodeClass &sortHands = fixtureClass("hands.sort", {"Hands", "target"}, {"sortedHands"});

    const CableKind event = CableKind::EventOnly;
    return Description{
        .name = "painting shape",
        .nodes = {{"CombineTransforms", &combine, 8},        {"Get3DPointValues3", &pointValues, 18},
                  {"Get3DPointValues2", &pointValues, 10},   {"GetHandValues2", &handValues, 6},
                  {"CalculateAbsoluteValue", &absolute, 11}, {"LimitToRange5", &limit, 12},
                  {"Make2DPoint", &point2d, 26},             {"RenderImageToWindow", &window, 31},
                  {"Scale3", &scale, 13},                    {"FetchImage3", &fetch, 19},
                  {"IsGreaterThan2", &greater, 21},          {"MakeList13", &list2, 7},
                  {"ApplyMask", &applyMask, 16},             {"FireOnStart", &fireOnStart, 1},
                  {"GetTransformTranslation2", &translation, 17}, {"GetFirstItemInList", &firstItem, 5},
                  {"IsGreaterThan", &greater, 25},           {"HoldValue2", &hold, 23},
                  {"GetTransformRotation", &rotation, 9},    {"Make3DTransform2", &transform, 2},
                  {"MakeList", &list2, 29},                  {"MakeColorImage2", &colorImage, 15},
                  {"MakeList4", &list0, -1},                 {"MakeScaledLayer", &scaledLayer, 28},
                  {"SelectInput3", &select, 27},             {"ReceiveLeapFrame", &receiveFrame, 0},
                  {"SelectInput7", &select, 22},             {"GetFrameValues2", &frameValues, 3},
                  {"MakeHSLColor", &hsl, 14},                {"MakeLayer2", &layer, 24},
                  {"RenderLayersToImage", &renderLayers, 30}, {"MaskImageByBrightness", &brightness, 20},
                  {"SortHandsByDistance", &sortHands, 4}},
        .cables = {{{"FireOnStart", "started"}, {"Make3DTransform2", "refresh"}, event},
                   {{"FireOnStart", "started"}, {"SelectInput7", "which"}, event},
                   {{"FireOnStart", "started"}, {"MakeColorImage2", "refresh"}, event},
                   {{"FireOnStart", "started"}, {"FetchImage3", "refresh"}, event},
                   {{"Make3DTransform2", "transform"}, {"MakeList13", "1"}},
                   {{"MakeList13", "list"}, {"CombineTransforms", "transforms"}},
                   {{"CombineTransforms", "composite"}, {"GetTransformRotation", "transform"}},
                   {{"CombineTransforms", "composite"}, {"GetTransformTranslation2", "transform"}},
                   {{"GetTransformRotation", "rotation"}, {"Get3DPointValues2", "point"}},
                   {{"Get3DPointValues2", "x"}, {"CalculateAbsoluteValue", "signedValue"}},
                   {{"CalculateAbsoluteValue", "absoluteValue"}, {"LimitToRange5", "value"}},
                   {{"LimitToRange5", "limitedValue"}, {"Scale3", "value"}},
                   {{"Scale3", "scaledValue"}, {"MakeHSLColor", "hue"}},
                   {{"MakeHSLColor", "color"}, {"MakeColorImage2", "color"}},
                   {{"GetTransformTranslation2", "translation"}, {"Get3DPointValues3", "point"}},
                   {{"Get3DPointValues3", "x"}, {"HoldValue2", "refresh"}, event},
                   {{"Get3DPointValues3", "x"}, {"Make2DPoint", "x"}},
                   {{"Get3DPointValues3", "y"}, {"Make2DPoint", "y"}},
                   {{"FetchImage3", "image"}, {"MaskImageByBrightness", "image"}},
                   {{"MaskImageByBrightness", "maskedImage"}, {"ApplyMask", "mask"}},
                   {{"MakeColorImage2", "image"}, {"ApplyMask", "image"}},
                   {{"HoldValue2", "heldValue"}, {"MakeLayer2", "image"}},
                   {{"MakeLayer2", "layer"}, {"SelectInput3", "falseOption"}},
                   {{"SelectInput3", "out"}, {"MakeList", "1"}},
                   {{"ApplyMask", "maskedImage"}, {"MakeScaledLayer", "image"}},
                   {{"Make2DPoint", "point"}, {"MakeScaledLayer", "center"}},
                   {{"SelectInput7", "out"}, {"MakeScaledLayer", "opacity"}},
                   {{"MakeScaledLayer", "layer"}, {"MakeList", "2"}},
                   {{"MakeList", "list"}, {"RenderLayersToImage", "layers"}},
                   {{"RenderLayersToImage", "image"}, {"HoldValue2", "newValue"}},
                   {{"RenderLayersToImage", "image"}, {"RenderImageToWindow", "image"}},
                   {{"ReceiveLeapFrame", "receivedFrame"}, {"GetFrameValues2", "frame"}},
                   {{"GetFrameValues2", "hands"}, {"SortHandsByDistance", "Hands"}},
                   {{"SortHandsByDistance", "sortedHands"}, {"GetFirstItemInList", "list"}},
                   {{"GetFirstItemInList", "firstItem"}, {"GetHandValues2", "hand"}},
                   {{"GetHandValues2", "transform"}, {"MakeList13", "2"}},
                   {{"GetHandValues2", "pinchAmount"}, {"IsGreaterThan", "a"}},
                   {{"GetHandValues2", "timeVisible"}, {"IsGreaterThan2", "a"}},
                   {{"IsGreaterThan2", "greaterThan"}, {"SelectInput7", "which"}},
                   {{"IsGreaterThan", "greaterThan"}, {"SelectInput3", "which"}},
                   {{"MakeList4", "list"}, {"RenderImageToWindow", "setWindowProperties"}, CableKind::DataOnly}},
        .triggers =
            {{{"FireOnStart", "started"},
              Throttling::Enqueue,
              claims("1,2,7-20,22,23,24,26-31"),
              {{"S1", {}, {{"Make3DTransform2", {7}}, {"MakeList13", {8}},
                           {"CombineTransforms", claims("9-18,23,24,26-31")}}},
               {"S2", {"S1"}, {{"GetTransformRotation", {10}}, {"Get3DPointValues2", {11}},
                               {"CalculateAbsoluteValue", {12}}, {"LimitToRange5", {13}}, {"Scale3", {14}},
                               {"MakeHSLColor", {15}}}},
               {"S3", {"S1"}, {{"GetTransformTranslation2", {18}}, {"Get3DPointValues3", claims("23,24,26-31")}}},
               {"S4", {}, {{"FetchImage3", {20}}, {"MaskImageByBrightness", {16}}}},
               {"S5", {"S2"}, {{"MakeColorImage2", {16}}}},
               {"S6", {"S3"}, {{"HoldValue2", {24}, true}, {"MakeLayer2", {27}}, {"SelectInput3", {29}}}},
               {"S7", {"S4", "S5"}, {{"ApplyMask", {28}}}},
               {"S8", {"S3"}, {{"Make2DPoint", {28}}}},
               {"S9", {}, {{"SelectInput7", {28}}}},
               {"S10", {"S7", "S8", "S9"}, {{"MakeScaledLayer", {29}}}},
               {"S11", {"S6", "S10"}, {{"MakeList", {30}}, {"RenderLayersToImage", {23, 31}}}},
               {"S12", {"S11"}, {{"RenderImageToWindow", {}}}},
               {"S13", {"S3", "S11"}, {{"HoldValue2", {}}}}}},
             {{"ReceiveLeapFrame", "receivedFrame"},
              Throttling::Drop,
              claims("0,3-18,21-31"),
              {{"L1", {}, {{"GetFrameValues2", {4}}, {"SortHandsByDistance", {5}}, {"GetFirstItemInList", {6}},
                           {"GetHandValues2", claims("7-18,21-31")}}},
               {"L2", {"L1"}, {{"MakeList13", {8}}, {"CombineTransforms", claims("9-18,23,24,26-31")}}},
               {"L3", {"L2"}, {{"GetTransformRotation", {10}}, {"Get3DPointValues2", {11}},
                               {"CalculateAbsoluteValue", {12}}, {"LimitToRange5", {13}}, {"Scale3", {14}},
                               {"MakeHSLColor", {15}}, {"MakeColorImage2", {16}}, {"ApplyMask", {28}}}},
               {"L4", {"L2"}, {{"GetTransformTranslation2", {18}}, {"Get3DPointValues3", claims("23,24,26-31")}}},
               {"L5", {"L1"}, {{"IsGreaterThan2", {22}}, {"SelectInput7", {28}}}},
               {"L6", {"L4"}, {{"HoldValue2", {24}, true}, {"MakeLayer2", {27}}}},
               {"L7", {"L1"}, {{"IsGreaterThan", {27}}}},
               {"L8", {"L4"}, {{"Make2DPoint", {28}}}},
               {"L9", {"L6", "L7"}, {{"SelectInput3", {29}}}},
               {"L10", {"L3", "L5", "L8"}, {{"MakeScaledLayer", {29}}}},
               {"L11", {"L9", "L10"}, {{"MakeList", {30}}, {"RenderLayersToImage", {23, 31}}}},
               {"L12", {"L11"}, {{"RenderImageToWindow", {}}}},
               {"L13", {"L4", "L11"}, {{"HoldValue2", {}}}}}},
             {{"RenderImageToWindow", "showedWindow"}, Throttling::Enqueue, {31}, {}},
             {{"RenderImageToWindow", "requestedFrame"}, Throttling::Drop, {31}, {}}},
        .listBuilders = {"MakeList13", "MakeList", "MakeList4"},
    };
}

ChainSpec &chain(Description &d, size_t trigger, const char *name)
{
    for (ChainSpec &c : d.triggers[trigger].chains)
        if (std::string(c.name) == name) return c;
    throw std::runtime_error(name);
}

std::string joined(const std::vector<std::string> &problems)
{
    std::string text;
    for (const std::string &p : problems) text += p + "\n";
    return text;
}

TEST(DescriptionCheck, ThePaintingsShapePasses)
{
    const Description painting = paintingShape();
    EXPECT_EQ(painting.nodes.size(), 33u);
    EXPECT_EQ(painting.cables.size(), 41u);
    EXPECT_EQ(joined(checkDescription(painting)), "");
}

TEST(DescriptionCheck, TableMistakesOfThePaintingsShapeAreNamed)
{
    struct Case {
        const char *mistake;
        std::function<void(Description &)> spoil;
        const char *problem;
    } cases[] = {
        // The hold node's second step no longer waits for the render: it could store the canvas before it exists.
        {"second hold step does not wait for the render", [](Description &d) { chain(d, 1, "L13").dependsOn = {"L4"}; },
         "cable RenderLayersToImage.image -> HoldValue2.newValue in ReceiveLeapFrame.receivedFrame: no step of "
         "HoldValue2 runs after a step of RenderLayersToImage"},
        {"colour image runs beside the colour it needs", [](Description &d) { chain(d, 0, "S5").dependsOn = {}; },
         "cable MakeHSLColor.color -> MakeColorImage2.color in FireOnStart.started: no step of MakeColorImage2 runs "
         "after a step of MakeHSLColor"},
        // The hold node's first step sends the held canvas: its downstream claims must cover MakeLayer2.
        {"first hold step claims nothing", [](Description &d) { chain(d, 1, "L6").steps[0].downstream = {}; },
         "step HoldValue2 of chain L6 in ReceiveLeapFrame.receivedFrame sends to claim indices 24 that its "
         "downstream claims do not cover"},
        {"hand values miss a destination",
         [](Description &d) { chain(d, 1, "L1").steps[3].downstream = claims("7-18,22-31"); },
         "step GetHandValues2 of chain L1 in ReceiveLeapFrame.receivedFrame sends to claim indices 21 that its "
         "downstream claims do not cover"},
        {"select claims nothing", [](Description &d) { chain(d, 0, "S9").steps[0].downstream = {}; },
         "step SelectInput7 of chain S9 in FireOnStart.started sends to claim indices 28"},
    };
    for (const Case &c : cases) {
        Description spoilt = paintingShape();
        c.spoil(spoilt);
        const std::string problems = joined(checkDescription(spoilt));
        EXPECT_NE(problems.find(c.problem), std::string::npos)
            << c.mistake << ": expected '" << c.problem << "', got:\n" << problems;
    }
}

TEST(DescriptionCheck, AListBuilderWithAClaimIndexHasOneBelowItsReceiver)
{
    const NodeClass &trigger = fixtureClass("trigger", {}, {"fired"}, OutputEventRule::Default, true);
    const NodeClass &builder = fixtureClass("list.make.1", {"1"}, {"list"});
    const NodeClass &sink = fixtureClass("sink", {"list"}, {});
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
    sound.triggers[0].chains[0].steps[0].downstream = {2};
    EXPECT_EQ(joined(checkDescription(sound)), "");  // the builder without a claim index is exempt

    Description inverted = graph(2, 1);
    inverted.triggers[0].chains[0] = {"M", {}, {{"Make", {1}}, {"Sink", {}}}};
    EXPECT_EQ(joined(checkDescription(inverted)),
              "list builder Make has claim index 2, not below its receiver Sink's (1): port access claims the lower "
              "index first\n");
}

}  // namespace
