#pragma once
// The node classes, each bound to the engine through a small adapter in the
// class's own unit (named by its class key). Descriptions refer to them here.
#include <span>

#include "engine/Description.h"

namespace zel::node {

// Every node class of this program, for checking a description that comes
// from elsewhere (a composition module): it may use these classes only.
std::span<const engine::NodeClass *const> nodeClasses();
// Whether `nodeClass` is one of nodeClasses().
bool isKnownNodeClass(const engine::NodeClass *nodeClass);

extern const engine::NodeClass fireOnStart;         // zel.event.fireOnStart
extern const engine::NodeClass scaleReal;           // zel.math.scale.ZelReal
extern const engine::NodeClass absoluteReal;        // zel.math.absolute.ZelReal
extern const engine::NodeClass limitToRangeReal;    // zel.math.limitToRange.ZelReal
extern const engine::NodeClass isGreaterThanReal;   // zel.math.isGreaterThan.ZelReal
extern const engine::NodeClass selectInputReal;     // zel.select.in.boolean.ZelReal

// Over points, transforms and colours.
extern const engine::NodeClass makeHslColor;             // zel.color.make.hsl
extern const engine::NodeClass get3dPointValues;         // zel.point.get.ZelPoint3d
extern const engine::NodeClass make2dPoint;              // zel.point.make.ZelPoint2d
extern const engine::NodeClass combineTransforms;        // zel.transform.combine
extern const engine::NodeClass getTransformRotation;     // zel.transform.get.rotation
extern const engine::NodeClass getTransformTranslation;  // zel.transform.get.translation
extern const engine::NodeClass make3dTransform;          // zel.transform.make
extern const engine::NodeClass makeListTransform2;       // zel.list.make.2.ZelTransform

// Over hand-tracking values.
extern const engine::NodeClass getFirstHand;             // zel.list.get.first.ZelLeapHand

// Hand tracking: the listener's trigger and the frame and hand nodes.
extern const engine::NodeClass receiveLeapFrame;         // zel.leap.receive
extern const engine::NodeClass getFrameValues;           // zel.leap.get.frame
extern const engine::NodeClass getHandValues;            // zel.leap.get.hand
extern const engine::NodeClass sortHandsByDistance;      // zel.leap.hand.sort.distance

// Over images.
extern const engine::NodeClass holdImage;                // zel.data.hold.ZelImage

// Images made, fetched and masked (the brush of the painting composition).
extern const engine::NodeClass fetchImage;               // zel.image.fetch
extern const engine::NodeClass makeColorImage;           // zel.image.make.color
extern const engine::NodeClass applyMask;                // zel.image.apply.mask
extern const engine::NodeClass maskImageByBrightness;    // zel.image.color.mask.brightness

// Over window properties.
extern const engine::NodeClass makeListWindowProperty0;  // zel.list.make.0.ZelWindowProperty

// Over layers.
extern const engine::NodeClass makeScaledLayer;      // zel.layer.make
extern const engine::NodeClass makeRealSizeLayer;    // zel.layer.make.realSize
extern const engine::NodeClass renderLayersToImage;  // zel.layer.render.image
extern const engine::NodeClass selectInputLayer;     // zel.select.in.boolean.ZelLayer
extern const engine::NodeClass makeListLayer2;       // zel.list.make.2.ZelLayer

// Windows.
extern const engine::NodeClass renderImageToWindow;      // zel.image.render.window

}  // namespace zel::node
