/*
 * Records a finished rendering (root scene object, output pixel size, backing scale factor,
 * optional window) and answers hit tests on it. ZelRenderedLayers_isPointInLayer chains the
 * pieces: it finds the named layer and the path of ancestors leading to it, transforms the layer's
 * four corners through that path into scene units, then tests the point against the two triangles
 * of the resulting quad. JSON, string and summary conversion round-trip the five fields. Retain
 * and release pass the root's heap members and the window to the shared reference counting.
 */
#include "graphics/ZelRenderedLayers.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "graphics/ZelList_ZelSceneObject.h"
#include "heap/ZelHeap.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/geometry/ZelJsonRead.h"

namespace zel::graphics {
// Defined alongside ZelSceneObject; retain and release below use it to count the root object's
// heap members.
void countSceneObject(const ZelSceneObject &o, const char *site, bool retain);
}

namespace {

// Barycentric test, where s weighs b and t weighs c, and dividing by twice the signed area makes
// the result independent of winding. Example: a=(0,0), b=(1,0), c=(0,1), p=(0.25,0.25) gives area
// 0.5, s=0.25, t=0.25, s+t=0.5, so p is inside. Points on an edge count as inside because of the
// >= and <= tests.
bool isInTriangle(ZelPoint2d a, ZelPoint2d b, ZelPoint2d c, ZelPoint2d p)
{
    float area = 0.5f * (-b.y * c.x + a.y * (c.x - b.x) + a.x * (b.y - c.y) + b.x * c.y);
    float s = (a.y * c.x - a.x * c.y + (c.y - a.y) * p.x + (a.x - c.x) * p.y) / (2 * area);
    float t = (a.x * b.y - a.y * b.x + (a.y - b.y) * p.x + (b.x - a.x) * p.y) / (2 * area);
    return s >= 0 && t >= 0 && s + t <= 1;
}

}  // namespace

// Same as ZelRenderedLayers_makeWithWindow with a null window.
ZelRenderedLayers ZelRenderedLayers_make(ZelSceneObject rootSceneObject, uint64_t pixelsWide, uint64_t pixelsHigh,
                                         float backingScaleFactor)
{
    return ZelRenderedLayers{rootSceneObject, pixelsWide, pixelsHigh, backingScaleFactor, nullptr};
}

ZelRenderedLayers ZelRenderedLayers_makeWithWindow(ZelSceneObject rootSceneObject, uint64_t pixelsWide,
                                                   uint64_t pixelsHigh, float backingScaleFactor,
                                                   ZelWindowReference window)
{
    return ZelRenderedLayers{rootSceneObject, pixelsWide, pixelsHigh, backingScaleFactor, window};
}

ZelRenderedLayers ZelRenderedLayers_makeEmpty(void)
{
    // An empty root with a 0x0 output; ZelRenderedLayers_isPointInLayer returns false for any
    // point on this.
    return ZelRenderedLayers_make(ZelSceneObject_makeEmpty(), 0, 0, 1);
}

bool ZelRenderedLayers_findLayer(ZelRenderedLayers renderedLayers, ZelText layerName,
                                 ZelList_ZelSceneObject ancestors, ZelSceneObject *foundObject)
{
    ZelSceneObject found;
    // On success, ancestors holds the path from the root down to the layer's parent; the layer
    // itself is not in it.
    if (!ZelSceneObject_find(renderedLayers.rootSceneObject, layerName, ancestors, &found))
        return false;
    // The found object is written out even when the test below rejects it as a layer.
    if (foundObject)
        *foundObject = found;
    // Only a layer quad counts: one submesh of exactly four vertices.
    return found.mesh && found.mesh->submeshCount == 1 && found.mesh->submeshes[0].vertexCount == 4;
}

void ZelRenderedLayers_getTransformedLayer(ZelRenderedLayers renderedLayers, ZelList_ZelSceneObject ancestors,
                                           ZelSceneObject layer, ZelPoint2d *layerCenter, ZelPoint2d layerCorners[4])
{
    // Corners stay at the origin if the mesh has no positions or fewer than four vertices.
    // Otherwise they are the first four vertex positions, scaled by the shader's objectScale, with
    // z set to 0.
    ZelPoint3d corners[4] = {};
    const float scale = layer.shader ? layer.shader->objectScale : 1.f;
    if (layer.mesh && layer.mesh->submeshCount && layer.mesh->submeshes[0].positions &&
        layer.mesh->submeshes[0].vertexCount >= 4)
        for (int i = 0; i < 4; ++i) {
            const ZelPoint4d &p = layer.mesh->submeshes[0].positions[i];
            corners[i] = ZelPoint3d{p.x * scale, p.y * scale, 0};
        }
    ZelPoint3d center{0, 0, 0};
    // The layer joins the caller's ancestors list, which stays longer after the call, so the loops
    // below also apply the layer's own transform.
    ZelListAppendValue_ZelSceneObject(ancestors, layer);
    const uint64_t count = ZelListGetCount_ZelSceneObject(ancestors);

    if (layer.isRealSize) {
        // Goes from the last entry (the layer) up to the root at index 1, so the innermost
        // transform is applied first.
        for (uint64_t i = count; i >= 1; --i) {
            float matrix[16];
            ZelTransform_getMatrix(ZelListGetValue_ZelSceneObject(ancestors, i).transform, matrix);
            center = ZelTransform_transformPoint(matrix, center);
        }
        ZelImage image = layer.shader ? ZelShader_getUniform_ZelImage(layer.shader, "texture") : nullptr;
        if (image && image->pixelsWide && renderedLayers.pixelsWide) {
            // The image keeps its pixel size whatever its transforms.
            float sx = 2.f * static_cast<float>(image->pixelsWide) / static_cast<float>(renderedLayers.pixelsWide);
            float sy = sx * static_cast<float>(image->pixelsHigh) / static_cast<float>(image->pixelsWide);
            for (ZelPoint3d &c : corners)
                c = ZelPoint3d{c.x * sx + center.x, c.y * sy + center.y, c.z + center.z};
        } else {
            // Without a sized image, only the transformed center moves the corners; the transforms
            // do not scale or rotate them.
            for (ZelPoint3d &c : corners)
                c = ZelPoint3d_add(c, center);
        }
    } else {
        // The ordinary case: each corner and the center go through every transform, innermost
        // first.
        for (uint64_t i = count; i >= 1; --i) {
            float matrix[16];
            ZelTransform_getMatrix(ZelListGetValue_ZelSceneObject(ancestors, i).transform, matrix);
            for (ZelPoint3d &c : corners)
                c = ZelTransform_transformPoint(matrix, c);
            center = ZelTransform_transformPoint(matrix, center);
        }
    }
    if (layerCenter)
        *layerCenter = ZelPoint2d{center.x, center.y};
    if (layerCorners)
        for (int i = 0; i < 4; ++i)
            layerCorners[i] = ZelPoint2d{corners[i].x, corners[i].y};
}

// Returns center and size. Example: corners (0,0), (2,0), (2,1), (0,1) give center (1,0.5) and
// size (2,1).
ZelRectangle ZelRenderedLayers_getBoundingBox(const ZelPoint2d c[4])
{
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, c[i].x);
        maxX = std::max(maxX, c[i].x);
        minY = std::min(minY, c[i].y);
        maxY = std::max(maxY, c[i].y);
    }
    return ZelRectangle{{minX + (maxX - minX) / 2, minY + (maxY - minY) / 2}, {maxX - minX, maxY - minY}};
}

bool ZelRenderedLayers_isPointInQuad(const ZelPoint2d c[4], ZelPoint2d p)
{
    // Splits the quad along the diagonal from corner 1 to corner 2, so corners 0 and 3 must lie on
    // opposite sides of that diagonal, as in strip order.
    return isInTriangle(c[0], c[1], c[2], p) || isInTriangle(c[3], c[2], c[1], p);
}

bool ZelRenderedLayers_isPointInLayer(ZelRenderedLayers renderedLayers, ZelText layerName, ZelPoint2d point)
{
    // Guards the division below and makes a 0-wide output hit nothing.
    if (!renderedLayers.pixelsWide)
        return false;
    // The output's half height in scene units; for a 1920x1080 output this is 0.5625.
    const float halfHeight =
        static_cast<float>(renderedLayers.pixelsHigh) / static_cast<float>(renderedLayers.pixelsWide);
    // Points off the output are rejected before any tree search.
    if (point.x < -1 || point.x > 1 || point.y < -halfHeight || point.y > halfHeight)
        return false;
    ZelList_ZelSceneObject ancestors = ZelListCreate_ZelSceneObject();
    // The list is held for the search and released once the test is done, including when no layer
    // is found.
    ZelList_ZelSceneObject_retain(ancestors);
    bool hit = false;
    ZelSceneObject layer;
    if (ZelRenderedLayers_findLayer(renderedLayers, layerName, ancestors, &layer)) {
        ZelPoint2d corners[4];
        ZelRenderedLayers_getTransformedLayer(renderedLayers, ancestors, layer, nullptr, corners);
        hit = ZelRenderedLayers_isPointInQuad(corners, point);
    }
    ZelList_ZelSceneObject_release(ancestors);
    return hit;
}

ZelRenderedLayers ZelRenderedLayers_makeFromJson(struct json_object *json)
{
    using zel::json::member;
    // Keys that are missing keep the empty defaults: a 0x0 output, scale factor 1 and a null
    // window.
    ZelRenderedLayers r = ZelRenderedLayers_makeEmpty();
    if (json_object *value = member(json, "rootSceneObject"))
        r.rootSceneObject = ZelSceneObject_makeFromJson(value);
    if (json_object *value = member(json, "pixelsWide"))
        r.pixelsWide = static_cast<uint64_t>(json_object_get_int64(value));
    if (json_object *value = member(json, "pixelsHigh"))
        r.pixelsHigh = static_cast<uint64_t>(json_object_get_int64(value));
    if (json_object *value = member(json, "window"))
        r.window = ZelWindowReference_makeFromJson(value);
    if (json_object *value = member(json, "backingScaleFactor"))
        r.backingScaleFactor = static_cast<float>(json_object_get_double(value));
    return r;
}

struct json_object *ZelRenderedLayers_getJson(ZelRenderedLayers r)
{
    // All five keys are always written, matching the keys ZelRenderedLayers_makeFromJson reads.
    json_object *json = json_object_new_object();
    json_object_object_add(json, "rootSceneObject", ZelSceneObject_getJson(r.rootSceneObject));
    json_object_object_add(json, "pixelsWide", json_object_new_int64(static_cast<int64_t>(r.pixelsWide)));
    json_object_object_add(json, "pixelsHigh", json_object_new_int64(static_cast<int64_t>(r.pixelsHigh)));
    json_object_object_add(json, "window", ZelWindowReference_getJson(r.window));
    json_object_object_add(json, "backingScaleFactor", zel::json::newReal(r.backingScaleFactor));
    return json;
}

char *ZelRenderedLayers_getSummary(ZelRenderedLayers r)
{
    // Both part summaries are freed after formatting; a null one prints as an empty string.
    char *window = ZelWindowReference_getSummary(r.window);
    char *root = ZelSceneObject_getSummary(r.rootSceneObject);
    // Width by height, then the window and scene summaries, separated by HTML line breaks.
    char *summary = ZelText_format("%lux%lu<br>%s<br>%s", static_cast<unsigned long>(r.pixelsWide),
                                   static_cast<unsigned long>(r.pixelsHigh), window ? window : "", root ? root : "");
    std::free(window);
    std::free(root);
    return summary;
}

ZelRenderedLayers ZelRenderedLayers_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelRenderedLayers_makeFromJson>(text);
}

char *ZelRenderedLayers_getString(ZelRenderedLayers value)
{
    return zel::json::getString<ZelRenderedLayers_getJson>(value);
}

void ZelRenderedLayers_retain(ZelRenderedLayers value)
{
    // Counts the root's own heap members (name, mesh, shader, children, text, font name) and the
    // window under this type's label; release mirrors it.
    zel::graphics::countSceneObject(value.rootSceneObject, "ZelRenderedLayers", true);
    ZelRetainF(value.window, "ZelRenderedLayers", 0, "");
}

void ZelRenderedLayers_release(ZelRenderedLayers value)
{
    zel::graphics::countSceneObject(value.rootSceneObject, "ZelRenderedLayers", false);
    ZelReleaseF(value.window, "ZelRenderedLayers", 0, "");
}

const char ZelRenderedLayers__moduleDetails[] =
    "{\"title\":\"Rendered Layers\",\"description\":\"A set of layers, transformed to their final positions for "
    "rendering\",\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZelLayer\",\"ZelSceneObject\","
    "\"ZelWindowReference\",\"ZelList_ZelSceneObject\"]}";

ZEL_TYPE_MODULE(ZelRenderedLayers)
