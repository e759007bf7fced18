/*
 * Lists every node class of the program in one fixed table and answers membership checks against
 * it by address.
 */
#include "node/NodeClasses.h"

#include <algorithm>

namespace zel::node {

// The function-local static table is built once, on the first call, and the span views it, so
// callers can keep the span for the life of the program.
std::span<const engine::NodeClass *const> nodeClasses()
{
    // Holds only addresses, which are constants, so the order in which other units initialise
    // their NodeClass objects does not matter here.
    static const engine::NodeClass *const classes[] = {
        &fireOnStart,
        &scaleReal,
        &absoluteReal,
        &limitToRangeReal,
        &isGreaterThanReal,
        &selectInputReal,
        &makeHslColor,
        &get3dPointValues,
        &make2dPoint,
        &combineTransforms,
        &getTransformRotation,
        &getTransformTranslation,
        &make3dTransform,
        &makeListTransform2,
        &getFirstHand,
        &receiveLeapFrame,
        &getFrameValues,
        &getHandValues,
        &sortHandsByDistance,
        &holdImage,
        &fetchImage,
        &makeColorImage,
        &applyMask,
        &maskImageByBrightness,
        &makeListWindowProperty0,
        &makeScaledLayer,
        &makeRealSizeLayer,
        &renderLayersToImage,
        &selectInputLayer,
        &makeListLayer2,
        &renderImageToWindow,
    };
    return classes;
}

bool isKnownNodeClass(const engine::NodeClass *nodeClass)
{
    const auto classes = nodeClasses();
    // A linear search comparing pointers, so a copy of a listed class, or null, gives false.
    return std::find(classes.begin(), classes.end(), nodeClass) != classes.end();
}

}  // namespace zel::node
