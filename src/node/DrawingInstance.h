#pragma once
// Instance data of the node classes that draw images: a GL context held from
// init to fini, an image renderer made on it, and a shader (none at first for
// classes that make theirs on the first event). Each class's record has the
// fields `glContext`, `imageRenderer` and `shader`, in its own order.
#include <cstdlib>

#include "gl/ZelGl.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"

namespace zel::node::drawing {

// A zero-filled record registered as "instance" (deallocator free), holding
// a context, a retained renderer and `shader` retained (may be null).
template <typename Instance>
Instance *instanceInit(ZelShader shader) {
    auto *instance = static_cast<Instance *>(std::calloc(1, sizeof(Instance)));
    if (!instance) return nullptr;
    ZelRegisterF(instance, std::free, __FILE__, __LINE__, __func__, "instance");
    instance->glContext = ZelGlContext_use();
    instance->imageRenderer = ZelImageRenderer_make(instance->glContext);
    ZelRetain(instance->imageRenderer);
    instance->shader = shader;
    if (shader) ZelShader_retain(shader);
    return instance;
}

// Releases what the record holds; the composition releases the record.
template <typename Instance>
void instanceFini(Instance **slot) {
    Instance *instance = slot ? *slot : nullptr;
    if (!instance) return;
    if (instance->shader) ZelShader_release(instance->shader);
    instance->shader = nullptr;
    ZelRelease(instance->imageRenderer);
    instance->imageRenderer = nullptr;
    if (instance->glContext) ZelGlContext_disuse(instance->glContext);
    instance->glContext = nullptr;
}

// A triangle shader with the default vertex program and `fragment`.
inline ZelShader makeFragmentShader(const char *name, const char *fragment) {
    ZelShader shader = ZelShader_make(name);
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr, fragment);
    return shader;
}

}  // namespace zel::node::drawing
