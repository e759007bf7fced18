// Frames per second the Render Image to Window node draws for a 1024 x 768
// image (its scene renderer's textured quad, drawn on the window's own draw
// thread, a redraw asked at every requested frame), beside a bare loop
// drawing the same scene with a scene renderer into an EGL window surface of
// the same size, measured in the same run.
//
// Needs an X display (for instance: Xvfb :61 -screen 0 1920x1200x24 & and
// DISPLAY=:61). The pacing rate is raised to 999 Hz for the measurement, so
// the figure shows what the draw path costs rather than the refresh rate.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <epoxy/egl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gl/ZelGl.h"
#include "graphics/ZelList_ZelSceneObject.h"
#include "graphics/ZelSceneRenderer.h"
#include "heap/ZelHeap.h"
#include "node/WindowNodes.h"
#include "platform/RunLoop.h"
#include "window/ZelDisplayRefresh.h"
#include "window/ZelWindowApplication.h"
#include "window/ZelWindowOpenGl.h"

namespace {

constexpr double kSeconds = 3.0;
ZelImage gImage = nullptr;
std::atomic<ZelWindowOpenGl> gWindow{nullptr};

void showedWindow(ZelWindowReference window) { gWindow = static_cast<ZelWindowOpenGl>(window); }
// As in the composition: every requested frame asks for a redraw.
void requestedFrame(ZelReal) { ZelWindowOpenGl_redraw(gWindow.load()); }

double windowFramesPerSecond()
{
    ZelRenderImageToWindowInstance *instance = zel_image_render_window__nodeInstanceInit();
    if (!instance)
        return 0;
    ZelRetain(instance);
    zel_image_render_window__nodeInstanceTriggerStart(&instance, showedWindow, requestedFrame);
    ZelWindowOpenGl window = gWindow.load();
    double fps = 0;
    if (window) {
        zel_image_render_window__nodeInstanceEvent(&instance, gImage, nullptr, false);
        zel::platform::runLoopRunFor(0.5);  // warm up
        unsigned long before = zel::window::windowDrawCount(window);
        auto start = std::chrono::steady_clock::now();
        zel::platform::runLoopRunFor(kSeconds);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fps = static_cast<double>(zel::window::windowDrawCount(window) - before) / elapsed;
    }
    zel_image_render_window__nodeInstanceTriggerStop(&instance);
    zel_image_render_window__nodeInstanceFini(&instance);
    ZelRelease(instance);
    gWindow = nullptr;
    return fps;
}

// The node's scene: a unit quad twice as wide, as high as the image's
// proportions ask, textured with the image.
ZelSceneObject quadScene(ZelImage image)
{
    ZelSceneObject root =
        ZelSceneObject_make(ZelMesh_makeQuadWithoutNormals(), ZelShader_makeUnlitImageShader(image, 1),
                            ZelListCreate_ZelSceneObject(), ZelTransform_makeIdentity());
    root.transform.scale.x = 2;
    root.transform.scale.y = 2.f * static_cast<float>(image->pixelsHigh) / static_cast<float>(image->pixelsWide);
    return root;
}

double bareFramesPerSecond()
{
    ZelGlPixelFormat *format = ZelGlContext_makePlatformPixelFormat(false);
    if (!format || !format->isX11)
        return 0;
    auto eglDisplay = static_cast<EGLDisplay>(format->eglDisplay);
    auto config = static_cast<EGLConfig>(format->eglConfig);
    ZelGlContext context = ZelGlContext_makeForWindow(format);
    Display *x = XOpenDisplay(nullptr);
    EGLint visualId = 0;
    eglGetConfigAttrib(eglDisplay, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo templ{};
    templ.visualid = static_cast<VisualID>(visualId);
    int count = 0;
    XVisualInfo *info = XGetVisualInfo(x, VisualIDMask, &templ, &count);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(x, DefaultRootWindow(x), info->visual, AllocNone);
    Window xwindow = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 1024, 768, 0, info->depth, InputOutput, info->visual,
                                   CWColormap, &attributes);
    XMapWindow(x, xwindow);
    XSync(x, False);
    EGLSurface surface = eglCreateWindowSurface(eglDisplay, config, static_cast<EGLNativeWindowType>(xwindow), nullptr);
    double fps = 0;
    {
        zel::gl::CurrentWithSurface current(context, surface);
        eglSwapInterval(eglDisplay, 0);
        glViewport(0, 0, 1024, 768);
        ZelSceneRenderer renderer = ZelSceneRenderer_make(context, 1);
        ZelRetain(renderer);
        ZelSceneRenderer_regenerateProjectionMatrix(renderer, 1024, 768);
        ZelSceneRenderer_setRootSceneObject(renderer, quadScene(gImage));
        auto drawQuad = [&] {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ZelSceneRenderer_draw(renderer);
        };
        for (int i = 0; i < 10; ++i) {
            drawQuad();
            eglSwapBuffers(eglDisplay, surface);
        }
        long frames = 0;
        auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        while (elapsed < kSeconds) {
            drawQuad();
            eglSwapBuffers(eglDisplay, surface);
            ++frames;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        fps = frames / elapsed;
        ZelRelease(renderer);
    }
    eglDestroySurface(eglDisplay, surface);
    ZelGlContext_destroyForWindow(context);
    XDestroyWindow(x, xwindow);
    XFree(info);
    XCloseDisplay(x);
    free(format);
    return fps;
}

}  // namespace

int main()
{
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "window_bench needs an X display (e.g. Xvfb :61 & DISPLAY=:61 window_bench)\n");
        return 1;
    }
    zel::platform::markMainThread();
    ZelHeap_init();
    std::vector<unsigned char> pixels(1024 * 768 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    gImage = ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, 1024, 768, ZelImageColorDepth_8bpc);
    ZelImage_retain(gImage);
    // The application reads the monitor's rate when it starts; raise it after.
    ZelWindowApplication_init();
    zel::window::setDisplayRefreshRate(999);

    double bare = bareFramesPerSecond();
    double window = windowFramesPerSecond();
    std::printf("1024x768 image, %.0f s each, pacing at %.0f Hz\n", kSeconds, zel::window::displayRefreshRate());
    std::printf("window node, draw thread: %8.1f frames/s\n", window);
    std::printf("bare EGL surface loop:    %8.1f frames/s\n", bare);
    std::printf("ratio window/bare:        %8.3f\n", bare > 0 ? window / bare : 0.0);
    ZelImage_release(gImage);
    return 0;
}
