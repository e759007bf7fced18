/*
 * Draws a scene-object tree with OpenGL, either into the current framebuffer or into a pooled
 * texture. Setting a root retains the whole tree and builds a parallel mirror that holds one
 * vertex array per submesh plus any rasterised text quad; it also gathers the scene's lights.
 * Drawing walks the tree and the mirror in step, composing each object's matrix with its parent's
 * and feeding projection, camera, light and blend state to each shader. The projection is rebuilt
 * lazily after the root or camera name changes, and at once when the viewport size is set. Public
 * entries make the context current first and then take the renderer's scene mutex, while
 * vertex-array work is further serialised by one global mutex.
 */
#include "graphics/ZelSceneRenderer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

#include "graphics/ZelImageText.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"

const char ZelSceneRenderer__moduleDetails[] =
    "{\"title\":\"ZelSceneRenderer\",\"dependencies\":[\"ZelBoolean\",\"ZelImage\",\"ZelImageColorDepth\","
    "\"ZelImageText\",\"ZelSceneObject\",\"ZelText\",\"ZelList_ZelSceneObject\",\"ZelGLContext\"]}";

namespace {

// The parent matrix given to the root, so the root's modelview is just its own transform.
const float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Serialises every creation, use and deletion of the renderers' vertex arrays.
// Made when the program loads, like the lock it stands for.
std::mutex vertexArraySemaphore;
// Counts mirror entries across all renderers: it goes up with each array generated and down with
// each entry deleted, even when the GL name could not be freed. sceneRendererVertexArrayCount
// reads it.
std::atomic<size_t> vertexArrayCount{0};

// Groups, cameras, lights, empty nodes and unconverted texts fail this test, so they only pass
// their matrix on to their children.
bool hasDrawableMesh(const ZelSceneObject &object)
{
    return object.mesh && object.mesh->submeshCount > 0 && object.shader;
}

// The "normal" blend state: straight alpha over the destination for colour,
// alpha accumulating, depth testing on.
void setNormalBlendState()
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE for both factors, so a source alpha of 0.5 drawn over 0.5 gives 1.0, while
    // colour still blends by source alpha.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
}

// Retains every object of a tree parent first; releases children first, so
// that no child list is freed while its children are still to be released.
void retainTree(const ZelSceneObject &object, bool retain)
{
    // Parent first on retain, so the child list is retained before its children are read from it.
    if (retain)
        ZelSceneObject_retain(object);
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    // List indices run from 1 to count inclusive.
    for (uint64_t i = 1; i <= count; ++i)
        retainTree(ZelListGetValue_ZelSceneObject(object.childObjects, i), retain);
    if (!retain)
        ZelSceneObject_release(object);
}

// The object as the renderer draws it: a text converted at upload is the
// image quad kept in its mirror.
ZelSceneObject drawnObject(const ZelSceneObject &object, const ZelSceneRendererInternal_object &internal)
{
    // Without a text shader the object is drawn as it stands.
    if (!internal.textShader)
        return object;
    ZelSceneObject drawn = object;
    drawn.type = ZelSceneObject_TypeMesh;
    drawn.mesh = internal.textMesh;
    drawn.shader = internal.textShader;
    // Makes drawObject size the quad by the text image's pixels through a billboard matrix; the
    // transform and children are kept from the source.
    drawn.isRealSize = true;
    return drawn;
}

// Binds each submesh's buffers into a vertex array of the renderer's context.
// The tree is only read: what the renderer makes goes into `internal`.
void uploadObject(ZelSceneRenderer renderer, const ZelSceneObject &source, ZelSceneRendererInternal_object &internal)
{
    // A text becomes an image quad drawn pixel for pixel.
    if (source.type == ZelSceneObject_TypeText && ZelText_length(source.text) > 0) {
        internal.textMesh = ZelMesh_makeQuadWithoutNormals();
        internal.textShader = ZelShader_makeUnlitImageShader(
            ZelImage_makeText(source.text, source.font, renderer->backingScaleFactor), 1);
        // The mirror owns these until deleteObject releases them.
        ZelMesh_retain(internal.textMesh);
        ZelShader_retain(internal.textShader);
    }
    // Taken after the text conversion, so the text quad also gets vertex arrays below.
    const ZelSceneObject object = drawnObject(source, internal);
    if (hasDrawableMesh(object)) {
        int position = -1, normal = -1, tangent = -1, bitangent = -1, textureCoordinate = -1;
        // Locations are looked up once, for the first submesh's assembly method, and reused for
        // every submesh.
        ZelShader_getAttributeLocations(object.shader, object.mesh->submeshes[0].elementAssemblyMethod,
                                        renderer->glContext, &position, &normal, &tangent, &bitangent,
                                        &textureCoordinate);
        // Held across the whole loop so no other renderer creates, binds or deletes arrays while
        // these are being recorded.
        std::lock_guard<std::mutex> lock(vertexArraySemaphore);
        for (unsigned int i = 0; i < object.mesh->submeshCount; ++i) {
            const ZelSubmesh &submesh = object.mesh->submeshes[i];
            ZelSceneRendererInternal_meshItem item{0};
            glGenVertexArrays(1, &item.vertexArray);
            ++vertexArrayCount;
            glBindVertexArray(item.vertexArray);
            glBindBuffer(GL_ARRAY_BUFFER, submesh.combinedBuffer);
            struct Attribute {
                int location;
                unsigned long offset;
            } others[] = {{normal, submesh.normalOffset},
                          {tangent, submesh.tangentOffset},
                          {bitangent, submesh.bitangentOffset},
                          {textureCoordinate, submesh.textureCoordinateOffset}};
            // Position always takes the first 16-byte slot, and each optional attribute with a
            // non-zero offset adds one. For example, position, normal and texture coordinate give
            // 3 slots and a stride of 48 bytes.
            GLsizei slots = 1;
            for (const Attribute &a : others)
                if (a.offset)
                    ++slots;
            const GLsizei stride = 16 * slots;
            if (position >= 0) {
                glEnableVertexAttribArray(static_cast<GLuint>(position));
                // Four floats read from offset 0 of each interleaved vertex.
                glVertexAttribPointer(static_cast<GLuint>(position), 4, GL_FLOAT, GL_FALSE, stride, nullptr);
            }
            for (const Attribute &a : others) {
                // Absent attributes, or ones the shader does not use, are skipped.
                if (!a.offset || a.location < 0)
                    continue;
                glEnableVertexAttribArray(static_cast<GLuint>(a.location));
                glVertexAttribPointer(static_cast<GLuint>(a.location), 4, GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<const void *>(a.offset));
            }
            // This binding is stored in the vertex array only while it is bound, so it must come
            // before the unbind below.
            if (submesh.elementCount)
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, submesh.elementBuffer);
            glBindVertexArray(0);
            internal.meshItems.push_back(item);
        }
        // The array-buffer binding is not vertex-array state, so it is reset by hand once every
        // submesh is done.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // The mirror's child list is sized to the tree's, and child i of the list maps to mirror entry
    // i - 1.
    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    internal.childObjects.resize(count);
    for (uint64_t i = 1; i <= count; ++i)
        uploadObject(renderer, ZelListGetValue_ZelSceneObject(object.childObjects, i), internal.childObjects[i - 1]);
}

// Deletes the mirror's vertex arrays, when the renderer's context is current:
// otherwise the names would be another context's (or none), and the arrays
// go with their own context.
void deleteObject(ZelSceneRendererInternal_object &internal, bool contextCurrent)
{
    // Children first, so the whole subtree is freed before this entry is cleared.
    for (ZelSceneRendererInternal_object &child : internal.childObjects)
        deleteObject(child, contextCurrent);
    {
        std::lock_guard<std::mutex> lock(vertexArraySemaphore);
        for (ZelSceneRendererInternal_meshItem &item : internal.meshItems) {
            // Without the renderer's context current, the GL name is left alone but the count
            // still drops.
            if (contextCurrent)
                glDeleteVertexArrays(1, &item.vertexArray);
            --vertexArrayCount;
        }
    }
    internal.meshItems.clear();
    internal.childObjects.clear();
    ZelMesh_release(internal.textMesh);
    ZelShader_release(internal.textShader);
    // Null text fields make drawnObject fall back to the source object.
    internal.textMesh = nullptr;
    internal.textShader = nullptr;
}

// Called with `scene` held, after trying to make the context current.
void releaseRoot(ZelSceneRenderer renderer, bool contextCurrent)
{
    if (!renderer->hasRootSceneObject)
        return;
    // The mirror goes before the tree is released, while its text mesh and shader are still held
    // here.
    deleteObject(renderer->rootSceneObjectInternal, contextCurrent);
    retainTree(renderer->rootSceneObject, false);
    ZelList_ZelSceneObject_release(renderer->pointLights);
    ZelList_ZelSceneObject_release(renderer->spotLights);
    // Null until setRootSceneObject assigns the lists found in the new root; destroy only releases
    // them.
    renderer->pointLights = renderer->spotLights = nullptr;
}

// Called with `scene` held.
void regenerateProjection(ZelSceneRenderer renderer)
{
    ZelSceneObject camera;
    if (renderer->hasRootSceneObject) {
        bool found = false;
        // Falls back to the camera found under an empty name when the named one is absent.
        camera = ZelSceneObject_findCamera(renderer->rootSceneObject, renderer->cameraName, &found);
        if (!found)
            camera = ZelSceneObject_findCamera(renderer->rootSceneObject, "", &found);
    } else {
        camera = ZelSceneObject_makeDefaultCamera();
    }

    // Width over height, or 1 for a zero height; 1920x1080 gives about 1.78.
    const float a = renderer->viewportHeight
                        ? static_cast<float>(renderer->viewportWidth) / static_cast<float>(renderer->viewportHeight)
                        : 1.f;
    const float n = camera.cameraDistanceMin, f = camera.cameraDistanceMax;
    float p[16] = {0};
    switch (camera.type) {
    // The field of view is horizontal: p[0] = 1/t and p[5] = a/t. At 90 degrees t = 1, so with a =
    // 2 the result is p[0] = 1 and p[5] = 2. p[11] = -1 puts -z into w.
    case ZelSceneObject_TypeCameraPerspective: {
        float t = std::tan(camera.cameraFieldOfView * static_cast<float>(M_PI) / 180.f * 0.5f);
        p[0] = 1 / t;
        p[5] = a / t;
        p[10] = (n + f) / (n - f);
        p[11] = -1;
        p[14] = 2 * f * n / (n - f);
        break;
    }
    // Each eye's frustum is skewed by s through p[8] and moved sideways by half the intraocular
    // distance through p[12]. With near 0.1, intraocular 0.06 and confocal 3, s = 0.1 x 0.03 / 3 =
    // 0.001. The right eye negates both values.
    case ZelSceneObject_TypeCameraStereo: {
        float t = std::tan(camera.cameraFieldOfView * static_cast<float>(M_PI) / 180.f * 0.5f);
        float halfIntraocular = camera.cameraIntraocularDistance * 0.5f;
        float s = n * halfIntraocular / camera.cameraConfocalDistance;
        if (!renderer->useLeftCamera) {
            s = -s;
            halfIntraocular = -halfIntraocular;
        }
        p[0] = 1 / t;
        p[5] = a / t;
        p[8] = 2 * s / (a * n * t);
        p[10] = (n + f) / (n - f);
        p[11] = -1;
        p[12] = halfIntraocular;
        p[14] = 2 * f * n / (n - f);
        break;
    }
    // cameraWidth is the full visible width: width 10 with a = 2 gives p[0] = 0.2 and p[5] = 0.4.
    case ZelSceneObject_TypeCameraOrthographic:
        p[0] = 1 / (camera.cameraWidth * 0.5f);
        p[5] = a / (camera.cameraWidth * 0.5f);
        p[10] = -2 / (f - n);
        p[14] = -(n + f) / (f - n);
        p[15] = 1;
        break;
    // An unknown type leaves the previous projection matrix and camera in place.
    default:
        ZEL_LOG("Unknown type %d", static_cast<int>(camera.type));
        return;
    }

    float cameraMatrix[16], inverse[16];
    ZelTransform_getMatrix(camera.transform, cameraMatrix);
    ZelTransform_invertMatrix4x4(cameraMatrix, inverse);
    // The inverse camera matrix is folded into the projection, so each object's modelview can stay
    // in world space.
    ZelTransform_multiplyMatrices4x4(inverse, p, renderer->projectionMatrix);

    // The new camera is retained before the old one is released, so finding the same camera again
    // keeps it alive.
    ZelSceneObject_retain(camera);
    ZelSceneObject_release(renderer->camera);
    renderer->camera = camera;
}

// The uniforms of one array of lights ("pointLights[i].color" ...) and its
// count, when the program has the count; spotlights add direction and cone.
void setLightArrayUniforms(GLuint program, const char *countName, const char *arrayName,
                           ZelList_ZelSceneObject lights, bool spot)
{
    // A program without the count uniform gets no light uniforms from this array at all.
    const GLint location = glGetUniformLocation(program, countName);
    if (location < 0)
        return;
    // Fits indices up to four digits: "spotLights[9999].sharpness" is 26 characters plus the
    // terminator.
    char name[27];
    const uint64_t count = ZelListGetCount_ZelSceneObject(lights);
    glUniform1i(location, static_cast<GLint>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // The list index starts at 1, while the uniform index starts at 0.
        ZelSceneObject light = ZelListGetValue_ZelSceneObject(lights, i + 1);
        // A member the program lacks yields location -1, which OpenGL ignores in the glUniform
        // calls.
        auto uniform = [&](const char *member) {
            std::snprintf(name, sizeof name, "%s[%d].%s", arrayName, static_cast<int>(i), member);
            return glGetUniformLocation(program, name);
        };
        const ZelColor &c = light.lightColor;
        glUniform4f(uniform("color"), c.r, c.g, c.b, c.a);
        glUniform1f(uniform("brightness"), light.lightBrightness);
        const ZelPoint3d &p = light.transform.translation;
        glUniform3f(uniform("position"), p.x, p.y, p.z);
        if (spot) {
            ZelPoint3d d = ZelTransform_getDirection(light.transform);
            glUniform3f(uniform("direction"), d.x, d.y, d.z);
        }
        glUniform1f(uniform("range"), light.lightRange);
        glUniform1f(uniform("sharpness"), light.lightSharpness);
        if (spot)
            glUniform1f(uniform("cone"), light.lightCone);
    }
}

void setLightUniforms(ZelSceneRenderer renderer, GLuint program)
{
    setLightArrayUniforms(program, "pointLightCount", "pointLights", renderer->pointLights, false);
    setLightArrayUniforms(program, "spotLightCount", "spotLights", renderer->spotLights, true);
}

// Sets the blend state of `mode`; false for the normal mode (nothing changed).
bool applyBlendMode(ZelBlendMode mode)
{
    // Normal mode changes no state, so the caller need not restore anything.
    if (mode == ZelBlendMode_Normal)
        return false;
    // Every mode other than normal draws without depth testing.
    glDisable(GL_DEPTH_TEST);
    switch (mode) {
    case ZelBlendMode_Multiply:
        // Each colour becomes source times destination.
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        break;
    case ZelBlendMode_DarkerComponent:
        glBlendFunc(GL_ONE, GL_ONE);
        // Colour keeps the smaller of source and destination per component, while alpha still
        // adds.
        glBlendEquationSeparate(GL_MIN, GL_FUNC_ADD);
        break;
    case ZelBlendMode_LighterComponent:
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquationSeparate(GL_MAX, GL_FUNC_ADD);
        break;
    case ZelBlendMode_LinearDodge:
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        break;
    case ZelBlendMode_Subtract:
        // Colour becomes destination minus source; alpha becomes source alpha times destination
        // alpha.
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_DST_ALPHA, GL_ZERO);
        glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        break;
    default:
        // Every other mode keeps normal blending; only depth testing is off.
        break;
    }
    return true;
}

void drawObject(ZelSceneRenderer renderer, const ZelSceneObject &source,
                const ZelSceneRendererInternal_object &internal, const float *parentModelview)
{
    // A converted text is drawn as its image quad.
    const ZelSceneObject object = drawnObject(source, internal);
    float modelview[16];
    float local[16];
    ZelTransform_getMatrix(object.transform, local);
    // Local times parent gives this object's modelview, which is also the parent matrix for its
    // children.
    ZelTransform_multiplyMatrices4x4(local, parentModelview, modelview);

    // A mirror without exactly one vertex array per submesh is not drawn. That happens when the
    // tree was set while the context was not current, or when the mesh changed after upload.
    if (hasDrawableMesh(object) && internal.meshItems.size() == object.mesh->submeshCount) {
        // A texture image is looked up only for real-size objects, and its presence selects the
        // billboard matrix below.
        ZelImage image = object.isRealSize ? ZelShader_getUniform_ZelImage(object.shader, "texture") : nullptr;
        const ZelMesh_ElementAssemblyMethod method = object.mesh->submeshes[0].elementAssemblyMethod;
        GLuint program = ZelShader_activate(object.shader, method, renderer->glContext);
        // A shader that yields no program skips this object's draw, but its children are still
        // visited.
        if (program) {
            GLint location = glGetUniformLocation(program, "projectionMatrix");
            if (location >= 0)
                glUniformMatrix4fv(location, 1, GL_FALSE, renderer->projectionMatrix);
            location = glGetUniformLocation(program, "modelviewMatrix");
            if (location >= 0) {
                if (image) {
                    float billboard[16];
                    // The billboard is placed at the modelview's x and y translation and sized by
                    // the image's pixels relative to the viewport.
                    ZelTransform_getBillboardMatrix(static_cast<ZelInteger>(image->pixelsWide),
                                                    static_cast<ZelInteger>(image->pixelsHigh), modelview[12],
                                                    modelview[13], renderer->viewportWidth,
                                                    renderer->viewportHeight, billboard);
                    glUniformMatrix4fv(location, 1, GL_FALSE, billboard);
                } else {
                    glUniformMatrix4fv(location, 1, GL_FALSE, modelview);
                }
            }
            if ((location = glGetUniformLocation(program, "cameraPosition")) >= 0) {
                const ZelPoint3d &c = renderer->camera.transform.translation;
                glUniform3f(location, c.x, c.y, c.z);
            }
            if ((location = glGetUniformLocation(program, "aspectRatio")) >= 0)
                glUniform1f(location, renderer->viewportHeight ? static_cast<float>(renderer->viewportWidth) /
                                                                     static_cast<float>(renderer->viewportHeight)
                                                               : 1.f);
            if ((location = glGetUniformLocation(program, "ambientColor")) >= 0) {
                const ZelColor &c = renderer->ambientColor;
                glUniform4f(location, c.r, c.g, c.b, c.a);
            }
            if ((location = glGetUniformLocation(program, "ambientBrightness")) >= 0)
                glUniform1f(location, renderer->ambientBrightness);
            setLightUniforms(renderer, program);

            // Transparent shaders draw without depth writes and without face culling, so surfaces
            // behind them still render.
            const bool transparent = object.shader->isTransparent;
            if (transparent)
                glDepthMask(GL_FALSE);
            const bool blended = applyBlendMode(object.blendMode);
            {
                std::lock_guard<std::mutex> lock(vertexArraySemaphore);
                // Set per submesh to half of its primitive size.
                GLint halfSize = glGetUniformLocation(program, "primitiveHalfSize");
                for (unsigned int i = 0; i < object.mesh->submeshCount; ++i) {
                    const ZelSubmesh &submesh = object.mesh->submeshes[i];
                    glBindVertexArray(internal.meshItems[i].vertexArray);
                    GLenum mode = ZelSubmesh_getGlMode(submesh);
                    if (halfSize >= 0)
                        glUniform1f(halfSize, static_cast<float>(submesh.primitiveSize * 0.5));
                    // A culling mode of 0 means both faces are drawn.
                    if (submesh.faceCullingMode == 0 || transparent) {
                        glDisable(GL_CULL_FACE);
                    } else {
                        glEnable(GL_CULL_FACE);
                        glCullFace(submesh.faceCullingMode);
                    }
                    if (submesh.elementCount)
                        glDrawElements(mode, static_cast<GLsizei>(submesh.elementCount), GL_UNSIGNED_INT, nullptr);
                    else
                        glDrawArrays(mode, 0, static_cast<GLsizei>(submesh.vertexCount));
                    glBindVertexArray(0);
                }
            }
            // Restores the normal state only when applyBlendMode changed it.
            if (blended)
                setNormalBlendState();
            if (transparent)
                glDepthMask(GL_TRUE);
            ZelShader_deactivate(object.shader, method, renderer->glContext);
        }
    }

    uint64_t count = ZelListGetCount_ZelSceneObject(object.childObjects);
    // Bounded by the mirror too, so a tree never uploaded draws none of its descendants.
    for (uint64_t i = 1; i <= count && i <= internal.childObjects.size(); ++i)
        drawObject(renderer, ZelListGetValue_ZelSceneObject(object.childObjects, i), internal.childObjects[i - 1],
                   modelview);
}

}  // namespace

namespace zel::graphics {
// Reports how many vertex-array entries all renderers currently hold.
size_t sceneRendererVertexArrayCount() { return vertexArrayCount.load(); }
}  // namespace zel::graphics

ZelSceneRenderer ZelSceneRenderer_make(ZelGlContext glContext, float backingScaleFactor)
{
    auto *renderer = new (std::nothrow) _ZelSceneRenderer;
    if (!renderer) {
        ZEL_LOG("Error: could not allocate a scene renderer.");
        return nullptr;
    }
    // Registers destroy as the function that frees the renderer when the heap system disposes of
    // it.
    ZelRegisterF(renderer, ZelSceneRenderer_destroy, __FILE__, __LINE__, __func__, "sceneRenderer");
    renderer->glContext = glContext;
    renderer->backingScaleFactor = backingScaleFactor;
    // The camera and both empty lists are retained at once, so setRootSceneObject and destroy can
    // release them the same way they release later values.
    renderer->camera = ZelSceneObject_makeDefaultCamera();
    ZelSceneObject_retain(renderer->camera);
    renderer->pointLights = ZelListCreate_ZelSceneObject();
    ZelList_ZelSceneObject_retain(renderer->pointLights);
    renderer->spotLights = ZelListCreate_ZelSceneObject();
    ZelList_ZelSceneObject_retain(renderer->spotLights);
    // Makes the context current for this scope; the blend state is set only when that succeeds.
    zel::gl::Current current(glContext);
    if (current.ok())
        setNormalBlendState();
    return renderer;
}

void ZelSceneRenderer_regenerateProjectionMatrix(ZelSceneRenderer renderer, unsigned int width, unsigned int height)
{
    if (!renderer)
        return;
    std::lock_guard<std::mutex> lock(renderer->scene);
    renderer->viewportWidth = width;
    renderer->viewportHeight = height;
    // Rebuilt at once and the lazy flag cleared, so the next draw uses the new aspect ratio
    // without rebuilding again.
    regenerateProjection(renderer);
    renderer->needsProjectionRegeneration = false;
}

void ZelSceneRenderer_setRootSceneObject(ZelSceneRenderer renderer, ZelSceneObject rootSceneObject)
{
    if (!renderer)
        return;
    // The context is taken before the scene lock, the same order every public entry uses.
    zel::gl::Current current(renderer->glContext);
    std::lock_guard<std::mutex> lock(renderer->scene);
    // The new tree is retained before the old one is released, so setting the same root again
    // keeps it alive.
    retainTree(rootSceneObject, true);
    if (renderer->hasRootSceneObject) {
        releaseRoot(renderer, current.ok());
    } else {
        // The lists made at creation stand for "no lights yet".
        ZelList_ZelSceneObject_release(renderer->pointLights);
        ZelList_ZelSceneObject_release(renderer->spotLights);
    }
    renderer->rootSceneObject = rootSceneObject;
    // Without a current context the mirror stays empty, and drawObject skips every mesh.
    if (current.ok())
        uploadObject(renderer, renderer->rootSceneObject, renderer->rootSceneObjectInternal);
    ZelSceneObject_findLights(renderer->rootSceneObject, &renderer->ambientColor, &renderer->ambientBrightness,
                              &renderer->pointLights, &renderer->spotLights);
    // The lists written by findLights are retained here and released by releaseRoot or destroy.
    ZelList_ZelSceneObject_retain(renderer->pointLights);
    ZelList_ZelSceneObject_retain(renderer->spotLights);
    renderer->hasRootSceneObject = true;
    // The camera may have changed with the tree, so the next draw rebuilds the projection.
    renderer->needsProjectionRegeneration = true;
}

void ZelSceneRenderer_setCameraName(ZelSceneRenderer renderer, ZelText cameraName, uint64_t useLeftCamera)
{
    if (!renderer)
        return;
    std::lock_guard<std::mutex> lock(renderer->scene);
    // Retained before the old name is released, so passing the current name is harmless.
    ZelText_retain(cameraName);
    ZelText_release(renderer->cameraName);
    renderer->cameraName = cameraName;
    // Non-zero selects the left eye of a stereo camera; the right eye negates its shift.
    renderer->useLeftCamera = useLeftCamera;
    renderer->needsProjectionRegeneration = true;
}

namespace {

// A draw with `scene` held; `contextCurrent` says whether the renderer's
// context could be made current.
void drawLocked(ZelSceneRenderer renderer, bool contextCurrent)
{
    if (!renderer->hasRootSceneObject)
        return;
    // Runs even when the context is not current, so the camera and projection stay up to date.
    if (renderer->needsProjectionRegeneration) {
        regenerateProjection(renderer);
        renderer->needsProjectionRegeneration = false;
    }
    if (!contextCurrent)
        return;
    // Another user of the context may have changed the blend state since.
    setNormalBlendState();
    drawObject(renderer, renderer->rootSceneObject, renderer->rootSceneObjectInternal, kIdentityMatrix);
    // Pushes the queued commands to the GL without waiting for them to finish.
    glFlush();
}

}  // namespace

void ZelSceneRenderer_draw(ZelSceneRenderer renderer)
{
    if (!renderer)
        return;
    zel::gl::Current current(renderer->glContext);
    std::lock_guard<std::mutex> lock(renderer->scene);
    drawLocked(renderer, current.ok());
}

void ZelSceneRenderer_renderToImage(ZelSceneRenderer renderer, ZelImage *image, ZelImageColorDepth imageColorDepth,
                                    ZelImage *depthImage)
{
    // Outputs are cleared first, so every early return leaves them null.
    if (image)
        *image = nullptr;
    if (depthImage)
        *depthImage = nullptr;
    if (!renderer || !image)
        return;
    // The context first, then `scene` (the renderer's lock order), held for
    // the whole render: the size read here is the size drawn at, whatever
    // another thread sets meanwhile.
    ZelGlContext context = renderer->glContext;
    zel::gl::Current current(context);
    if (!current.ok())
        return;
    std::lock_guard<std::mutex> lock(renderer->scene);
    // Read under the scene lock, so this size matches the size drawn at.
    const unsigned int width = renderer->viewportWidth, height = renderer->viewportHeight;
    // Pool textures are at most 65535 pixels on a side.
    if (!width || !height || width > 65535 || height > 65535) {
        if (width > 65535 || height > 65535)
            ZEL_LOG("Error: %ux%u exceeds the largest texture size.", width, height);
        return;
    }
    // Both values fit an unsigned short after the check above.
    const auto w = static_cast<unsigned short>(width), h = static_cast<unsigned short>(height);
    const GLuint internalFormat = ZelImageColorDepth_getGlInternalFormat(GL_RGBA, imageColorDepth);
    GLuint color = ZelGlTexturePool_use(context, internalFormat, w, h, GL_RGBA);
    if (!color)
        return;
    GLuint depth = 0;
    if (depthImage) {
        depth = ZelGlTexturePool_use(context, GL_DEPTH_COMPONENT, w, h, GL_DEPTH_COMPONENT);
        // Without a depth texture nothing is rendered, and the colour texture is handed back to
        // the pool before returning.
        if (!depth) {
            ZelGlTexture_retain(color, nullptr, nullptr);
            ZelGlTexture_release(internalFormat, w, h, color, GL_TEXTURE_2D);
            return;
        }
    }

    // A temporary framebuffer that renders into the pooled textures; it is deleted once the draw
    // is done.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    if (depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    // Cleared to transparent black, with the depth buffer reset.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    drawLocked(renderer, true);

    // Attachments are removed before the framebuffer is deleted, leaving the textures free for the
    // images.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);

    *image = ZelImage_make(color, internalFormat, width, height);
    if (depth)
        *depthImage = ZelImage_make(depth, GL_DEPTH_COMPONENT, width, height);
}

void ZelSceneRenderer_destroy(void *r)
{
    auto *renderer = static_cast<_ZelSceneRenderer *>(r);
    if (!renderer)
        return;
    {
        zel::gl::Current current(renderer->glContext);
        std::lock_guard<std::mutex> lock(renderer->scene);
        // The lists are released on both paths, matching how they were retained at creation or
        // after findLights.
        if (renderer->hasRootSceneObject) {
            releaseRoot(renderer, current.ok());
        } else {
            ZelList_ZelSceneObject_release(renderer->pointLights);
            ZelList_ZelSceneObject_release(renderer->spotLights);
        }
        ZelText_release(renderer->cameraName);
        ZelSceneObject_release(renderer->camera);
    }
    // Deleted only after the block above ends, so the lock guard has unlocked the renderer's own
    // mutex and the context guard is gone.
    delete renderer;
}
