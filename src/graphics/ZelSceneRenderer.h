#pragma once
// ZelSceneRenderer: draws a tree of scene objects with OpenGL on the context
// it was made with. The tree's meshes are bound into vertex arrays once, when
// the tree is set; each draw walks the tree, composing transforms, and draws
// every visible object with its shader, seen through the active camera and lit
// by the tree's lights. It draws into whatever framebuffer is bound, or into
// new images (ZelSceneRenderer_renderToImage).
//
// A renderer is a heap value (deallocated by ZelSceneRenderer_destroy). One
// lock (`scene`) serialises root, camera and projection changes, draws and
// destruction, so a window's draw thread and a node's event thread may share
// a renderer.
//
// Lock order, the same in every function, so that a shared renderer cannot
// deadlock: first the renderer's GL context (made current with
// zel::gl::Current, whose lock a thread may take again), then `scene`, then
// the process-wide vertex-array lock. Callers may therefore call in with the
// renderer's context already current (a window drawing with its context
// locked, renderToImage drawing into its framebuffer), but never while holding
// `scene`.
#include <cstdint>
#include <mutex>
#include <vector>

#include "gl/ZelGl.h"
#include "graphics/ZelImage.h"
#include "graphics/ZelSceneObject.h"
#include "platform/ZelExport.h"
#include "type/ZelEnumerations.h"
#include "type/ZelText.h"
#include "type/color/ZelColor.h"

// The GL objects of one scene object: a vertex array per submesh of its mesh,
// and the mirrors of its children in child order. A text object is drawn as
// an image quad made when the tree is set: its mesh and shader (retained) are
// kept here, in the renderer's own mirror, and the tree itself is left as it
// was given, since its lists may be shared with other renderers and readers.
typedef struct {
    GLuint vertexArray;
} ZelSceneRendererInternal_meshItem;

struct ZelSceneRendererInternal_object {
    std::vector<ZelSceneRendererInternal_meshItem> meshItems;
    std::vector<ZelSceneRendererInternal_object> childObjects;
    ZelMesh textMesh = nullptr;
    ZelShader textShader = nullptr;
};

struct _ZelSceneRenderer {
    std::mutex scene;  // guards every field below
    bool hasRootSceneObject = false;
    bool needsProjectionRegeneration = false;
    unsigned int viewportWidth = 0, viewportHeight = 0;
    float backingScaleFactor = 1;
    ZelSceneObject rootSceneObject{};
    ZelSceneRendererInternal_object rootSceneObjectInternal;
    float projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ZelText cameraName = nullptr;
    ZelSceneObject camera{};
    uint64_t useLeftCamera = 0;
    ZelColor ambientColor{0, 0, 0, 0};
    float ambientBrightness = 0;
    ZelList_ZelSceneObject pointLights = nullptr, spotLights = nullptr;
    ZelGlContext glContext = nullptr;
};
typedef struct _ZelSceneRenderer *ZelSceneRenderer;

ZEL_EXPORT ZelSceneRenderer ZelSceneRenderer_make(ZelGlContext glContext, float backingScaleFactor);
ZEL_EXPORT void ZelSceneRenderer_regenerateProjectionMatrix(ZelSceneRenderer renderer, unsigned int width,
                                                            unsigned int height);
ZEL_EXPORT void ZelSceneRenderer_setRootSceneObject(ZelSceneRenderer renderer, ZelSceneObject rootSceneObject);
ZEL_EXPORT void ZelSceneRenderer_setCameraName(ZelSceneRenderer renderer, ZelText cameraName, uint64_t useLeftCamera);
ZEL_EXPORT void ZelSceneRenderer_draw(ZelSceneRenderer renderer);
ZEL_EXPORT void ZelSceneRenderer_renderToImage(ZelSceneRenderer renderer, ZelImage *image,
                                               ZelImageColorDepth imageColorDepth, ZelImage *depthImage);
ZEL_EXPORT void ZelSceneRenderer_destroy(void *renderer);
ZEL_EXPORT const char ZelSceneRenderer__moduleDetails[];

namespace zel::graphics {
// How many vertex arrays all scene renderers hold now (for tests).
size_t sceneRendererVertexArrayCount();
}  // namespace zel::graphics
