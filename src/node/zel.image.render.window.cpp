// Render Image to Window: shows the image arriving at `image` in an OpenGL
// window of its own, fires `showedWindow` when the window is shown, moved or
// resized, and `requestedFrame` at every display refresh (which paces the
// composition's drawing). Without a display the node still paces
// `requestedFrame`, so the composition runs headless.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine/TriggerCallbacks.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "node/NodeClasses.h"
#include "node/WindowNodes.h"
#include "window/TexturedQuad.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowOpenGl.h"

const char *zel_image_render_window__moduleDetails =
    "{\"title\":\"Render Image to Window\",\"keywords\":[\"draw\",\"graphics\",\"display\",\"view\",\"screen\","
    "\"full screen\",\"fullscreen\"],\"version\":\"3.2.0\",\"dependencies\":[\"ZelDisplayRefresh\",\"ZelGlContext\","
    "\"ZelSceneRenderer\",\"ZelWindow\"],\"node\":{\"isInterface\":true,\"exampleCompositions\":["
    "\"DisplayImage.zel\"]}}";

struct ZelRenderImageToWindowInstance {
    ZelDisplayRefresh displayRefresh = nullptr;
    ZelWindowOpenGl window = nullptr;
    bool aspectRatioOverridden = false;
    // Guards the scene between the draw callback and events.
    std::mutex drawMutex;
    // The scene: the image shown (retained) and the viewport it is drawn into.
    // Drawn by drawTexturedQuad, which stands in for the scene renderer's
    // root quad until the scene renderer draws window scenes.
    ZelImage image = nullptr;
    unsigned viewportWidth = 0, viewportHeight = 0;
};

namespace {

using Instance = ZelRenderImageToWindowInstance;

void freeInstance(void *pointer) { delete static_cast<Instance *>(pointer); }

void initCallback(ZelGlContext, void *, float) {}

void resizeCallback(ZelGlContext, void *drawContext, unsigned width, unsigned height)
{
    auto *instance = static_cast<Instance *>(drawContext);
    std::lock_guard lock(instance->drawMutex);
    instance->viewportWidth = width;
    instance->viewportHeight = height;
}

void drawScene(Instance *instance)
{
    ZelImage image = instance->image;
    if (!image)
        return;  // before the first image the window shows transparent black
    zel::window::drawTexturedQuad(image->glTextureName, static_cast<GLenum>(image->glTextureTarget),
                                  image->pixelsWide, image->pixelsHigh, static_cast<int>(instance->viewportWidth),
                                  static_cast<int>(instance->viewportHeight));
}

void drawCallback(ZelGlContext, void *drawContext)
{
    auto *instance = static_cast<Instance *>(drawContext);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::lock_guard lock(instance->drawMutex);
    drawScene(instance);
}

Instance *instanceOf(Instance **slot) { return slot ? *slot : nullptr; }

}  // namespace

ZelRenderImageToWindowInstance *zel_image_render_window__nodeInstanceInit(void)
{
    auto *instance = new (std::nothrow) Instance;
    if (!instance)
        return nullptr;
    ZelRegisterF(instance, freeInstance, __FILE__, __LINE__, __func__, "context");
    instance->displayRefresh = ZelDisplayRefresh_make(instance);
    ZelRetain(instance->displayRefresh);
    instance->window = ZelWindowOpenGl_make(false, initCallback, resizeCallback, drawCallback, instance);
    if (instance->window) {
        ZelRetain(instance->window);
    } else {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            ZEL_LOG("No display is available: images are not shown; requestedFrame still fires at 60 Hz.");
    }
    instance->aspectRatioOverridden = false;
    return instance;
}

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
    if (setWindowPropertiesEvent && setWindowProperties) {
        uint64_t count = ZelListGetCount_ZelWindowProperty(setWindowProperties);
        for (uint64_t i = 1; i <= count; ++i) {
            int32_t type = ZelListGetValue_ZelWindowProperty(setWindowProperties, i).type;
            if (type == ZelWindowPropertyType_Size || type == ZelWindowPropertyType_AspectRatio)
                instance->aspectRatioOverridden = true;
            else if (type == ZelWindowPropertyType_AspectRatioReset)
                instance->aspectRatioOverridden = false;
        }
        ZelWindowOpenGl_setProperties(instance->window, setWindowProperties);
    }
    ZelWindowOpenGl_executeWithWindowContext(instance->window, [&](ZelGlContext) {
        std::lock_guard lock(instance->drawMutex);
        if (image && image->pixelsWide && image->pixelsHigh) {
            ZelImage_retain(image);
            ZelImage_release(instance->image);
            instance->image = image;
            if (!instance->aspectRatioOverridden)
                ZelWindowOpenGl_setAspectRatio(instance->window, static_cast<unsigned>(image->pixelsWide),
                                               static_cast<unsigned>(image->pixelsHigh));
        }
    });
    ZelWindowOpenGl_redraw(instance->window);
}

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
    // The image's texture is let go of on the draw thread, like every other
    // use of the scene.
    ZelWindowOpenGl_executeWithWindowContext(instance->window, [&](ZelGlContext) {
        std::lock_guard lock(instance->drawMutex);
        ZelImage_release(instance->image);
        instance->image = nullptr;
    });
    // The trigger port's window reference keeps the window alive until
    // cleanup; its callbacks must not reach this instance once it is freed.
    ZelWindowOpenGl_detachCallbacks(instance->window);
    ZelRelease(instance->window);
    instance->window = nullptr;
    ZelImage_release(instance->image);  // no window: nothing was kept, a no-op
    instance->image = nullptr;
    ZelRelease(instance->displayRefresh);
    instance->displayRefresh = nullptr;
}

namespace zel::node {
namespace {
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
            zel_image_render_window__nodeInstanceEvent(slot(call.instance), call.in<ZelImage>(0),
                                                       call.in<ZelList_ZelWindowProperty>(1), call.inEvent(1));
        },
    .instanceFini = [](void **instance) { zel_image_render_window__nodeInstanceFini(slot(instance)); },
    .triggerStart =
        [](void **instance, const size_t *triggers) {
            zel_image_render_window__nodeInstanceTriggerStart(
                slot(instance), engine::triggerCallback<ZelWindowReference>(triggers[0]),
                engine::triggerCallback<ZelReal>(triggers[1]));
        },
    .triggerStop = [](void **instance) { zel_image_render_window__nodeInstanceTriggerStop(slot(instance)); },
};

}  // namespace zel::node
