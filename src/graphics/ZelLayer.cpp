/*
 * Builds 2D layers that each wrap one scene object. The kinds are image quads sized by width or
 * shown at pixel size, shader-drawn quads for flat colour, ovals, rounded rectangles and
 * gradients, and groups whose children are other layers' scene objects. A drop shadow is a group
 * of two image layers, a tinted and blurred copy offset from the main image and placed ahead of it
 * among the children. The bounding rectangle walks a scene object and its children recursively,
 * merging each child's rectangle after mapping it into the parent's space. Serialising, summaries
 * and retain/release forward to the scene object.
 */
#include "graphics/ZelLayer.h"

#include <algorithm>
#include <cmath>

#include "graphics/ZelImageFilters.h"
#include "graphics/ZelImageText.h"
#include "graphics/ZelList_ZelLayer.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "type/TypeModuleOf.h"
#include "type/color/ZelList_ZelColor.h"
#include "type/ZelJson.h"

namespace zel::graphics {
// Declared here so ZelLayer_retain and ZelLayer_release can pass the layer's scene object to it
// with the site label "ZelLayer" and a flag telling retain from release.
void countSceneObject(const ZelSceneObject &o, const char *site, bool retain);
}

namespace {

// Every flat layer: a 1 × 1 quad scaled to its size, rotated about z, named.
ZelLayer makeQuadLayer(ZelText name, ZelShader shader, ZelPoint2d center, ZelReal rotation, ZelReal width,
                       ZelReal height)
{
    // Placed at (center, z 0) and turned about z only; width and height are narrowed to float.
    ZelLayer layer{ZelSceneObject_makeQuad(shader, ZelPoint3d{center.x, center.y, 0},
                                           ZelPoint3d{0, 0, static_cast<float>(rotation)}, static_cast<float>(width),
                                           static_cast<float>(height))};
    layer.sceneObject.name = name;
    return layer;
}

}  // namespace

ZelLayer ZelLayer_make(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation, ZelReal width,
                       ZelReal alpha)
{
    // An image quad takes only a width, and alpha goes to the scene object.
    ZelLayer layer{ZelSceneObject_makeImage(image, ZelPoint3d{center.x, center.y, 0},
                                            ZelPoint3d{0, 0, static_cast<float>(rotation)}, static_cast<float>(width),
                                            static_cast<float>(alpha))};
    layer.sceneObject.name = name;
    return layer;
}

ZelLayer ZelLayer_makeRealSize(ZelText name, ZelImage image, ZelPoint2d center, ZelReal alpha)
{
    // Width 0 and rotation 0: with isRealSize set, the bounding rectangle sizes the quad from the
    // image's pixel size through a billboard matrix rather than from its width.
    ZelLayer layer = ZelLayer_make(name, image, center, 0, 0, alpha);
    layer.sceneObject.isRealSize = true;
    return layer;
}

ZelLayer ZelLayer_makeColor(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation, ZelReal width,
                            ZelReal height)
{
    // A one-colour quad of exactly width × height.
    return makeQuadLayer(name, ZelShader_makeUnlitColorShader(color), center, rotation, width, height);
}

ZelLayer ZelLayer_makeOval(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation, ZelReal width,
                           ZelReal height, ZelReal sharpness)
{
    // The oval fills the middle half of a quad twice its size.
    return makeQuadLayer(name, ZelShader_makeUnlitCircleShader(color, static_cast<float>(sharpness)), center,
                         rotation, width * 2, height * 2);
}

ZelLayer ZelLayer_makeRoundedRectangle(ZelText name, ZelColor color, ZelPoint2d center, ZelReal rotation,
                                       ZelReal width, ZelReal height, ZelReal sharpness, ZelReal roundness)
{
    // The shader expects an aspect of at least 1: a tall rectangle is built lying down.
    if (width / height < 1) {
        ZelShader shader = ZelShader_makeUnlitRoundedRectangleShader(color, static_cast<float>(sharpness),
                                                                     static_cast<float>(roundness),
                                                                     static_cast<float>(height / width));
        // Example: width 2 and height 4 pass aspect 2 to the shader and build a quad 8 wide and 4
        // high turned by 90, covering the same 4 × 8 as an upright doubled quad would.
        return makeQuadLayer(name, shader, center, rotation + 90, height * 2, width * 2);
    }
    ZelShader shader = ZelShader_makeUnlitRoundedRectangleShader(
        color, static_cast<float>(sharpness), static_cast<float>(roundness), static_cast<float>(width / height));
    // Doubled on both axes, as for the oval.
    return makeQuadLayer(name, shader, center, rotation, width * 2, height * 2);
}

ZelLayer ZelLayer_makeLinearGradient(ZelText name, ZelList_ZelColor colors, ZelPoint2d start, ZelPoint2d end,
                                     ZelPoint2d center, ZelReal rotation, ZelReal width, ZelReal height)
{
    return makeQuadLayer(name, ZelShader_makeLinearGradientShader(colors, start, end), center, rotation, width,
                         height);
}

ZelLayer ZelLayer_makeRadialGradient(ZelText name, ZelList_ZelColor colors, ZelPoint2d gradientCenter,
                                     ZelReal radius, ZelPoint2d center, ZelReal rotation, ZelReal width,
                                     ZelReal height)
{
    // Unlike the linear gradient, the radial shader also receives the layer's width and height.
    return makeQuadLayer(name, ZelShader_makeRadialGradientShader(colors, gradientCenter, radius, width, height),
                         center, rotation, width, height);
}

ZelLayer ZelLayer_makeWithShadowInternal(ZelText name, ZelImage image, bool isRealSize, ZelPoint2d center,
                                         ZelReal rotation, ZelReal width, ZelReal alpha, ZelColor shadowColor,
                                         ZelReal shadowBlur, ZelReal shadowAngle, ZelReal shadowDistance)
{
    // A missing or zero-width image gives an empty layer, which also keeps the width ratio below
    // from dividing by zero.
    if (!image || !image->pixelsWide)
        return ZelLayer_makeEmpty();
    float m[16];
    // Maps layer units to the scene: both axes are scaled by width, so one unit is one layer
    // width, then turned by rotation converted from degrees to radians and moved to center.
    ZelTransform_getMatrix(ZelTransform_makeFrom2d(ZelTransform2d_make(center, rotation * M_PI / 180,
                                                                       ZelPoint2d{static_cast<float>(width),
                                                                                  static_cast<float>(width)})),
                           m);
    // Both parts share rotation, alpha and the real-size flag; only name, image, position and
    // width differ.
    auto place = [&](ZelText layerName, ZelImage layerImage, ZelPoint3d at, ZelReal layerWidth) {
        ZelLayer layer = ZelLayer_make(layerName, layerImage, ZelPoint2d{at.x, at.y}, rotation, layerWidth, alpha);
        layer.sceneObject.isRealSize = isRealSize;
        return layer;
    };
    // The origin maps to center, so the main image sits where a plain layer would.
    ZelLayer main = place(name, image, ZelTransform_transformPoint(m, ZelPoint3d{0, 0, 0}), width);

    // A one-colour list for ZelImage_mapColors, released once the tinted image exists.
    ZelList_ZelColor colors = ZelListCreate_ZelColor();
    ZelList_ZelColor_retain(colors);
    ZelListAppendValue_ZelColor(colors, shadowColor);
    ZelImage tinted = ZelImage_mapColors(image, colors, 1);
    ZelList_ZelColor_release(colors);
    ZelImage_retain(tinted);
    // A blur of no radius may hand back its input: hold the result before letting go of the input.
    ZelImage blurred = ZelImage_blur(tinted, shadowBlur, true);
    ZelImage_retain(blurred);
    ZelImage_release(tinted);

    // The offset is in layer widths and turns with the layer.
    const double a = shadowAngle * M_PI / 180;
    // Example: distance 0.1 at angle 0 with width 200 gives a local (0.1, 0), which the matrix
    // scales to 20, turns by the layer's rotation and adds to center.
    ZelPoint3d offset = ZelTransform_transformPoint(
        m, ZelPoint3d{static_cast<float>(shadowDistance * std::cos(a)), static_cast<float>(shadowDistance * std::sin(a)),
                      0});
    // Widened by the blur margin, so the unblurred part keeps the image's size.
    const ZelReal shadowWidth =
        blurred ? width * static_cast<double>(blurred->pixelsWide) / static_cast<double>(image->pixelsWide) : width;
    // The shadow has no name; the given name goes to the main layer only.
    ZelLayer shadow = place(nullptr, blurred, offset, shadowWidth);
    ZelImage_release(blurred);  // the shadow's shader holds it now

    // The group holds the scene objects in a list of its own (retaining them); this one goes.
    ZelList_ZelLayer layers = ZelListCreate_ZelLayer();
    ZelList_ZelLayer_retain(layers);
    // The shadow is appended first, so it precedes the main image among the group's children.
    ZelListAppendValue_ZelLayer(layers, shadow);
    ZelListAppendValue_ZelLayer(layers, main);
    // The group keeps an identity transform because position and rotation are already in both
    // children.
    ZelLayer group = ZelLayer_makeGroup(layers, ZelTransform2d_makeIdentity());
    ZelList_ZelLayer_release(layers);
    return group;
}

ZelLayer ZelLayer_makeWithShadow(ZelText name, ZelImage image, ZelPoint2d center, ZelReal rotation, ZelReal width,
                                 ZelReal alpha, ZelColor shadowColor, ZelReal shadowBlur, ZelReal shadowAngle,
                                 ZelReal shadowDistance)
{
    return ZelLayer_makeWithShadowInternal(name, image, false, center, rotation, width, alpha, shadowColor,
                                           shadowBlur, shadowAngle, shadowDistance);
}

ZelLayer ZelLayer_makeRealSizeWithShadow(ZelText name, ZelImage image, ZelPoint2d center, ZelReal alpha,
                                         ZelColor shadowColor, ZelReal shadowBlur, ZelReal shadowAngle,
                                         ZelReal shadowDistance)
{
    return ZelLayer_makeWithShadowInternal(name, image, true, center, 0, 1, alpha, shadowColor, shadowBlur,
                                           shadowAngle, shadowDistance);
}

ZelLayer ZelLayer_makeEmpty(void) { return ZelLayer{ZelSceneObject_makeEmpty()}; }

ZelLayer ZelLayer_makeGroup(ZelList_ZelLayer childLayers, ZelTransform2d transform)
{
    ZelLayer group{ZelSceneObject_makeEmpty()};
    group.sceneObject.transform = ZelTransform_makeFrom2d(transform);
    // A new list of the children's scene objects; the layer list passed in is only read.
    group.sceneObject.childObjects = ZelListCreate_ZelSceneObject();
    uint64_t count = ZelListGetCount_ZelLayer(childLayers);
    // List indices run from 1 to count inclusive.
    for (uint64_t i = 1; i <= count; ++i)
        ZelListAppendValue_ZelSceneObject(group.sceneObject.childObjects,
                                          ZelListGetValue_ZelLayer(childLayers, i).sceneObject);
    return group;
}

ZelRectangle ZelLayer_getBoundingRectangleWithSceneObject(ZelSceneObject object, ZelInteger viewportWidth,
                                                         ZelInteger viewportHeight, float backingScaleFactor)
{
    // What the object itself covers (a text, a quad), if anything: a group
    // covers only its children, so its own origin is no part of the union.
    ZelRectangle rectangle{{0, 0}, {0, 0}};
    // Tells whether rectangle already holds something, so the first child found replaces the zero
    // rectangle instead of being merged with it.
    bool covers = false;
    if (object.type == ZelSceneObject_TypeText) {
        ZelRectangle text = ZelImage_getTextRectangle(object.text, object.font);
        // The factor 2 × backing scale / viewport width turns pixels into scene units: at scale 1
        // in an 800-pixel viewport a 100-pixel text becomes 0.25; a zero viewport width gives a
        // zero size.
        const float scale = viewportWidth ? 2 * backingScaleFactor / static_cast<float>(viewportWidth) : 0;
        rectangle.size = ZelPoint2d{text.size.x * scale, text.size.y * scale};
        covers = true;
    }
    float matrix[16];
    ZelTransform_getMatrix(object.transform, matrix);
    // A shaded quad replaces any text rectangle with the unit square mapped through its own
    // matrix.
    if (object.shader) {
        // Only a real-size quad reads its texture uniform; the image's pixel size and the
        // translation in matrix[12] and matrix[13] build a billboard matrix for the viewport in
        // place of the object's matrix.
        ZelImage image = object.isRealSize ? ZelShader_getUniform_ZelImage(object.shader, "texture") : nullptr;
        float own[16];
        if (image)
            ZelTransform_getBillboardMatrix(static_cast<ZelInteger>(image->pixelsWide),
                                            static_cast<ZelInteger>(image->pixelsHigh), matrix[12], matrix[13],
                                            viewportWidth, viewportHeight, own);
        else
            std::copy(matrix, matrix + 16, own);
        rectangle = ZelTransform_transformRectangle(own, ZelRectangle{{0, 0}, {1, 1}});
        covers = true;
    }
    // Each child's rectangle in this object's space; the first one found
    // starts the union when the object covers nothing itself.
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i) {
        // Recurses into the child, then maps the child's rectangle through this object's matrix
        // into this object's space.
        ZelRectangle child = ZelTransform_transformRectangle(
            matrix, ZelLayer_getBoundingRectangleWithSceneObject(ZelListGetValue_ZelSceneObject(object.childObjects, i),
                                                                 viewportWidth, viewportHeight, backingScaleFactor));
        rectangle = covers ? ZelPoint2d_rectangleUnion(rectangle, child) : child;
        covers = true;
    }
    return rectangle;
}

ZelRectangle ZelLayer_getBoundingRectangle(ZelLayer layer, ZelInteger viewportWidth, ZelInteger viewportHeight,
                                           float backingScaleFactor)
{
    // A layer is its scene object, so its rectangle is the scene object's.
    return ZelLayer_getBoundingRectangleWithSceneObject(layer.sceneObject, viewportWidth, viewportHeight,
                                                        backingScaleFactor);
}

// Parsing, serialising and summaries are those of the wrapped scene object.
ZelLayer ZelLayer_makeFromJson(struct json_object *json) { return ZelLayer{ZelSceneObject_makeFromJson(json)}; }
struct json_object *ZelLayer_getJson(ZelLayer value) { return ZelSceneObject_getJson(value.sceneObject); }
char *ZelLayer_getSummary(ZelLayer value) { return ZelSceneObject_getSummary(value.sceneObject); }
ZelLayer ZelLayer_makeFromString(const char *text) { return ZelLayer{ZelSceneObject_makeFromString(text)}; }
char *ZelLayer_getString(ZelLayer value) { return ZelSceneObject_getString(value.sceneObject); }
// Counting goes through the scene object with the site label "ZelLayer"; true retains and false
// releases.
void ZelLayer_retain(ZelLayer value) { zel::graphics::countSceneObject(value.sceneObject, "ZelLayer", true); }
void ZelLayer_release(ZelLayer value) { zel::graphics::countSceneObject(value.sceneObject, "ZelLayer", false); }

const char ZelLayer__moduleDetails[] =
    "{\"title\":\"Layer\",\"description\":\"A 2D Layer: visible (image), or virtual (group).\",\"keywords\":[],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"ZelColor\",\"ZelImageText\",\"ZelPoint2d\",\"ZelSceneObject\","
    "\"ZelTransform2d\",\"ZelWindowReference\",\"ZelList_ZelColor\",\"ZelList_ZelLayer\","
    "\"ZelList_ZelSceneObject\"]}";

ZEL_TYPE_MODULE(ZelLayer)
