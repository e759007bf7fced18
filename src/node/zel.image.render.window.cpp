// Render Image to Window: shows the image arriving at `image` in an OpenGL
// window of its own, fires `showedWindow` when the window is shown, moved or
// resized, and `requestedFrame` at every display refresh (which paces the
// composition's drawing). Without a display the node still paces
// `requestedFrame`, so the composition runs headless.
#include <atomic>
#include <new>

#include "engine/TriggerCallbacks.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "graphics/ZelMesh.h"
#include "graphics/ZelSceneObject.h"
#include "graphics/ZelSceneRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "node/NodeClasses.h"
#include "node/WindowNodes.h"
#include "platform/dispatch/Dispatch.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowOpenGl.h"

// The instance bundles a display refresh, a window, a scene renderer built by the window's init
// callback, one quad scene object and a semaphore. Init makes the window and passes the instance
// to it as draw context, so the init, resize and draw callbacks get the instance back. An event
// applies window properties and then, on the window's context, updates the quad's texture and
// height while holding the semaphore. After that it asks for a redraw, and the draw callback takes
// the same semaphore to render. Fini detaches the callbacks first, then frees the GL objects on
// the window's context, and then releases the window, the semaphore and the refresh.
const char *zel_image_render_window__moduleDetails =
    "{\"title\":\"Render Image to Window\",\"keywords\":[\"draw\",\"graphics\",\"display\",\"view\",\"screen\","
    "\"full screen\",\"fullscreen\"],\"version\":\"3.2.0\",\"dependencies\":[\"ZelDisplayRefresh\",\"ZelGlContext\","
    "\"ZelSceneRenderer\",\"ZelWindow\"],\"node\":{\"isInterface\":true,\"exampleCompositions\":["
    "\"DisplayImage.zel\"]}}";

namespace dispatch = zel::dispatch;

// The scene is one quad, the root scene object, textured with the image and
// drawn by a scene renderer on the window's draw thread.
struct ZelRenderImageToWindowInstance {
    // Retained at init and released last in fini; it is made even when no window can be created.
    ZelDisplayRefresh displayRefresh = nullptr;
    // Null when ZelWindowOpenGl_make fails; later window calls still receive it as it is.
    ZelWindowOpenGl window = nullptr;
    // Null until that callback runs and again after fini; the event checks it before touching the
    // scene.
    ZelSceneRenderer sceneRenderer = nullptr;  // made by the window's init callback
    // Set by a Size or AspectRatio property and cleared by AspectRatioReset. While it is set, new
    // images stop changing the window's aspect ratio.
    bool aspectRatioOverridden = false;
    // Guards the scene between the draw callback and events (count 1).
    dispatch::Semaphore *drawSemaphore = nullptr;
    ZelSceneObject rootSceneObject{};  // retained; its shader holds the image shown
};

namespace {

using Instance = ZelRenderImageToWindowInstance;

// Deallocator given to ZelRegisterF at init; fini releases the members but never deletes the
// struct.
void freeInstance(void *pointer) { delete static_cast<Instance *>(pointer); }

// Waits on the semaphore with no time limit when constructed and signals it when destroyed. Every
// exit from a scope, including an early return inside a lambda, therefore releases it. Copying is
// deleted so each wait is matched by exactly one signal.
class DrawSemaphoreHeld {
public:
    explicit DrawSemaphoreHeld(dispatch::Semaphore *semaphore) : semaphore_(semaphore)
    {
        dispatch::semaphoreWait(semaphore_, dispatch::TIME_FOREVER);
    }
    ~DrawSemaphoreHeld() { dispatch::semaphoreSignal(semaphore_); }
    DrawSemaphoreHeld(const DrawSemaphoreHeld &) = delete;
    DrawSemaphoreHeld &operator=(const DrawSemaphoreHeld &) = delete;

private:
    dispatch::Semaphore *semaphore_;
};

// Runs with the window's GL context and builds the renderer and quad that events and draws later
// use. Both are retained because they outlive this call.
void zel_image_render_window_init(ZelGlContext context, void *drawContext, float backingScaleFactor)
{
    auto *instance = static_cast<Instance *>(drawContext);
    instance->sceneRenderer = ZelSceneRenderer_make(context, backingScaleFactor);
    ZelRetain(instance->sceneRenderer);
    // A unit quad stretched over the full width (-1 to 1); its height follows
    // each image's proportions.
    ZelSceneObject root =
        ZelSceneObject_make(ZelMesh_makeQuadWithoutNormals(), ZelShader_makeUnlitImageShader(nullptr, 1),
                            ZelListCreate_ZelSceneObject(), ZelTransform_makeIdentity());
    // The quad now spans x from -1 to 1; each event sets its y scale, so a 1920x1080 image gives 2
    // * 1080 / 1920 = 1.125.
    root.transform.scale.x = 2;
    // This retain is balanced by ZelSceneObject_release in fini.
    ZelSceneObject_retain(root);
    instance->rootSceneObject = root;
    ZelSceneRenderer_setRootSceneObject(instance->sceneRenderer, instance->rootSceneObject);
}

// Only the projection follows the new pixel size; the quad's scale is set by events from the
// image.
void zel_image_render_window_resize(ZelGlContext, void *drawContext, unsigned width, unsigned height)
{
    auto *instance = static_cast<Instance *>(drawContext);
    ZelSceneRenderer_regenerateProjectionMatrix(instance->sceneRenderer, width, height);
}

// Clearing happens before the wait, so only reading and rendering the scene are serialised with
// events and fini.
void zel_image_render_window_draw(ZelGlContext, void *drawContext)
{
    auto *instance = static_cast<Instance *>(drawContext);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawSemaphoreHeld held(instance->drawSemaphore);
    // Before the first image the window shows transparent black.
    if (instance->rootSceneObject.shader && ZelShader_getUniform_ZelImage(instance->rootSceneObject.shader, "texture"))
        ZelSceneRenderer_draw(instance->sceneRenderer);
}

// Gives null for a null slot or a failed init, and every entry point below returns early on that.
Instance *instanceOf(Instance **slot) { return slot ? *slot : nullptr; }

}  // namespace

// The nothrow allocation returns null on failure instead of throwing, and each entry point checks
// for that null through instanceOf.
ZelRenderImageToWindowInstance *zel_image_render_window__nodeInstanceInit(void)
{
    auto *instance = new (std::nothrow) Instance;
    if (!instance)
        return nullptr;
    // Registered right after allocation, before any member is made, so freeInstance is the
    // struct's only deallocator.
    ZelRegisterF(instance, freeInstance, __FILE__, __LINE__, __func__, "context");
    instance->displayRefresh = ZelDisplayRefresh_make(instance);
    ZelRetain(instance->displayRefresh);
    // A count of 1 lets only one of the draw callback, the event lambda and the fini lambda touch
    // the scene at a time.
    instance->drawSemaphore = dispatch::semaphoreCreate(1);
    instance->window = ZelWindowOpenGl_make(false, zel_image_render_window_init, zel_image_render_window_resize,
                                            zel_image_render_window_draw, instance);
    if (instance->window) {
        ZelRetain(instance->window);
    } else {
        // The static is shared by all instances: exchange lets only the first instance without a
        // display log the message, even when several start at once.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            ZEL_LOG("No display is available: images are not shown; requestedFrame still fires at 60 Hz.");
    }
    instance->aspectRatioOverridden = false;
    return instance;
}

// Hands showedWindow to the window and requestedFrame to the display refresh, whose second
// callback is passed as null.
void zel_image_render_window__nodeInstanceTriggerStart(ZelRenderImageToWindowInstance **slot,
                                                       void (*showedWindow)(ZelWindowReference),
                                                       void (*requestedFrame)(ZelReal))
{
    Instance *instance = instanceOf(slot);
    if (!instance)
        return;
    ZelWindowOpenGl_enableTriggers(instance->window, showedWindow);
    ZelDisplayRefresh_enableTriggers(instance->displayRefresh, requestedFrame, nullptr);
}

void zel_image_render_window__nodeInstanceEvent(ZelRenderImageToWindowInstance **slot, ZelImage image,
                                                ZelList_ZelWindowProperty setWindowProperties,
                                                bool setWindowPropertiesEvent)
{
    Instance *instance = instanceOf(slot);
    if (!instance)
        return;
    // The list is applied only when its own port fired, so a list left on the port is not
    // reapplied on image-only events.
    if (setWindowPropertiesEvent && setWindowProperties) {
        uint64_t count = ZelListGetCount_ZelWindowProperty(setWindowProperties);
        // List indices are 1-based, so the loop runs from 1 to count inclusive. Later entries win:
        // [AspectRatio, AspectRatioReset] leaves the flag cleared.
        for (uint64_t i = 1; i <= count; ++i) {
            int32_t type = ZelListGetValue_ZelWindowProperty(setWindowProperties, i).type;
            if (type == ZelWindowPropertyType_Size || type == ZelWindowPropertyType_AspectRatio)
                instance->aspectRatioOverridden = true;
            else if (type == ZelWindowPropertyType_AspectRatioReset)
                instance->aspectRatioOverridden = false;
        }
        // The whole list is forwarded after the scan; the flag only governs later automatic
        // aspect-ratio changes.
        ZelWindowOpenGl_setProperties(instance->window, setWindowProperties);
    }
    // The scene changes on the window's context and under the semaphore, so the draw callback
    // never renders a half-updated quad.
    ZelWindowOpenGl_executeWithWindowContext(instance->window, [&](ZelGlContext) {
        DrawSemaphoreHeld held(instance->drawSemaphore);
        if (!instance->sceneRenderer)
            return;  // the window's init callback could not run
        // A missing or zero-sized image keeps the previous texture and scale, and the width check
        // keeps the division below from dividing by zero.
        if (image && image->pixelsWide && image->pixelsHigh) {
            ZelShader_setUniform_ZelImage(instance->rootSceneObject.shader, "texture", image);
            // The quad keeps the image's proportions.
            instance->rootSceneObject.transform.scale.y =
                2.f * static_cast<float>(image->pixelsHigh) / static_cast<float>(image->pixelsWide);
            // For example, a 640x480 image asks the window for a 640:480 aspect ratio; this is
            // skipped once the composition has set a size or aspect ratio itself.
            if (!instance->aspectRatioOverridden)
                ZelWindowOpenGl_setAspectRatio(instance->window, static_cast<unsigned>(image->pixelsWide),
                                               static_cast<unsigned>(image->pixelsHigh));
        }
        // Set again on every event, even without a new image, so the renderer gets the root as the
        // instance currently holds it.
        ZelSceneRenderer_setRootSceneObject(instance->sceneRenderer, instance->rootSceneObject);
    });
    // The redraw is requested only after the lambda has returned and signalled the semaphore that
    // the draw callback waits on.
    ZelWindowOpenGl_redraw(instance->window);
}

// Turns off the same two trigger sources that TriggerStart turned on; the window and the refresh
// stay alive until fini.
void zel_image_render_window__nodeInstanceTriggerStop(ZelRenderImageToWindowInstance **slot)
{
    Instance *instance = instanceOf(slot);
    if (!instance)
        return;
    ZelDisplayRefresh_disableTriggers(instance->displayRefresh);
    ZelWindowOpenGl_disableTriggers(instance->window);
}

void zel_image_render_window__nodeInstanceFini(ZelRenderImageToWindowInstance **slot)
{
    Instance *instance = instanceOf(slot);
    if (!instance)
        return;
    // The trigger port's window reference keeps the window alive until
    // cleanup; its callbacks must not reach this instance once it is freed.
    ZelWindowOpenGl_detachCallbacks(instance->window);
    // The renderer's vertex arrays and the scene belong to the window's
    // context: let go of them on the draw thread, while the context exists.
    ZelWindowOpenGl_executeWithWindowContext(instance->window, [&](ZelGlContext) {
        DrawSemaphoreHeld held(instance->drawSemaphore);
        ZelRelease(instance->sceneRenderer);
        instance->sceneRenderer = nullptr;
        ZelSceneObject_release(instance->rootSceneObject);
        instance->rootSceneObject = ZelSceneObject{};
    });
    // The window is released only after the context work above, which needs it, and the semaphore
    // is released after the last lambda that used it.
    ZelRelease(instance->window);
    instance->window = nullptr;
    dispatch::release(instance->drawSemaphore);
    instance->drawSemaphore = nullptr;
    ZelRelease(instance->displayRefresh);
    instance->displayRefresh = nullptr;
}

namespace zel::node {
namespace {
// Reinterprets the engine's untyped instance pointer as this node's slot for all the entry points
// below.
ZelRenderImageToWindowInstance **slot(void **instance)
{
    return reinterpret_cast<ZelRenderImageToWindowInstance **>(instance);
}
}  // namespace

const engine::NodeClass renderImageToWindow{
    .key = "zel.image.render.window",
    .title = "Render Image to Window",
    .version = "3.2.0",
    .inputs = {{"image", "ZelImage"}, {"setWindowProperties", "ZelList_ZelWindowProperty"}},
    .outputs = {{.name = "showedWindow", .type = "ZelWindowReference", .trigger = true},
                {.name = "requestedFrame", .type = "ZelReal", .trigger = true}},
    .stateful = true,
    .instanceInit = [] { return static_cast<void *>(zel_image_render_window__nodeInstanceInit()); },
    .event =
        [](const engine::NodeCall &call) {
            // call.inEvent(1) reports whether setWindowProperties fired in this call, which is the
            // flag the event uses to decide whether to apply the list.
            zel_image_render_window__nodeInstanceEvent(slot(call.instance), call.in<ZelImage>(0),
                                                       call.in<ZelList_ZelWindowProperty>(1), call.inEvent(1));
        },
    .instanceFini = [](void **instance) { zel_image_render_window__nodeInstanceFini(slot(instance)); },
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            // triggers[0] and triggers[1] follow the output order: showedWindow, then
            // requestedFrame.
            zel_image_render_window__nodeInstanceTriggerStart(
                slot(instance), engine::triggerCallback<ZelWindowReference>(triggers[0]),
                engine::triggerCallback<ZelReal>(triggers[1]));
        },
    .triggerStop = [](void **instance) { zel_image_render_window__nodeInstanceTriggerStop(slot(instance)); },
};

}  // namespace zel::node
