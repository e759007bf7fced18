/*
 * Declares the scene-graph node and the C-callable functions that build, search, walk, measure and
 * serialise trees of such nodes. There is one maker per kind (mesh, quad, image, cube, text, three
 * cameras, three lights), and trees are assembled through the child list. The renderer queries a
 * tree with findCamera and findLights, walks it with visit or apply, and the JSON and string
 * functions convert it to and from text. Because nodes travel by value, any copy kept beyond a
 * call must be paired with retain and later release.
 */
#pragma once
// ZelSceneObject: one node of a 3D scene graph, passed by value. It is either
// a visible mesh drawn with a shader (with or without children), a group, a
// camera, a light or a text, and carries a transform relative to its parent.
// Its six heap members (name, mesh, shader, child list, text and the font's
// name) are retained and released together by ZelSceneObject_retain/_release;
// children are held by the child list.
#include <cstdint>

#include <json-c/json.h>

#include "graphics/ZelMesh.h"
#include "graphics/ZelShader.h"
#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/ZelText.h"
#include "type/color/ZelColor.h"
#include "type/color/ZelFont.h"
#include "type/geometry/ZelPoint.h"
#include "type/geometry/ZelTransform.h"
#include "type/list/ZelListHandle.h"

// Node kinds with explicit numbers; the int32_t base fixes the field at four bytes, and
// typeFromCString and cStringForType convert between these values and text names.
typedef enum : int32_t {
    ZelSceneObject_TypeEmpty = 0,
    ZelSceneObject_TypeGroup = 1,
    ZelSceneObject_TypeMesh = 2,
    ZelSceneObject_TypeCameraPerspective = 3,
    ZelSceneObject_TypeCameraStereo = 4,
    ZelSceneObject_TypeCameraOrthographic = 5,
    ZelSceneObject_TypeLightAmbient = 6,
    ZelSceneObject_TypeLightPoint = 7,
    ZelSceneObject_TypeLightSpot = 8,
    ZelSceneObject_TypeText = 9,
} ZelSceneObject_Type;

// The forward typedef lets the list-handle macro name the node type before its body exists; the
// resulting list type is used for child lists and for the renderer's light lists.
typedef struct ZelSceneObject ZelSceneObject;
ZEL_LIST_HANDLE(ZelSceneObject)

struct ZelSceneObject {
    // Selects which later fields matter: the renderer reads the camera fields only for the three
    // camera types, the light fields for lights, and text and font for text nodes.
    ZelSceneObject_Type type;
    ZelText name;  // may be null
    // The renderer multiplies this local matrix by the parent's to get the object's modelview. For
    // lights the translation is the position, and for spotlights the transform's direction is the
    // aim.
    ZelTransform transform;
    ZelMesh mesh;
    ZelShader shader;
    // When set on a mesh whose shader has a "texture" image, the renderer replaces the modelview
    // with a billboard matrix sized to the image's pixels, so scale and rotation are ignored.
    bool isRealSize;
    // Any mode other than normal switches off depth testing while this object is drawn.
    ZelBlendMode blendMode;
    ZelList_ZelSceneObject childObjects;  // may be null
    float cameraFieldOfView;              // degrees (horizontal)
    float cameraWidth;                    // scene units (orthographic)
    // Near and far clip distances; every projection divides by their difference, so they must
    // differ, and perspective also needs a non-zero near distance.
    float cameraDistanceMin;
    float cameraDistanceMax;
    // Stereo only: the per-eye frustum shift is the near distance times half the intraocular
    // distance divided by this value, so it must not be zero.
    float cameraConfocalDistance;
    float cameraIntraocularDistance;
    ZelColor lightColor;
    // Brightness, range and sharpness are passed unchanged to the shader's light uniforms.
    float lightBrightness;
    float lightRange;
    float lightCone;  // radians
    float lightSharpness;
    // Rasterised with the font into an image quad when the renderer uploads the tree; an empty
    // text is not converted and draws nothing.
    ZelText text;
    ZelFont font;
};

ZEL_EXPORT ZelSceneObject ZelSceneObject_makeEmpty(void);
ZEL_EXPORT ZelSceneObject ZelSceneObject_make(ZelMesh mesh, ZelShader shader, ZelList_ZelSceneObject childObjects,
                                              ZelTransform transform);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeQuad(ZelShader shader, ZelPoint3d center, ZelPoint3d rotation,
                                                  float width, float height);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeQuadWithNormals(ZelShader shader, ZelPoint3d center,
                                                             ZelPoint3d rotation, float width, float height);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeImage(ZelImage image, ZelPoint3d center, ZelPoint3d rotation,
                                                   float width, float alpha);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeLitImage(ZelImage image, ZelPoint3d center, ZelPoint3d rotation,
                                                      float width, float alpha, ZelColor highlightColor,
                                                      float shininess);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeCube(ZelTransform transform, ZelShader frontShader,
                                                  ZelShader leftShader, ZelShader rightShader, ZelShader backShader,
                                                  ZelShader topShader, ZelShader bottomShader);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeText(ZelText text, ZelFont font);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makePerspectiveCamera(ZelText name, ZelTransform transform,
                                                               float fieldOfView, float distanceMin,
                                                               float distanceMax);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeStereoCamera(ZelText name, ZelTransform transform, float fieldOfView,
                                                          float distanceMin, float distanceMax,
                                                          float confocalDistance, float intraocularDistance);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeOrthographicCamera(ZelText name, ZelTransform transform, float width,
                                                                float distanceMin, float distanceMax);
// The camera the renderer uses before any root is set, and its starting value for the current
// camera.
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeDefaultCamera(void);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeAmbientLight(ZelColor color, float brightness);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makePointLight(ZelColor color, float brightness, ZelPoint3d position,
                                                        float range, float sharpness);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeSpotlight(ZelColor color, float brightness, ZelTransform transform,
                                                       float cone, float range, float sharpness);

// Searches the subtree for a node with this name, reports the result through its return value and
// writes the match to *foundObject.
ZEL_EXPORT bool ZelSceneObject_find(ZelSceneObject object, ZelText name, ZelList_ZelSceneObject ancestors,
                                    ZelSceneObject *foundObject);
// The renderer looks up its camera name first and, when that fails, tries again with an empty
// name.
ZEL_EXPORT ZelSceneObject ZelSceneObject_findCamera(ZelSceneObject root, ZelText name, bool *foundCamera);
// Writes the scene's ambient colour and brightness and new point and spot light lists. The
// renderer releases its previous lists before the call and retains the ones written back.
ZEL_EXPORT void ZelSceneObject_findLights(ZelSceneObject root, ZelColor *ambientColor, float *ambientBrightness,
                                          ZelList_ZelSceneObject *pointLights, ZelList_ZelSceneObject *spotLights);

// Pre-order walks. `visit` hands the block a copy; `apply` hands it the
// object in place (changes persist) with its world matrix.
typedef void (*ZelSceneObject_visitBlock)(ZelSceneObject object, void *context);
// modelviewMatrix is a 4x4 matrix of sixteen floats combining the object's transform with those of
// its ancestors.
typedef void (*ZelSceneObject_applyBlock)(ZelSceneObject *object, const float modelviewMatrix[16], void *context);
ZEL_EXPORT void ZelSceneObject_visit(ZelSceneObject object, ZelSceneObject_visitBlock block, void *context);
ZEL_EXPORT void ZelSceneObject_apply(ZelSceneObject *object, ZelSceneObject_applyBlock block, void *context);

// The renderer treats a submesh face-culling mode of 0 as culling off.
ZEL_EXPORT void ZelSceneObject_setFaceCullingMode(ZelSceneObject *object, GLenum faceCullingMode);
ZEL_EXPORT void ZelSceneObject_setBlendMode(ZelSceneObject *object, ZelBlendMode blendMode);
ZEL_EXPORT ZelSceneObject ZelSceneObject_copy(ZelSceneObject object);
ZEL_EXPORT unsigned long ZelSceneObject_getVertexCount(ZelSceneObject object);
ZEL_EXPORT unsigned long ZelSceneObject_getElementCount(ZelSceneObject object);
// All three counts are returned through pointers.
ZEL_EXPORT void ZelSceneObject_getStatistics(ZelSceneObject object, unsigned long *descendantCount,
                                             unsigned long *totalVertexCount, unsigned long *totalElementCount);
ZEL_EXPORT ZelBox ZelSceneObject_bounds(ZelSceneObject object);
ZEL_EXPORT void ZelSceneObject_center(ZelSceneObject *object);
ZEL_EXPORT void ZelSceneObject_normalize(ZelSceneObject *object);
ZEL_EXPORT ZelList_ZelText ZelSceneObject_findShaderNames(ZelSceneObject object);
ZEL_EXPORT void ZelSceneObject_dump(ZelSceneObject object);

ZEL_EXPORT ZelSceneObject_Type ZelSceneObject_typeFromCString(const char *typeString);
ZEL_EXPORT const char *ZelSceneObject_cStringForType(ZelSceneObject_Type type);

// The JSON and string functions convert a whole tree to and from its text form.
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelSceneObject_getJson(ZelSceneObject value);
ZEL_EXPORT char *ZelSceneObject_getSummary(ZelSceneObject value);
ZEL_EXPORT ZelSceneObject ZelSceneObject_makeFromString(const char *text);
ZEL_EXPORT char *ZelSceneObject_getString(ZelSceneObject value);
// Retains the six heap members listed above in one call; release mirrors it, and neither walks
// into the children.
ZEL_EXPORT void ZelSceneObject_retain(ZelSceneObject value);
ZEL_EXPORT void ZelSceneObject_release(ZelSceneObject value);
// Module metadata text; the renderer defines a counterpart as JSON with a title and a dependency
// list.
ZEL_EXPORT const char ZelSceneObject__moduleDetails[];
