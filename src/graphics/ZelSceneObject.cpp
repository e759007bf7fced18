/*
 * Builds, searches, transforms and serializes trees of scene objects: meshes, groups, cameras,
 * lights and text, each with a transform and child list. Most operations walk the tree depth-first
 * in a private recursive helper, passing each object's world matrix (its transform combined with
 * its parent's) down to its children; the root starts from the identity. Searches return copies
 * whose transform is replaced by that world matrix. ZelSceneObject_apply is the one walk that
 * writes changes back into the child lists. JSON reading and writing share the type-name table and
 * per-type field sets, so both sides must change together.
 */
#include "graphics/ZelSceneObject.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/ZelList_ZelSceneObject.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/TypeModuleOf.h"
#include "type/ZelJson.h"
#include "type/color/ZelList_ZelColor.h"
#include "type/geometry/ZelJsonRead.h"
#include "type/list/ZelList_ZelText.h"

namespace {

// π/180, turning the degrees that makeQuad receives into the radians ZelTransform_makeEuler is
// given elsewhere in this code.
const float kDegreesToRadians = 0.017453292f;
// Column-major identity, passed as the parent of the root in every world-matrix walk.
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The index is the type value: the functions that convert types to and from text cast index i
// straight to ZelSceneObject_Type and check 10 entries, so the order and count here must match the
// enum.
const char *const kTypeNames[] = {"empty",        "group",         "mesh",  "camera-perspective",
                                  "camera-stereo", "camera-orthographic", "light-ambient", "light-point",
                                  "light-spot",   "text"};

bool isCamera(ZelSceneObject_Type type)
{
    return type == ZelSceneObject_TypeCameraPerspective || type == ZelSceneObject_TypeCameraStereo ||
           type == ZelSceneObject_TypeCameraOrthographic;
}

bool isLight(ZelSceneObject_Type type)
{
    return type == ZelSceneObject_TypeLightAmbient || type == ZelSceneObject_TypeLightPoint ||
           type == ZelSceneObject_TypeLightSpot;
}

// Each recursive walk computes this once per object and hands the result down as its children's
// parent.
void worldMatrix(const ZelSceneObject &object, const float *parent, float *world)
{
    float local[16];
    ZelTransform_getMatrix(object.transform, local);
    ZelTransform_multiplyMatrices4x4(local, parent, world);
}

// The fields every camera has; each kind of camera adds its own.
ZelSceneObject makeCamera(ZelSceneObject_Type type, ZelText name, ZelTransform transform, float distanceMin,
                          float distanceMax)
{
    // Starting from the empty object leaves every field that a camera does not set at zero, with
    // an identity transform and normal blending.
    ZelSceneObject camera = ZelSceneObject_makeEmpty();
    camera.type = type;
    camera.name = name;
    camera.transform = transform;
    camera.cameraDistanceMin = distanceMin;
    camera.cameraDistanceMax = distanceMax;
    return camera;
}

// The fields every light has, and those of the lights that reach a limited
// range (sharpness clamped to 0...1); the spotlight adds its cone.
ZelSceneObject makeLight(ZelSceneObject_Type type, ZelColor color, float brightness)
{
    ZelSceneObject light = ZelSceneObject_makeEmpty();
    light.type = type;
    light.lightColor = color;
    light.lightBrightness = brightness;
    return light;
}

ZelSceneObject makeRangedLight(ZelSceneObject_Type type, ZelColor color, float brightness, ZelTransform transform,
                               float range, float sharpness)
{
    ZelSceneObject light = makeLight(type, color, brightness);
    light.lightRange = range;
    // Example: a sharpness of 1.5 becomes 1, and -0.2 becomes 0.
    light.lightSharpness = std::fmin(std::fmax(sharpness, 0.f), 1.f);
    light.transform = transform;
    return light;
}

ZelSceneObject makeQuad(ZelMesh mesh, ZelShader shader, ZelPoint3d center, ZelPoint3d rotation, float width,
                        float height)
{
    // Rotation arrives in degrees; width and height become the x and y scale, and z keeps scale 1,
    // so the quad mesh is stretched rather than rebuilt.
    ZelPoint3d radians{rotation.x * kDegreesToRadians, rotation.y * kDegreesToRadians,
                       rotation.z * kDegreesToRadians};
    return ZelSceneObject_make(mesh, shader, nullptr,
                               ZelTransform_makeEuler(center, radians, ZelPoint3d{width, height, 1}));
}

// Pre-order, depth-first search that stops at the first object whose name equals name; unnamed
// objects never match. Each object is pushed onto ancestors before its children are searched and
// popped if none matches. A hit therefore leaves the path from the root to the found object's
// parent, and a miss leaves the list as it was.
bool findRecursively(const ZelSceneObject &object, ZelText name, ZelList_ZelSceneObject ancestors,
                     ZelSceneObject *found)
{
    if (object.name && ZelText_areEqual(object.name, name)) {
        if (found)
            *found = object;
        return true;
    }
    ZelListAppendValue_ZelSceneObject(ancestors, object);
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    // Child lists are indexed from 1 to count.
    for (uint64_t i = 1; i <= count; ++i)
        if (findRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), name, ancestors, found))
            return true;
    ZelListRemoveLastValue_ZelSceneObject(ancestors);
    return false;
}

// Matches the first camera, in pre-order, whose name contains name as a substring, so an empty
// name matches any named camera. found must not be null, and its transform is replaced by the
// camera's world matrix so the result can be used without its ancestors.
bool findCameraRecursively(const ZelSceneObject &object, const char *name, const float *parent,
                           ZelSceneObject *found)
{
    float world[16];
    worldMatrix(object, parent, world);
    // A camera that does not match still has its children searched.
    if (isCamera(object.type) && object.name && std::strstr(object.name, name)) {
        *found = object;
        found->transform = ZelTransform_makeFromMatrix4x4(world);
        return true;
    }
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i)
        if (findCameraRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), name, world, found))
            return true;
    return false;
}

// Accumulates one light search. any becomes true for any light, ambient ones included, and the
// lists are created and owned by ZelSceneObject_findLights.
struct LightSearch {
    ZelList_ZelColor ambientColors;
    float ambientBrightness = 0;
    ZelList_ZelSceneObject pointLights, spotLights;
    bool any = false;
};

void findLightsRecursively(const ZelSceneObject &object, const float *parent, LightSearch &search)
{
    float world[16];
    worldMatrix(object, parent, world);
    // A light's children are not searched; the return below ends this branch.
    if (isLight(object.type)) {
        search.any = true;
        // Ambient lights add only color and brightness, since their position does not matter;
        // brightnesses are summed.
        if (object.type == ZelSceneObject_TypeLightAmbient) {
            ZelListAppendValue_ZelColor(search.ambientColors, object.lightColor);
            search.ambientBrightness += object.lightBrightness;
        } else {
            // Point lights and spotlights are copied with their world transform, so their position
            // and direction no longer depend on their ancestors.
            ZelSceneObject light = object;
            light.transform = ZelTransform_makeFromMatrix4x4(world);
            ZelListAppendValue_ZelSceneObject(
                object.type == ZelSceneObject_TypeLightPoint ? search.pointLights : search.spotLights, light);
        }
        return;
    }
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i)
        findLightsRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), world, search);
}

// Pre-order; the block gets a copy of each object, so changes it makes are lost. Use
// ZelSceneObject_apply to keep them.
void visitRecursively(const ZelSceneObject &object, ZelSceneObject_visitBlock block, void *context)
{
    block(object, context);
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i)
        visitRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), block, context);
}

// Pre-order walk that keeps changes: each child is copied out of its list, updated recursively,
// then stored back at the same index. The world matrix is computed before the block runs, so a
// block that changes an object's transform does not affect the matrix its children receive on this
// pass.
void applyRecursively(ZelSceneObject *object, const float *parent, ZelSceneObject_applyBlock block, void *context)
{
    float world[16];
    worldMatrix(*object, parent, world);
    block(object, world, context);
    uint64_t count = ZelListGetCount_ZelSceneObject(object->childObjects);
    for (uint64_t i = 1; i <= count; ++i) {
        ZelSceneObject child = ZelListGetValue_ZelSceneObject(object->childObjects, i);
        applyRecursively(&child, world, block, context);
        ZelListSetValue_ZelSceneObject(object->childObjects, child, i);
    }
}

bool boundsRecursively(const ZelSceneObject &object, const float *parent, ZelBox *box)
{
    float world[16];
    worldMatrix(object, parent, world);
    bool found = false;
    // Objects without vertices add no box of their own but may still contribute boxes from their
    // children.
    if (ZelSceneObject_getVertexCount(object) > 0) {
        ZelBox own;
        if (object.isRealSize) {
            // A real-size object counts as a point at its world translation, which is entries 12
            // to 14 of the world matrix, since its on-screen size comes from its image, not its
            // transforms.
            own = ZelBox_make(ZelPoint3d{world[12], world[13], world[14]}, ZelPoint3d{0, 0, 0});
        } else {
            own = ZelMesh_bounds(object.mesh, world);
            // objectScale stretches the box's size around its center and leaves the center where
            // it is.
            float scale = object.shader ? object.shader->objectScale : 1.f;
            own.size = ZelPoint3d{own.size.x * scale, own.size.y * scale, own.size.z * scale};
        }
        *box = own;
        found = true;
    }
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i) {
        ZelBox child;
        if (!boundsRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), world, &child))
            continue;
        *box = found ? ZelBox_encapsulate(*box, child) : child;
        found = true;
    }
    return found;
}

void dumpRecursively(const ZelSceneObject &object, int depth)
{
    // One tab of indentation on stderr per level below the root.
    for (int i = 0; i < depth; ++i)
        std::fputc('\t', stderr);
    std::fprintf(stderr, "object: %lu vertices, %lu elements\n", ZelSceneObject_getVertexCount(object),
                 ZelSceneObject_getElementCount(object));
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    for (uint64_t i = 1; i <= count; ++i)
        dumpRecursively(ZelListGetValue_ZelSceneObject(object.childObjects, i), depth + 1);
}

// Takes ownership of a heap string: its text is copied, the string is freed, and null becomes an
// empty string.
std::string takeText(char *text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

float readFloat(json_object *json, const char *key)
{
    json_object *value = zel::json::member(json, key);
    // A missing key reads as 0.
    return value ? static_cast<float>(json_object_get_double(value)) : 0.f;
}

}  // namespace

ZelSceneObject ZelSceneObject_makeEmpty(void)
{
    ZelSceneObject object;
    // Zeroes every field, so pointers start null, counts start at 0 and isRealSize starts false
    // before the defaults below are set.
    std::memset(&object, 0, sizeof object);
    object.type = ZelSceneObject_TypeEmpty;
    object.transform = ZelTransform_makeIdentity();
    object.blendMode = ZelBlendMode_Normal;
    // Every object owns a font, even non-text ones; countSceneObject counts its fontName.
    object.font = ZelFont_makeFromString("");
    return object;
}

ZelSceneObject ZelSceneObject_make(ZelMesh mesh, ZelShader shader, ZelList_ZelSceneObject childObjects,
                                   ZelTransform transform)
{
    ZelSceneObject object = ZelSceneObject_makeEmpty();
    // Groups built here, such as the cube's parent, also get the mesh type, with a null mesh.
    object.type = ZelSceneObject_TypeMesh;
    object.mesh = mesh;
    // A mesh without a shader gets the default one; without a mesh the shader stays as given,
    // possibly null.
    object.shader = mesh && !shader ? ZelShader_makeDefaultShader() : shader;
    object.childObjects = childObjects;
    object.transform = transform;
    return object;
}

ZelSceneObject ZelSceneObject_makeQuad(ZelShader shader, ZelPoint3d center, ZelPoint3d rotation, float width,
                                       float height)
{
    return makeQuad(ZelMesh_makeQuadWithoutNormals(), shader, center, rotation, width, height);
}

ZelSceneObject ZelSceneObject_makeQuadWithNormals(ZelShader shader, ZelPoint3d center, ZelPoint3d rotation,
                                                  float width, float height)
{
    return makeQuad(ZelMesh_makeQuad(), shader, center, rotation, width, height);
}

ZelSceneObject ZelSceneObject_makeImage(ZelImage image, ZelPoint3d center, ZelPoint3d rotation, float width,
                                        float alpha)
{
    // A null image or one 0 pixels wide gives an empty object instead of dividing by zero.
    if (!image || !image->pixelsWide)
        return ZelSceneObject_makeEmpty();
    // Height keeps the image's aspect ratio: an 800x600 image at width 2 gets height 1.5.
    float height = static_cast<float>(image->pixelsHigh) * width / static_cast<float>(image->pixelsWide);
    return ZelSceneObject_makeQuad(ZelShader_makeUnlitImageShader(image, alpha), center, rotation, width, height);
}

ZelSceneObject ZelSceneObject_makeLitImage(ZelImage image, ZelPoint3d center, ZelPoint3d rotation, float width,
                                           float alpha, ZelColor highlightColor, float shininess)
{
    if (!image || !image->pixelsWide)
        return ZelSceneObject_makeEmpty();
    float height = static_cast<float>(image->pixelsHigh) * width / static_cast<float>(image->pixelsWide);
    return ZelSceneObject_makeQuadWithNormals(ZelShader_makeLitImageShader(image, alpha, highlightColor, shininess),
                                              center, rotation, width, height);
}

ZelSceneObject ZelSceneObject_makeCube(ZelTransform transform, ZelShader frontShader, ZelShader leftShader,
                                       ZelShader rightShader, ZelShader backShader, ZelShader topShader,
                                       ZelShader bottomShader)
{
    // Each face is a unit quad moved half a unit along one axis and turned in radians: a quarter
    // turn about y for the sides, a half turn for the back and a quarter turn about x for the top
    // and bottom.
    const float h = static_cast<float>(M_PI / 2), pi = static_cast<float>(M_PI);
    struct Face {
        ZelShader shader;
        ZelPoint3d translation, rotation;
    } faces[] = {
        {frontShader, {0, 0, 0.5f}, {0, 0, 0}},  {leftShader, {-0.5f, 0, 0}, {0, -h, 0}},
        {rightShader, {0.5f, 0, 0}, {0, h, 0}},  {backShader, {0, 0, -0.5f}, {0, pi, 0}},
        {topShader, {0, 0.5f, 0}, {-h, 0, 0}},   {bottomShader, {0, -0.5f, 0}, {h, 0, 0}},
    };
    // Each face gets its own quad mesh, so faces can later be changed without affecting one
    // another; the parent has no mesh and takes the cube's transform.
    ZelList_ZelSceneObject children = ZelListCreate_ZelSceneObject();
    for (const Face &face : faces)
        ZelListAppendValue_ZelSceneObject(
            children, ZelSceneObject_make(ZelMesh_makeQuad(), face.shader, nullptr,
                                          ZelTransform_makeEuler(face.translation, face.rotation,
                                                                 ZelPoint3d{1, 1, 1})));
    return ZelSceneObject_make(nullptr, nullptr, children, transform);
}

ZelSceneObject ZelSceneObject_makeText(ZelText text, ZelFont font)
{
    ZelSceneObject object = ZelSceneObject_makeEmpty();
    object.type = ZelSceneObject_TypeText;
    object.text = text;
    object.font = font;
    return object;
}

ZelSceneObject ZelSceneObject_makePerspectiveCamera(ZelText name, ZelTransform transform, float fieldOfView,
                                                    float distanceMin, float distanceMax)
{
    ZelSceneObject camera =
        makeCamera(ZelSceneObject_TypeCameraPerspective, name, transform, distanceMin, distanceMax);
    camera.cameraFieldOfView = fieldOfView;
    return camera;
}

ZelSceneObject ZelSceneObject_makeStereoCamera(ZelText name, ZelTransform transform, float fieldOfView,
                                               float distanceMin, float distanceMax, float confocalDistance,
                                               float intraocularDistance)
{
    ZelSceneObject camera = makeCamera(ZelSceneObject_TypeCameraStereo, name, transform, distanceMin, distanceMax);
    camera.cameraFieldOfView = fieldOfView;
    camera.cameraConfocalDistance = confocalDistance;
    camera.cameraIntraocularDistance = intraocularDistance;
    return camera;
}

ZelSceneObject ZelSceneObject_makeOrthographicCamera(ZelText name, ZelTransform transform, float width,
                                                     float distanceMin, float distanceMax)
{
    ZelSceneObject camera =
        makeCamera(ZelSceneObject_TypeCameraOrthographic, name, transform, distanceMin, distanceMax);
    camera.cameraWidth = width;
    return camera;
}

ZelSceneObject ZelSceneObject_makeDefaultCamera(void)
{
    // One name for every default camera, held for the life of the process, so
    // that the many default cameras made and dropped while searching leak nothing.
    static const ZelText name = [] {
        ZelText text = ZelText_make("default camera");
        ZelText_retain(text);
        return text;
    }();
    // At (0,0,1), unrotated, with a 90° field of view and depth limits 0.1 to 10.
    return ZelSceneObject_makePerspectiveCamera(
        name,
        ZelTransform_makeEuler(ZelPoint3d{0, 0, 1}, ZelPoint3d{0, 0, 0}, ZelPoint3d{1, 1, 1}), 90, 0.1f, 10);
}

ZelSceneObject ZelSceneObject_makeAmbientLight(ZelColor color, float brightness)
{
    return makeLight(ZelSceneObject_TypeLightAmbient, color, brightness);
}

ZelSceneObject ZelSceneObject_makePointLight(ZelColor color, float brightness, ZelPoint3d position, float range,
                                             float sharpness)
{
    // A point light carries only a position: no rotation and unit scale.
    return makeRangedLight(ZelSceneObject_TypeLightPoint, color, brightness,
                           ZelTransform_makeEuler(position, ZelPoint3d{0, 0, 0}, ZelPoint3d{1, 1, 1}), range,
                           sharpness);
}

ZelSceneObject ZelSceneObject_makeSpotlight(ZelColor color, float brightness, ZelTransform transform, float cone,
                                            float range, float sharpness)
{
    ZelSceneObject light =
        makeRangedLight(ZelSceneObject_TypeLightSpot, color, brightness, transform, range, sharpness);
    // The cone is kept as given; ZelSceneObject_getSummary reads it as radians.
    light.lightCone = cone;
    return light;
}

bool ZelSceneObject_find(ZelSceneObject object, ZelText name, ZelList_ZelSceneObject ancestors,
                         ZelSceneObject *foundObject)
{
    return findRecursively(object, name, ancestors, foundObject);
}

ZelSceneObject ZelSceneObject_findCamera(ZelSceneObject root, ZelText name, bool *foundCamera)
{
    ZelSceneObject found;
    // A null name becomes an empty one, which matches the first named camera found.
    bool ok = findCameraRecursively(root, name ? name : "", kIdentityMatrix, &found);
    if (foundCamera)
        *foundCamera = ok;
    // The default camera is returned when nothing matches, and foundCamera (if given) reports
    // which case occurred.
    return ok ? found : ZelSceneObject_makeDefaultCamera();
}

void ZelSceneObject_findLights(ZelSceneObject root, ZelColor *ambientColor, float *ambientBrightness,
                               ZelList_ZelSceneObject *pointLights, ZelList_ZelSceneObject *spotLights)
{
    LightSearch search;
    search.ambientColors = ZelListCreate_ZelColor();
    // The colour list is needed only until it is averaged, so it is retained here and released
    // below; the two object lists go to the caller.
    ZelList_ZelColor_retain(search.ambientColors);
    search.pointLights = ZelListCreate_ZelSceneObject();
    search.spotLights = ZelListCreate_ZelSceneObject();
    findLightsRecursively(root, kIdentityMatrix, search);
    // If any light exists, the caller's light setup is used exactly, even if it contains no point
    // lights.
    if (search.any) {
        *ambientColor = ZelColor_average(search.ambientColors);
        *ambientBrightness = search.ambientBrightness;
    } else {
        // A scene with no lights at all gets a dim white ambient light and three white point
        // lights of brightness 0.7, 0.2 and 0.15, and no spotlights.
        const ZelColor white{1, 1, 1, 1};
        *ambientColor = white;
        *ambientBrightness = 0.05f;
        ZelListAppendValue_ZelSceneObject(search.pointLights,
                                          ZelSceneObject_makePointLight(white, 0.7f, {-1, 1, 1}, 5, 0.5f));
        ZelListAppendValue_ZelSceneObject(search.pointLights,
                                          ZelSceneObject_makePointLight(white, 0.2f, {0.5f, 0, 1}, 5, 0));
        ZelListAppendValue_ZelSceneObject(search.pointLights,
                                          ZelSceneObject_makePointLight(white, 0.15f, {1, 0.75f, -0.5f}, 5, 0));
    }
    ZelList_ZelColor_release(search.ambientColors);
    *pointLights = search.pointLights;
    *spotLights = search.spotLights;
}

void ZelSceneObject_visit(ZelSceneObject object, ZelSceneObject_visitBlock block, void *context)
{
    // A null block makes this a no-op.
    if (block)
        visitRecursively(object, block, context);
}

void ZelSceneObject_apply(ZelSceneObject *object, ZelSceneObject_applyBlock block, void *context)
{
    // A null object or block makes this a no-op.
    if (object && block)
        applyRecursively(object, kIdentityMatrix, block, context);
}

void ZelSceneObject_setFaceCullingMode(ZelSceneObject *object, GLenum faceCullingMode)
{
    // Every submesh of every mesh in the subtree is changed. Meshes are shared by pointer, so
    // other objects using the same mesh see the new mode too.
    ZelSceneObject_apply(
        object,
        [](ZelSceneObject *o, const float *, void *context) {
            if (!o->mesh)
                return;
            for (unsigned int i = 0; i < o->mesh->submeshCount; ++i)
                o->mesh->submeshes[i].faceCullingMode = *static_cast<GLenum *>(context);
        },
        &faceCullingMode);
}

void ZelSceneObject_setBlendMode(ZelSceneObject *object, ZelBlendMode blendMode)
{
    // Sets the mode on every object in the subtree; ZelSceneObject_apply writes each changed child
    // back into its list.
    ZelSceneObject_apply(
        object,
        [](ZelSceneObject *o, const float *, void *context) { o->blendMode = *static_cast<ZelBlendMode *>(context); },
        &blendMode);
}

// Copies the mesh, the name and, recursively, the child list; the shader, the text and the font
// are still shared with the original through the struct copy. A null child list stays null.
ZelSceneObject ZelSceneObject_copy(ZelSceneObject object)
{
    ZelSceneObject copy = object;
    // A separate mesh, so changes such as ZelSceneObject_setFaceCullingMode on the copy leave the
    // original untouched.
    copy.mesh = ZelMesh_copy(object.mesh);
    copy.name = object.name ? ZelText_make(object.name) : nullptr;
    if (object.childObjects) {
        copy.childObjects = ZelListCreate_ZelSceneObject();
        uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
        for (uint64_t i = 1; i <= count; ++i)
            ZelListAppendValue_ZelSceneObject(
                copy.childObjects, ZelSceneObject_copy(ZelListGetValue_ZelSceneObject(object.childObjects, i)));
    }
    return copy;
}

// Sums vertices over all submeshes of this object's own mesh only; children are not included. 0
// when there is no mesh.
unsigned long ZelSceneObject_getVertexCount(ZelSceneObject object)
{
    unsigned long count = 0;
    if (object.mesh)
        for (unsigned int i = 0; i < object.mesh->submeshCount; ++i)
            count += object.mesh->submeshes[i].vertexCount;
    return count;
}

// Same as the vertex count, over elementCount.
unsigned long ZelSceneObject_getElementCount(ZelSceneObject object)
{
    unsigned long count = 0;
    if (object.mesh)
        for (unsigned int i = 0; i < object.mesh->submeshCount; ++i)
            count += object.mesh->submeshes[i].elementCount;
    return count;
}

// Adds to the caller's counters, which must be initialized, usually to 0. The descendant count
// adds each level's children, so the starting object is not counted, but its own vertices and
// elements are.
void ZelSceneObject_getStatistics(ZelSceneObject object, unsigned long *descendantCount,
                                  unsigned long *totalVertexCount, unsigned long *totalElementCount)
{
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    *descendantCount += count;
    *totalVertexCount += ZelSceneObject_getVertexCount(object);
    *totalElementCount += ZelSceneObject_getElementCount(object);
    for (uint64_t i = 1; i <= count; ++i)
        ZelSceneObject_getStatistics(ZelListGetValue_ZelSceneObject(object.childObjects, i), descendantCount,
                                     totalVertexCount, totalElementCount);
}

ZelBox ZelSceneObject_bounds(ZelSceneObject object)
{
    // The result when nothing in the tree has vertices: a zero-size box at the origin.
    ZelBox box = ZelBox_make(ZelPoint3d{0, 0, 0}, ZelPoint3d{0, 0, 0});
    boundsRecursively(object, kIdentityMatrix, &box);
    return box;
}

void ZelSceneObject_center(ZelSceneObject *object)
{
    if (!object)
        return;
    ZelBox bounds = ZelSceneObject_bounds(*object);
    // The bounds already include this object's own transform; shifting its translation by the
    // bounds center moves that center toward the origin.
    object->transform.translation = ZelPoint3d_subtract(object->transform.translation, bounds.center);
}

void ZelSceneObject_normalize(ZelSceneObject *object)
{
    if (!object)
        return;
    ZelBox bounds = ZelSceneObject_bounds(*object);
    // The largest side of the box; below 0.00001 the object is left unchanged, so an empty tree
    // never causes a division.
    float s = std::fmax(bounds.size.x, std::fmax(bounds.size.y, bounds.size.z));
    if (std::fabs(s) < 0.00001f)
        return;
    // Scale and translation shrink together. Example: a 4x2x1 box gives s = 4, so both are
    // multiplied by 0.25.
    object->transform.scale = ZelPoint3d_multiply(object->transform.scale, 1.f / s);
    object->transform.translation = ZelPoint3d_multiply(object->transform.translation, 1.f / s);
}

ZelList_ZelText ZelSceneObject_findShaderNames(ZelSceneObject object)
{
    // Collects each shader name once, in pre-order.
    ZelList_ZelText names = ZelListCreate_ZelText();
    ZelSceneObject_visit(
        object,
        [](ZelSceneObject o, void *context) {
            if (!o.shader || !o.shader->name)
                return;
            // context is the list passed as the visit's last argument.
            auto list = static_cast<ZelList_ZelText>(context);
            uint64_t count = ZelListGetCount_ZelText(list);
            // A repeated name is removed and then appended again, so each name ends up in the
            // position of its last occurrence.
            for (uint64_t i = 1; i <= count; ++i)
                if (ZelText_areEqual(ZelListGetValue_ZelText(list, i), o.shader->name)) {
                    ZelListRemoveValue_ZelText(list, i);
                    break;
                }
            ZelListAppendValue_ZelText(list, o.shader->name);
        },
        names);
    return names;
}

void ZelSceneObject_dump(ZelSceneObject object) { dumpRecursively(object, 0); }

ZelSceneObject_Type ZelSceneObject_typeFromCString(const char *typeString)
{
    // Null or unknown text gives the empty type; 10 is the number of entries in kTypeNames.
    if (typeString)
        for (int i = 0; i < 10; ++i)
            if (std::strcmp(typeString, kTypeNames[i]) == 0)
                return static_cast<ZelSceneObject_Type>(i);
    return ZelSceneObject_TypeEmpty;
}

const char *ZelSceneObject_cStringForType(ZelSceneObject_Type type)
{
    // Values outside 0 to 9 print as "empty", which reads back as the empty type.
    return type >= 0 && type <= 9 ? kTypeNames[type] : "empty";
}

ZelSceneObject ZelSceneObject_makeFromJson(struct json_object *json)
{
    using zel::json::member;
    ZelSceneObject_Type type = ZelSceneObject_TypeEmpty;
    // A missing or unknown type reads as empty.
    if (json_object *value = member(json, "type"))
        type = ZelSceneObject_typeFromCString(json_object_get_string(value));
    // An empty object with children is a group of them, with its name and
    // transform; one without reads as a plain empty object.
    json_object *groupChildren = type == ZelSceneObject_TypeEmpty ? member(json, "childObjects") : nullptr;
    // Only cameras, meshes and groups keep a name (lights, texts and other
    // empty objects carry none), so only they make one: a text made for
    // nothing would leak.
    ZelText name = nullptr;
    const bool named = type == ZelSceneObject_TypeGroup || type == ZelSceneObject_TypeMesh || isCamera(type) ||
                       groupChildren;
    // The name text is made only when the switch below will store it in the object.
    if (json_object *value = named ? member(json, "name") : nullptr)
        name = ZelText_makeFromJson(value);
    // A missing transform gives the identity; cameras, spotlights, meshes and groups use it whole,
    // and point lights use only its translation.
    ZelTransform transform = ZelTransform_makeIdentity();
    if (json_object *value = member(json, "transform"))
        transform = ZelTransform_makeFromJson(value);
    // A missing light color reads as all zero.
    ZelColor lightColor{0, 0, 0, 0};
    if (json_object *value = member(json, "lightColor"))
        lightColor = ZelColor_makeFromJson(value);

    switch (type) {
    // Each number the camera lacks in the JSON reads as 0.
    case ZelSceneObject_TypeCameraPerspective:
        return ZelSceneObject_makePerspectiveCamera(name, transform, readFloat(json, "cameraFieldOfView"),
                                                    readFloat(json, "cameraDistanceMin"),
                                                    readFloat(json, "cameraDistanceMax"));
    case ZelSceneObject_TypeCameraStereo:
        return ZelSceneObject_makeStereoCamera(name, transform, readFloat(json, "cameraFieldOfView"),
                                               readFloat(json, "cameraDistanceMin"),
                                               readFloat(json, "cameraDistanceMax"),
                                               readFloat(json, "cameraConfocalDistance"),
                                               readFloat(json, "cameraIntraocularDistance"));
    case ZelSceneObject_TypeCameraOrthographic:
        return ZelSceneObject_makeOrthographicCamera(name, transform, readFloat(json, "cameraWidth"),
                                                     readFloat(json, "cameraDistanceMin"),
                                                     readFloat(json, "cameraDistanceMax"));
    case ZelSceneObject_TypeLightAmbient:
        return ZelSceneObject_makeAmbientLight(lightColor, readFloat(json, "lightBrightness"));
    case ZelSceneObject_TypeLightPoint:
        // Point lights keep only the translation, matching ZelSceneObject_makePointLight.
        return ZelSceneObject_makePointLight(lightColor, readFloat(json, "lightBrightness"), transform.translation,
                                             readFloat(json, "lightRange"), readFloat(json, "lightSharpness"));
    case ZelSceneObject_TypeLightSpot:
        return ZelSceneObject_makeSpotlight(lightColor, readFloat(json, "lightBrightness"), transform,
                                            readFloat(json, "lightCone"), readFloat(json, "lightRange"),
                                            readFloat(json, "lightSharpness"));
    case ZelSceneObject_TypeText: {
        ZelText text = nullptr;
        if (json_object *value = member(json, "text"))
            text = ZelText_makeFromJson(value);
        json_object *font = member(json, "font");
        // Without a font key, the font is made from an empty string, as in
        // ZelSceneObject_makeEmpty.
        return ZelSceneObject_makeText(text, font ? ZelFont_makeFromJson(font) : ZelFont_makeFromString(""));
    }
    // Groups and meshes are read the same way; ZelSceneObject_make then gives both the mesh type.
    case ZelSceneObject_TypeGroup:
    case ZelSceneObject_TypeMesh: {
        ZelMesh mesh = nullptr;
        if (json_object *value = member(json, "mesh"))
            mesh = ZelMesh_makeFromJson(value);
        ZelShader shader = nullptr;
        if (json_object *value = member(json, "shader"))
            shader = ZelShader_makeFromJson(value);
        ZelList_ZelSceneObject children = nullptr;
        if (json_object *value = member(json, "childObjects"))
            children = ZelList_ZelSceneObject_makeFromJson(value);
        // A mesh with no shader key gets the default shader here; isRealSize and blendMode keep
        // the empty-object defaults, false and normal, when missing.
        ZelSceneObject object = ZelSceneObject_make(mesh, shader, children, transform);
        if (json_object *value = member(json, "isRealSize"))
            object.isRealSize = json_object_get_boolean(value);
        if (json_object *value = member(json, "blendMode"))
            object.blendMode = ZelBlendMode_makeFromJson(value);
        // Set after ZelSceneObject_make, which does not take a name.
        object.name = name;
        return object;
    }
    // The empty type, which also covers unknown type names.
    default: {
        ZelSceneObject object = ZelSceneObject_makeEmpty();
        if (groupChildren) {
            object.childObjects = ZelList_ZelSceneObject_makeFromJson(groupChildren);
            object.transform = transform;
            object.name = name;
        }
        return object;
    }
    }
}

struct json_object *ZelSceneObject_getJson(ZelSceneObject o)
{
    json_object *json = json_object_new_object();
    // Every object gets its type; the other keys depend on the type and mirror what
    // ZelSceneObject_makeFromJson reads for it.
    json_object_object_add(json, "type", json_object_new_string(ZelSceneObject_cStringForType(o.type)));
    auto addReal = [&](const char *key, float value) {
        json_object_object_add(json, key, zel::json::newReal(value));
    };
    switch (o.type) {
    case ZelSceneObject_TypeGroup:
    case ZelSceneObject_TypeMesh:
        if (o.mesh)
            json_object_object_add(json, "mesh", ZelMesh_getJson(o.mesh));
        if (o.shader)
            json_object_object_add(json, "shader", ZelShader_getJson(o.shader));
        // Always written for meshes and groups. blendMode is written only when it is not normal,
        // since missing means normal when read back.
        json_object_object_add(json, "isRealSize", json_object_new_boolean(o.isRealSize));
        if (o.blendMode != ZelBlendMode_Normal)
            json_object_object_add(json, "blendMode", ZelBlendMode_getJson(o.blendMode));
        if (o.childObjects)
            json_object_object_add(json, "childObjects", ZelList_ZelSceneObject_getJson(o.childObjects));
        break;
    case ZelSceneObject_TypeCameraPerspective:
    case ZelSceneObject_TypeCameraStereo:
    case ZelSceneObject_TypeCameraOrthographic:
        addReal("cameraDistanceMin", o.cameraDistanceMin);
        addReal("cameraDistanceMax", o.cameraDistanceMax);
        if (o.type != ZelSceneObject_TypeCameraOrthographic)
            addReal("cameraFieldOfView", o.cameraFieldOfView);
        if (o.type == ZelSceneObject_TypeCameraStereo) {
            addReal("cameraConfocalDistance", o.cameraConfocalDistance);
            addReal("cameraIntraocularDistance", o.cameraIntraocularDistance);
        }
        if (o.type == ZelSceneObject_TypeCameraOrthographic)
            addReal("cameraWidth", o.cameraWidth);
        break;
    case ZelSceneObject_TypeLightAmbient:
    case ZelSceneObject_TypeLightPoint:
    case ZelSceneObject_TypeLightSpot:
        json_object_object_add(json, "lightColor", ZelColor_getJson(o.lightColor));
        addReal("lightBrightness", o.lightBrightness);
        if (o.type != ZelSceneObject_TypeLightAmbient) {
            addReal("lightRange", o.lightRange);
            addReal("lightSharpness", o.lightSharpness);
        }
        if (o.type == ZelSceneObject_TypeLightSpot)
            addReal("lightCone", o.lightCone);
        break;
    case ZelSceneObject_TypeText:
        if (o.text)
            json_object_object_add(json, "text", ZelText_getJson(o.text));
        json_object_object_add(json, "font", ZelFont_getJson(o.font));
        break;
    default:
        // An empty object with children is a group (a group of layers, the
        // root of rendered layers): its children are written too.
        if (o.childObjects)
            json_object_object_add(json, "childObjects", ZelList_ZelSceneObject_getJson(o.childObjects));
        break;
    }
    // A name is written for any object that has one, but only cameras, meshes and groups read it
    // back.
    if (o.name)
        json_object_object_add(json, "name", ZelText_getJson(o.name));
    // Ambient lights have no position, so they carry no transform.
    if (o.type != ZelSceneObject_TypeLightAmbient)
        json_object_object_add(json, "transform", ZelTransform_getJson(o.transform));
    return json;
}

char *ZelSceneObject_getSummary(ZelSceneObject o)
{
    // Builds an HTML-formatted summary with one of four layouts: text, camera, light, or a mesh,
    // group or empty object.
    const char *typeText = ZelSceneObject_cStringForType(o.type);
    if (o.type == ZelSceneObject_TypeText) {
        std::string font = takeText(ZelFont_getSummary(o.font));
        // Prints the text, the font summary and only the x and y of the translation.
        return ZelText_format("\"%s\"<br>%sat (%g,%g)", o.text ? o.text : "", font.c_str(),
                              o.transform.translation.x, o.transform.translation.y);
    }
    if (isCamera(o.type)) {
        std::string translation = takeText(ZelPoint3d_getSummary(o.transform.translation));
        bool targeted = o.transform.type == ZelTransformTypeTargeted;
        std::string rotation;
        if (targeted) {
            rotation = takeText(ZelPoint3d_getSummary(o.transform.targeted.target));
        } else {
            // The Euler angles, in radians, are turned into degrees with the sign flipped.
            ZelPoint3d r = ZelPoint3d_multiply(ZelTransform_getEuler(o.transform), -57.29578f);
            rotation = takeText(ZelPoint3d_getSummary(r));
        }
        float size = o.type == ZelSceneObject_TypeCameraOrthographic ? o.cameraWidth : o.cameraFieldOfView;
        // Orthographic cameras show their width; the other two show their field of view.
        const char *sizeText = o.type == ZelSceneObject_TypeCameraPerspective ? "° field of view"
                               : o.type == ZelSceneObject_TypeCameraStereo ? "° field of view (stereoscopic)"
                                                                           : " unit width";
        return ZelText_format("%s<br>at (%s)<br>%s (%s)<br>%g%s<br>shows objects between depth %g and %g", typeText,
                              translation.c_str(), targeted ? "target" : "rotated", rotation.c_str(), size, sizeText,
                              o.cameraDistanceMin, o.cameraDistanceMax);
    }
    if (isLight(o.type)) {
        std::string color = takeText(ZelColor_getSummary(o.lightColor));
        std::string position, direction;
        // Ambient lights show only color and brightness; the others add position, range and
        // sharpness.
        if (o.type != ZelSceneObject_TypeLightAmbient) {
            std::string translation = takeText(ZelPoint3d_getSummary(o.transform.translation));
            position = takeText(ZelText_format("<br>position (%s)<br>range %g units (%g sharpness)",
                                               translation.c_str(), o.lightRange, o.lightSharpness));
        }
        if (o.type == ZelSceneObject_TypeLightSpot) {
            std::string d = takeText(ZelPoint3d_getSummary(ZelTransform_getDirection(o.transform)));
            // The cone is stored in radians and shown in degrees: π/4 shows as 45°.
            direction = takeText(ZelText_format("<br>direction (%s)<br>cone %g°", d.c_str(), o.lightCone * 180 / M_PI));
        }
        return ZelText_format("%s<br>color (%s)<br>brightness %g%s%s", typeText, color.c_str(), o.lightBrightness,
                              position.c_str(), direction.c_str());
    }
    long childCount = static_cast<long>(ZelListGetCount_ZelSceneObject(o.childObjects));
    std::string descendants;
    // Totals for the whole subtree are added only when the object has children.
    if (childCount) {
        unsigned long descendantCount = 0, vertices = 0, elements = 0;
        ZelSceneObject_getStatistics(o, &descendantCount, &vertices, &elements);
        descendants = takeText(ZelText_format(
            "<br>%ld descendant%s<br><br>total, including descendants:<br>%ld vertices, %ld elements",
            static_cast<long>(descendantCount), descendantCount == 1 ? "" : "s", static_cast<long>(vertices),
            static_cast<long>(elements)));
    }
    std::string shaders;
    ZelList_ZelText names = ZelSceneObject_findShaderNames(o);
    // The name list is held while it is read and released afterwards.
    ZelList_ZelText_retain(names);
    uint64_t nameCount = ZelListGetCount_ZelText(names);
    if (nameCount) {
        shaders = "<br><br>shaders:<ul>";
        for (uint64_t i = 1; i <= nameCount; ++i)
            shaders += std::string("<li>") + ZelListGetValue_ZelText(names, i) + "</li>";
        shaders += "</ul>";
    }
    ZelList_ZelText_release(names);
    std::string transform = takeText(ZelTransform_getSummary(o.transform));
    return ZelText_format("%ld vertices, %ld elements<br><br>%s<br><br>%ld child object%s%s%s",
                          static_cast<long>(ZelSceneObject_getVertexCount(o)),
                          static_cast<long>(ZelSceneObject_getElementCount(o)), transform.c_str(), childCount,
                          childCount == 1 ? "" : "s", descendants.c_str(), shaders.c_str());
}

ZelSceneObject ZelSceneObject_makeFromString(const char *text)
{
    return zel::json::makeFromString<ZelSceneObject_makeFromJson>(text);
}

char *ZelSceneObject_getString(ZelSceneObject value) { return zel::json::getString<ZelSceneObject_getJson>(value); }

namespace zel::graphics {
// Retains or releases the six heap members of a scene object for `site`.
void countSceneObject(const ZelSceneObject &o, const char *site, bool retain)
{
    // Both counting functions take the same arguments, so one is picked here and called once for
    // each member. Child objects are counted as one list, not one by one.
    auto count = retain ? ZelRetainF : ZelReleaseF;
    count(o.name, site, 0, "");
    count(o.mesh, site, 0, "");
    count(o.shader, site, 0, "");
    count(o.childObjects, site, 0, "");
    count(o.text, site, 0, "");
    count(o.font.fontName, site, 0, "");
}
}  // namespace zel::graphics

// A scene object is a value, so retaining one counts only the heap members it points to.
void ZelSceneObject_retain(ZelSceneObject value) { zel::graphics::countSceneObject(value, "ZelSceneObject", true); }
void ZelSceneObject_release(ZelSceneObject value) { zel::graphics::countSceneObject(value, "ZelSceneObject", false); }

const char ZelSceneObject__moduleDetails[] =
    "{\"title\":\"Scene Object\",\"description\":\"A 3D Object: visible (mesh), or virtual (group, light, camera).\","
    "\"keywords\":[],\"version\":\"1.0.0\",\"dependencies\":[\"ZelBlendMode\",\"ZelBoolean\",\"ZelFont\","
    "\"ZelMesh\",\"ZelPoint3d\",\"ZelShader\",\"ZelText\",\"ZelTransform\",\"ZelList_ZelImage\","
    "\"ZelList_ZelSceneObject\"]}";

ZEL_TYPE_MODULE(ZelSceneObject)
