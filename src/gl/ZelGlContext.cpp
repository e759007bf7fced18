// EGL contexts: one display for the process (X11 when DISPLAY is reachable,
// so that window surfaces can share with our contexts; surfaceless otherwise),
// a hidden root context that every other context shares with, and a free list
// of contexts handed out by ZelGlContext_use.
#include <epoxy/egl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gl/ZelGl.h"
#include "log/ZelLog.h"

namespace {

// One of our EGL contexts, pooled or made for a window; the pointer itself is what callers hold as
// a ZelGlContext.
struct Context {
    EGLContext egl = EGL_NO_CONTEXT;
    std::recursive_mutex mutex;  // held by the thread on which the context is current
    // Changed only under gContextsMutex; the context sits in gFreeContexts exactly when a pooled
    // context's count has dropped to 0.
    int holds = 0;               // ZelGlContext_use minus ZelGlContext_disuse
};

struct Display {
    EGLDisplay display = EGL_NO_DISPLAY;
    // Chosen with the window bit on X11 displays and a 24-bit depth buffer, so window surfaces and
    // our contexts can be compatible.
    EGLConfig config = nullptr;  // config of our contexts (EGL_NO_CONFIG_KHR when allowed)
    bool noConfigContexts = false;
    bool isX11 = false;
    // Made with no share context; every context made here names it as the share context, which is
    // how all of them share objects.
    EGLContext root = EGL_NO_CONTEXT;
    // False after any failed step; display() never retries, so every later caller sees the same
    // failure.
    bool ok = false;
};

// Contexts live as long as the process; the lists are never destroyed so
// they stay reachable (and usable by late callers) during exit.
std::mutex gContextsMutex;
// Heap objects reached through references, so no destructor runs for them at exit.
std::vector<Context *> &gAllContexts = *new std::vector<Context *>;
std::vector<Context *> &gFreeContexts = *new std::vector<Context *>;
// Set only by the scopes below; lets ZelGlContext_use and Current recognise a context already
// current on this thread.
thread_local Context *tCurrent = nullptr;
// Per thread because eglBindAPI sets the client API for the calling thread only.
thread_local bool tApiBound = false;

// True only for a whole token of the space-separated extension list: a match that is merely a
// prefix of a longer name, such as the name followed by "_x", is skipped and the search resumes
// one character later.
bool hasExtension(EGLDisplay display, const char *name) {
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions) return false;
    size_t length = strlen(name);
    for (const char *p = strstr(extensions, name); p; p = strstr(p + 1, name))
        if ((p == extensions || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0)) return true;
    return false;
}

EGLConfig chooseConfig(EGLDisplay display, bool window, bool depth) {
    // A surface type of 0 asks for no particular surface, and a depth of 0 for no minimum depth.
    EGLint attributes[] = {EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_SURFACE_TYPE,
                           window ? EGL_WINDOW_BIT : 0,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_ALPHA_SIZE,
                           8,
                           EGL_DEPTH_SIZE,
                           depth ? 24 : 0,
                           EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Takes the first matching config EGL returns; null when none matches or the query fails.
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
    return config;
}

void bindApi() {
    if (!tApiBound) {
        eglBindAPI(EGL_OPENGL_API);
        tApiBound = true;
    }
}

// Null for a platform EGL cannot open or initialise; the version numbers are read and not used.
EGLDisplay openDisplay(EGLenum platform) {
    EGLDisplay display = eglGetPlatformDisplayEXT(platform, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
    return display;
}

// Built once, on the first call from any thread, by the initialisation of a function-local static.
Display &display() {
    static Display d = [] {
        Display r;
        const char *x = getenv("DISPLAY");
        if (x && *x) {
            r.display = openDisplay(EGL_PLATFORM_X11_KHR);
            r.isX11 = r.display != EGL_NO_DISPLAY;
        }
        // Also reached when DISPLAY is set but the X11 display fails, in which case isX11 stays
        // false.
        if (r.display == EGL_NO_DISPLAY) r.display = openDisplay(EGL_PLATFORM_SURFACELESS_MESA);
        if (r.display == EGL_NO_DISPLAY) {
            ZEL_LOG("Error: no EGL display could be initialised (error 0x%x).", eglGetError());
            return r;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            ZEL_LOG("Error: EGL does not offer desktop OpenGL (error 0x%x).", eglGetError());
            return r;
        }
        // Only the thread running this initialisation has the API bound here; other threads bind
        // it through bindApi.
        tApiBound = true;
        r.noConfigContexts = hasExtension(r.display, "EGL_KHR_no_config_context") ||
                             hasExtension(r.display, "EGL_MESA_configless_context");
        // With a configless context extension no config is needed for contexts that only use no
        // surface.
        r.config = r.noConfigContexts ? EGL_NO_CONFIG_KHR : chooseConfig(r.display, r.isX11, true);
        if (!r.noConfigContexts && !r.config) {
            ZEL_LOG("Error: no suitable EGL config (error 0x%x).", eglGetError());
            return r;
        }
        r.root = eglCreateContext(r.display, r.config, EGL_NO_CONTEXT, nullptr);
        if (r.root == EGL_NO_CONTEXT) {
            ZEL_LOG("Error: eglCreateContext failed (error 0x%x).", eglGetError());
            return r;
        }
        r.ok = true;
        return r;
    }();
    return d;
}

Context *makeContext() {
    Display &d = display();
    if (!d.ok) return nullptr;
    bindApi();
    // Fails (logged, null) when the display never initialised.
    EGLContext egl = eglCreateContext(d.display, d.config, d.root, nullptr);
    if (egl == EGL_NO_CONTEXT) {
        ZEL_LOG("Error: eglCreateContext failed (error 0x%x).", eglGetError());
        return nullptr;
    }
    Context *context = new Context;
    context->egl = egl;
    return context;
}

}  // namespace

ZelGlContext ZelGlContext_use(void) {
    // A thread inside a sequence of GL calls on one of our contexts gets that
    // same context: it already holds it, so asking again never waits.
    if (tCurrent) {
        // The count rises without a trip through the free list, so each such call needs its own
        // ZelGlContext_disuse.
        std::lock_guard<std::mutex> lock(gContextsMutex);
        ++tCurrent->holds;
        return tCurrent;
    }
    {
        std::lock_guard<std::mutex> lock(gContextsMutex);
        // Hands back the most recently returned context first.
        if (!gFreeContexts.empty()) {
            Context *context = gFreeContexts.back();
            gFreeContexts.pop_back();
            ++context->holds;
            return context;
        }
    }
    // None free: make another shared context rather than wait for one.
    Context *context = makeContext();
    if (!context) return nullptr;
    // The new context is made outside the lock, so a slow creation does not hold up other threads;
    // it is listed and given its first hold only under the lock.
    std::lock_guard<std::mutex> lock(gContextsMutex);
    gAllContexts.push_back(context);
    context->holds = 1;
    return context;
}

void ZelGlContext_disuseF(ZelGlContext glContext, const char *file, unsigned int line, const char *function) {
    if (!glContext) return;
    Context *context = static_cast<Context *>(glContext);
    std::lock_guard<std::mutex> lock(gContextsMutex);
    // An extra give-back is logged with the caller's location and ignored, so the count never goes
    // negative.
    if (context->holds <= 0) {
        ZelLog(file, (int)line, function, "Error: context %p given back more often than it was taken.", glContext);
        return;
    }
    // The context may still be current on a thread inside a scope; another thread that takes it
    // from the list then waits in Current for that scope to end.
    if (--context->holds == 0) gFreeContexts.push_back(context);
}

ZelGlPixelFormat *ZelGlContext_makePlatformPixelFormat(bool hasDepthBuffer) {
    Display &d = display();
    if (!d.ok) return nullptr;
    EGLConfig config = chooseConfig(d.display, d.isX11, hasDepthBuffer);
    if (!config) {
        ZEL_LOG("Error: no EGL config for window surfaces (error 0x%x).", eglGetError());
        return nullptr;
    }
    // A new config is chosen on each call, honouring this call's depth choice; the share context
    // is the root.
    auto *format = static_cast<ZelGlPixelFormat *>(calloc(1, sizeof(ZelGlPixelFormat)));
    format->eglDisplay = d.display;
    format->eglConfig = config;
    format->eglShareContext = d.root;
    format->hasDepthBuffer = hasDepthBuffer;
    format->isX11 = d.isX11;
    return format;
}

namespace zel::gl {

Current::Current(ZelGlContext glContext) : context_(glContext) {
    Context *context = static_cast<Context *>(glContext);
    if (!context) {
        ZEL_LOG("Error: no GL context.");
        return;
    }
    // Same context already current on this thread: no EGL call and no lock, and the destructor
    // does nothing.
    if (tCurrent == context) {
        nested_ = true;
        ok_ = true;
        return;
    }
    bindApi();
    Display &d = display();
    // Whatever was current before, ours or not, is recorded so the destructor can put it back.
    previousContext_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    previousDisplay_ = eglGetCurrentDisplay();
    previousOurs_ = tCurrent;
    // Locked before eglMakeCurrent, so a second thread wanting this context waits here until the
    // first has released it.
    context->mutex.lock();
    // On failure the lock is given back, tCurrent is unchanged and ok() is false.
    if (!eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->egl)) {
        ZEL_LOG("Error: eglMakeCurrent failed (error 0x%x).", eglGetError());
        context->mutex.unlock();
        return;
    }
    tCurrent = context;
    ok_ = true;
}

Current::~Current() {
    if (nested_ || !ok_) return;
    Context *context = static_cast<Context *>(context_);
    Display &d = display();
    // Restores the earlier context with its own display and surfaces, or leaves the thread with no
    // context.
    if (previousContext_ != EGL_NO_CONTEXT)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    else
        eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrent = static_cast<Context *>(previousOurs_);
    // Unlocked last, after the context is no longer current here, so the next thread's
    // eglMakeCurrent cannot find it still bound.
    context->mutex.unlock();
}

ZelGlContext currentContext() { return tCurrent; }

GLint maxTextureSize() {
    // Queried once and cached for the process, including a 0 from a failed first attempt.
    static GLint size = [] {
        GLint value = 0;
        ZelGlContext context = ZelGlContext_use();
        if (!context) return value;
        {
            Current current(context);
            if (current.ok()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        }
        ZelGlContext_disuse(context);
        return value;
    }();
    return size;
}

size_t contextCount() {
    std::lock_guard<std::mutex> lock(gContextsMutex);
    return gAllContexts.size();
}

}  // namespace zel::gl

// GL errors belong to a context, so it is made current for the reads.
void _ZGL(ZelGlContext context, const char *file, unsigned int line, const char *function) {
    zel::gl::Current current(context);
    if (!current.ok()) return;
    // Logs at most 16 errors per call and leaves any further ones pending.
    for (int i = 0; i < 16; ++i) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        char *name = ZelGl_stringForConstant(error);
        ZelLog(file, (int)line, function, "OpenGL error %d (%s)", (int)error, name);
        free(name);
    }
}

// ---- window contexts --------------------------------------------------------

ZelGlContext ZelGlContext_makeForWindow(const ZelGlPixelFormat *format) {
    Display &d = display();
    // A format from another display is refused, since its config would not belong to ours.
    if (!d.ok || !format || format->eglDisplay != d.display) return nullptr;
    bindApi();
    EGLContext egl = eglCreateContext(d.display, static_cast<EGLConfig>(format->eglConfig), d.root, nullptr);
    if (egl == EGL_NO_CONTEXT) {
        ZEL_LOG("Error: eglCreateContext for a window failed (error 0x%x).", eglGetError());
        return nullptr;
    }
    Context *context = new Context;
    context->egl = egl;
    // It is also not added to gAllContexts, so contextCount does not count it.
    context->holds = 1;  // never in the free list
    return context;
}

void ZelGlContext_destroyForWindow(ZelGlContext glContext) {
    if (!glContext) return;
    Context *context = static_cast<Context *>(glContext);
    {
        // Waits until no other thread has the context current; the inner scope ends the lock
        // before delete, so the lock never outlives the mutex it holds.
        std::lock_guard<std::recursive_mutex> lock(context->mutex);
        eglDestroyContext(display().display, context->egl);
    }
    delete context;
}

namespace zel::gl {

CurrentWithSurface::CurrentWithSurface(ZelGlContext glContext, void *surface) : context_(glContext) {
    Context *context = static_cast<Context *>(glContext);
    // No nesting: the destructor releases to no context rather than restoring, so any scope of
    // ours already open on this thread is refused.
    if (!context || tCurrent) {
        ZEL_LOG("Error: no window context, or another context is current on this thread.");
        return;
    }
    bindApi();
    context->mutex.lock();
    if (!eglMakeCurrent(display().display, surface, surface, context->egl)) {
        ZEL_LOG("Error: eglMakeCurrent with a window surface failed (error 0x%x).", eglGetError());
        context->mutex.unlock();
        return;
    }
    // tCurrent is null at this point, so the destructor puts back null.
    previousOurs_ = tCurrent;
    tCurrent = context;
    ok_ = true;
}

CurrentWithSurface::~CurrentWithSurface() {
    if (!ok_) return;
    Context *context = static_cast<Context *>(context_);
    // Unlike Current, this always leaves the thread with no context and no surface.
    eglMakeCurrent(display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrent = static_cast<Context *>(previousOurs_);
    context->mutex.unlock();
}

}  // namespace zel::gl
