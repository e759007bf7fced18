// The painting composition: the hands of each tracking frame are sorted by
// distance to the origin and the nearest one places and colours a brush (a
// colour image cut out by the brightness of brush2.png), drawn as a layer over
// the previous canvas into a new image, which is held as the next canvas and
// shown in a window. A pinch clears the canvas; the brush paints only while a
// hand is visible.
//
// The table below is the whole graph: nodes in composition order with their
// claim indices and constants, cables in transmission order, and per trigger
// its throttling, claim set and chains with their downstream claim sets.
#include "composition/PaintingDescription.h"

#include "engine/Engine.h"
#include "node/NodeClasses.h"

namespace zel::composition {

using namespace zel::engine;
using namespace zel::node;

namespace {

// Constants are JSON texts in each port type's own form. This one is the 3D origin. It is the
// point default of both Get3DPointValues nodes, the translation and rotation of Make3DTransform2,
// and the target of SortHandsByDistance, so hands are ranked by their distance from the origin.
// The point ports are later overwritten by cables 9 and 15 once events arrive. The translation and
// rotation keep this value, which together with the unit scale makes Make3DTransform2 an identity
// transform.
constexpr const char *kOrigin = "{\"x\":0,\"y\":0,\"z\":0}";
// The 2D centre given to MakeLayer2 and MakeScaledLayer. Only MakeScaledLayer's centre is also
// cabled (26, from Make2DPoint), so the brush moves with the hand's translation x and y.
// MakeLayer2 has no cable into its centre and keeps this value, so the previous canvas is always
// laid at the same place.
constexpr const char *kCentre = "{\"x\":0.000000,\"y\":0.000000}";
// Real zero, written with six decimals. It is the input default of the hue chain: rotation x feeds
// CalculateAbsoluteValue, then LimitToRange5 (0 to 80, saturating), then Scale3 (0..80 to 0..1),
// then the hue. For example, x = -40 gives 40, stays 40 and scales to 0.5. x = 100 gives 100,
// saturates to 80 and scales to 1.0. LimitToRange5's value is written as "0", without decimals.
// Both IsGreaterThan2 operands are zero, so the timeVisible it receives must exceed 0 for
// SelectInput7 to pick its 0.3 trueOption as the brush opacity.
constexpr const char *kZero = "0.000000";

}  // namespace

// Built once, on the first call, as a function-local static. The returned reference stays valid
// for the whole program, so callers may keep it (RegisterDescription) or copy and edit it (the
// grey painting). Making it a function rather than a namespace-scope object means a registration
// in another file that runs during static initialisation still gets a built table. Claim indices
// run 0 to 31 with each used once, so the engine makes 32 claim slots. MakeList4 alone has -1. It
// is in no chain and gets its list only through the DataOnly cable 41.
const Description &paintingDescription()
{
    // Each chain step names a node and the claims downstream of it. For example,
    // RenderLayersToImage lists {23, 31}, the claims of HoldValue2 and RenderImageToWindow, which
    // are fed by cables 30 and 31. HoldValue2 runs twice per event. First, cable 16 refreshes it,
    // and it passes the held canvas to MakeLayer2; that step carries true. Then, in S13/L13 after
    // the render, it takes the new image as its next value. A pinch above 0.9 switches
    // SelectInput3 to its trueOption, which nothing sets, in place of the canvas layer.
    static const Description description{
        .name = "painting",
        .nodes =
            {
                {"CombineTransforms", &combineTransforms, 8},
                {"Get3DPointValues3", &get3dPointValues, 18, {{"point", kOrigin}}},
                {"Get3DPointValues2", &get3dPointValues, 10, {{"point", kOrigin}}},
                {"GetHandValues2", &getHandValues, 6},
                {"CalculateAbsoluteValue", &absoluteReal, 11, {{"signedValue", kZero}}},
                {"LimitToRange5", &limitToRangeReal, 12,
                 {{"value", "0"}, {"minimum", kZero}, {"maximum", "80.000000"}, {"wrapMode", "\"saturate\""}}},
                {"Make2DPoint", &make2dPoint, 26, {{"x", kZero}, {"y", kZero}}},
                {"RenderImageToWindow", &renderImageToWindow, 31, {}, "green"},
                {"Scale3", &scaleReal, 13,
                 {{"value", kZero}, {"start", kZero}, {"end", "80.000000"}, {"scaledStart", kZero},
                  {"scaledEnd", "1.000000"}}},
                {"FetchImage3", &fetchImage, 19, {{"url", "\"brush2.png\""}}},
                {"IsGreaterThan2", &isGreaterThanReal, 21, {{"a", kZero}, {"b", kZero}}},
                {"MakeList13", &makeListTransform2, 7},
                {"ApplyMask", &applyMask, 16},
                {"FireOnStart", &fireOnStart, 1, {}, "yellow"},
                {"GetTransformTranslation2", &getTransformTranslation, 17},
                {"GetFirstItemInList", &getFirstHand, 5},
                {"IsGreaterThan", &isGreaterThanReal, 25, {{"a", kZero}, {"b", "0.900000"}}},
                {"HoldValue2", &holdImage, 23},
                {"GetTransformRotation", &getTransformRotation, 9},
                {"Make3DTransform2", &make3dTransform, 2,
                 {{"translation", kOrigin},
                  {"rotation", kOrigin},
                  {"scale", "{\"x\":1.000000,\"y\":1.000000,\"z\":1.000000}"}}},
                {"MakeList", &makeListLayer2, 29},
                {"MakeColorImage2", &makeColorImage, 15,
                 {{"color", "{\"r\":1,\"g\":1,\"b\":1,\"a\":1}"}, {"width", "280"}, {"height", "280"}}},
                {"MakeList4", &makeListWindowProperty0, -1, {}, "green"},
                {"MakeScaledLayer", &makeScaledLayer, 28,
                 {{"center", kCentre}, {"rotation", "30.000000"}, {"width", "0.200000"}, {"opacity", "1.000000"}}},
                {"SelectInput3", &selectInputLayer, 27, {{"which", "false"}}},
                {"ReceiveLeapFrame", &receiveLeapFrame, 0, {}, "yellow"},
                {"SelectInput7", &selectInputReal, 22, {{"which", "false"}, {"trueOption", "0.300000"}}},
                {"GetFrameValues2", &getFrameValues, 3},
                {"MakeHSLColor", &makeHslColor, 14,
                 {{"hue", kZero}, {"saturation", "1.000000"}, {"lightness", "0.500000"}, {"opacity", "1.000000"}}},
                {"MakeLayer2", &makeRealSizeLayer, 24, {{"center", kCentre}, {"opacity", "1.000000"}}},
                {"RenderLayersToImage", &renderLayersToImage, 30,
                 {{"width", "1024"}, {"height", "768"}, {"colorDepth", "\"8bpc\""}}},
                {"MaskImageByBrightness", &maskImageByBrightness, 20,
                 {{"threshold", "0.500000"}, {"thresholdType", "\"luminance\""}, {"sharpness", "0.900000"}}},
                {"SortHandsByDistance", &sortHandsByDistance, 4, {{"target", kOrigin}}},
            },
        .cables =
            {
                {{"FireOnStart", "started"}, {"Make3DTransform2", "refresh"}, CableKind::EventOnly},       // 1
                {{"FireOnStart", "started"}, {"SelectInput7", "which"}, CableKind::EventOnly},            // 2
                {{"FireOnStart", "started"}, {"MakeColorImage2", "refresh"}, CableKind::EventOnly},       // 3
                {{"FireOnStart", "started"}, {"FetchImage3", "refresh"}, CableKind::EventOnly},           // 4
                {{"Make3DTransform2", "transform"}, {"MakeList13", "1"}},                                  // 5
                {{"MakeList13", "list"}, {"CombineTransforms", "transforms"}},                             // 6
                {{"CombineTransforms", "composite"}, {"GetTransformRotation", "transform"}},               // 7
                {{"CombineTransforms", "composite"}, {"GetTransformTranslation2", "transform"}},           // 8
                {{"GetTransformRotation", "rotation"}, {"Get3DPointValues2", "point"}},                    // 9
                {{"Get3DPointValues2", "x"}, {"CalculateAbsoluteValue", "signedValue"}},                   // 10
                {{"CalculateAbsoluteValue", "absoluteValue"}, {"LimitToRange5", "value"}},                 // 11
                {{"LimitToRange5", "limitedValue"}, {"Scale3", "value"}},                                  // 12
                {{"Scale3", "scaledValue"}, {"MakeHSLColor", "hue"}},                                      // 13
                {{"MakeHSLColor", "color"}, {"MakeColorImage2", "color"}},                                 // 14
                {{"GetTransformTranslation2", "translation"}, {"Get3DPointValues3", "point"}},             // 15
                {{"Get3DPointValues3", "x"}, {"HoldValue2", "refresh"}, CableKind::EventOnly},             // 16
                {{"Get3DPointValues3", "x"}, {"Make2DPoint", "x"}},                                        // 17
                {{"Get3DPointValues3", "y"}, {"Make2DPoint", "y"}},                                        // 18
                {{"FetchImage3", "image"}, {"MaskImageByBrightness", "image"}},                            // 19
                {{"MaskImageByBrightness", "maskedImage"}, {"ApplyMask", "mask"}},                         // 20
                {{"MakeColorImage2", "image"}, {"ApplyMask", "image"}},                                    // 21
                {{"HoldValue2", "heldValue"}, {"MakeLayer2", "image"}},                                    // 22
                {{"MakeLayer2", "layer"}, {"SelectInput3", "falseOption"}},                                // 23
                {{"SelectInput3", "out"}, {"MakeList", "1"}},                                              // 24
                {{"ApplyMask", "maskedImage"}, {"MakeScaledLayer", "image"}},                              // 25
                {{"Make2DPoint", "point"}, {"MakeScaledLayer", "center"}},                                 // 26
                {{"SelectInput7", "out"}, {"MakeScaledLayer", "opacity"}},                                 // 27
                {{"MakeScaledLayer", "layer"}, {"MakeList", "2"}},                                         // 28
                {{"MakeList", "list"}, {"RenderLayersToImage", "layers"}},                                 // 29
                {{"RenderLayersToImage", "image"}, {"HoldValue2", "newValue"}},                            // 30
                {{"RenderLayersToImage", "image"}, {"RenderImageToWindow", "image"}},                      // 31
                {{"ReceiveLeapFrame", "receivedFrame"}, {"GetFrameValues2", "frame"}},                     // 32
                {{"GetFrameValues2", "hands"}, {"SortHandsByDistance", "Hands"}},                          // 33
                {{"SortHandsByDistance", "sortedHands"}, {"GetFirstItemInList", "list"}},                  // 34
                {{"GetFirstItemInList", "firstItem"}, {"GetHandValues2", "hand"}},                         // 35
                {{"GetHandValues2", "transform"}, {"MakeList13", "2"}},                                    // 36
                {{"GetHandValues2", "pinchAmount"}, {"IsGreaterThan", "a"}},                               // 37
                {{"GetHandValues2", "timeVisible"}, {"IsGreaterThan2", "a"}},                              // 38
                {{"IsGreaterThan2", "greaterThan"}, {"SelectInput7", "which"}},                            // 39
                {{"IsGreaterThan", "greaterThan"}, {"SelectInput3", "which"}},                             // 40
                {{"MakeList4", "list"}, {"RenderImageToWindow", "setWindowProperties"}, CableKind::DataOnly},  // 41
            },
        // In the order their queues are created.
        .triggers =
            {
                {{"RenderImageToWindow", "showedWindow"}, Throttling::Enqueue, {31}, {}},
                {{"RenderImageToWindow", "requestedFrame"}, Throttling::Drop, {31}, {}},
                {{"FireOnStart", "started"},
                 Throttling::Enqueue,
                 {1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 24, 26, 27, 28, 29, 30, 31},
                 {
                     {"S1", {}, {{"Make3DTransform2", {7}}, {"MakeList13", {8}},
                                 {"CombineTransforms", {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 26, 27, 28, 29, 30, 31}}}},
                     {"S2", {"S1"}, {{"GetTransformRotation", {10}}, {"Get3DPointValues2", {11}},
                                     {"CalculateAbsoluteValue", {12}}, {"LimitToRange5", {13}}, {"Scale3", {14}},
                                     {"MakeHSLColor", {15}}}},
                     {"S3", {"S1"}, {{"GetTransformTranslation2", {18}},
                                     {"Get3DPointValues3", {23, 24, 26, 27, 28, 29, 30, 31}}}},
                     {"S4", {}, {{"FetchImage3", {20}}, {"MaskImageByBrightness", {16}}}},
                     {"S5", {"S2"}, {{"MakeColorImage2", {16}}}},
                     {"S6", {"S3"}, {{"HoldValue2", {24}, true}, {"MakeLayer2", {27}}, {"SelectInput3", {29}}}},
                     {"S7", {"S4", "S5"}, {{"ApplyMask", {28}}}},
                     {"S8", {"S3"}, {{"Make2DPoint", {28}}}},
                     {"S9", {}, {{"SelectInput7", {28}}}},
                     {"S10", {"S7", "S8", "S9"}, {{"MakeScaledLayer", {29}}}},
                     {"S11", {"S6", "S10"}, {{"MakeList", {30}}, {"RenderLayersToImage", {23, 31}}}},
                     {"S12", {"S11"}, {{"RenderImageToWindow", {}}}},
                     {"S13", {"S3", "S11"}, {{"HoldValue2", {}}}},
                 }},
                {{"ReceiveLeapFrame", "receivedFrame"},
                 Throttling::Drop,
                 {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
                 {
                     {"L1", {}, {{"GetFrameValues2", {4}}, {"SortHandsByDistance", {5}}, {"GetFirstItemInList", {6}},
                                 {"GetHandValues2", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}}}},
                     {"L2", {"L1"}, {{"MakeList13", {8}},
                                     {"CombineTransforms", {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 26, 27, 28, 29, 30, 31}}}},
                     {"L3", {"L2"}, {{"GetTransformRotation", {10}}, {"Get3DPointValues2", {11}},
                                     {"CalculateAbsoluteValue", {12}}, {"LimitToRange5", {13}}, {"Scale3", {14}},
                                     {"MakeHSLColor", {15}}, {"MakeColorImage2", {16}}, {"ApplyMask", {28}}}},
                     {"L4", {"L2"}, {{"GetTransformTranslation2", {18}},
                                     {"Get3DPointValues3", {23, 24, 26, 27, 28, 29, 30, 31}}}},
                     {"L5", {"L1"}, {{"IsGreaterThan2", {22}}, {"SelectInput7", {28}}}},
                     {"L6", {"L4"}, {{"HoldValue2", {24}, true}, {"MakeLayer2", {27}}}},
                     {"L7", {"L1"}, {{"IsGreaterThan", {27}}}},
                     {"L8", {"L4"}, {{"Make2DPoint", {28}}}},
                     {"L9", {"L6", "L7"}, {{"SelectInput3", {29}}}},
                     {"L10", {"L3", "L5", "L8"}, {{"MakeScaledLayer", {29}}}},
                     {"L11", {"L9", "L10"}, {{"MakeList", {30}}, {"RenderLayersToImage", {23, 31}}}},
                     {"L12", {"L11"}, {{"RenderImageToWindow", {}}}},
                     {"L13", {"L4", "L11"}, {{"HoldValue2", {}}}},
                 }},
            },
        .listBuilders = {"MakeList13", "MakeList", "MakeList4"},
        .initOrder = {"RenderImageToWindow", "ApplyMask", "FireOnStart", "HoldValue2", "MakeColorImage2",
                      "ReceiveLeapFrame", "RenderLayersToImage", "MaskImageByBrightness"},
        .triggerStartOrder = {"RenderImageToWindow", "FireOnStart", "ReceiveLeapFrame"},
        // The stateful nodes in node order: RenderImageToWindow, ApplyMask,
        // FireOnStart, HoldValue2, MakeColorImage2, ReceiveLeapFrame,
        // RenderLayersToImage, MaskImageByBrightness.
        .finiLabels = {"finiNode21", "finiNode35", "finiNode40", "finiNode55", "finiNode73", "finiNode88",
                       "finiNode114", "finiNode122"},
    };
    // The table holds eight stateful nodes, so finiLabels gives eight names in the same order as
    // initOrder. The grey painting copies this table, sets saturation to 0 and renames Scale3
    // throughout, leaving these names as they are.
    return description;
}

}  // namespace zel::composition
