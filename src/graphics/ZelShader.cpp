// Shader records, uniforms, lazy program upload, activation.
//
// Linked programs are cached process-wide by their shader objects, so that
// every shader made from the same sources (a colour image per frame, say)
// reuses one program and the driver's compiled code for it. Because uniform
// values live in the program, a program is locked from activation to
// deactivation: two shader records sharing it never draw with each other's
// values.
#include "graphics/ZelShader.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <json-c/json.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/ZelJson.h"
#include "type/TypeModuleOf.h"

ZEL_EXPORT const char ZelShader__moduleDetails[] =
    "{\"title\":\"Graphics Shader\",\"description\":\"A graphics shader program, specifying how to render a 3D "
    "object.\",\"keywords\":[\"glsl\",\"fragment\",\"vertex\"],\"version\":\"1.0.0\",\"dependencies\":["
    "\"ZelColor\",\"ZelImage\",\"ZelInteger\",\"ZelMesh\",\"ZelPoint2d\",\"ZelPoint3d\",\"ZelPoint4d\",\"ZelReal\","
    "\"ZelText\",\"ZelList_ZelInteger\",\"ZelList_ZelImage\",\"ZelList_ZelColor\",\"ZelList_ZelText\","
    "\"ZelGlContext\",\"ZelGlPool\",\"OpenGL.framework\"]}";

namespace {

const char *kDefaultVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; attribute "
    "vec4 textureCoordinate; varying vec4 fragmentTextureCoordinate; void main() { fragmentTextureCoordinate = "
    "textureCoordinate; gl_Position = projectionMatrix * modelviewMatrix * position; }";

struct ProgramKey {
    GLuint vertex, geometry, fragment;
    bool operator<(const ProgramKey &o) const {
        return std::tie(vertex, geometry, fragment) < std::tie(o.vertex, o.geometry, o.fragment);
    }
};

struct CachedProgram {
    GLuint name = 0;
    std::recursive_mutex inUse;  // held from activation to deactivation
};

struct ProgramCache {
    std::mutex mutex;
    std::map<ProgramKey, CachedProgram *> programs;
    std::map<GLuint, CachedProgram *> byName;
};

ProgramCache &programCache() {
    static ProgramCache *cache = new ProgramCache;
    return *cache;
}

CachedProgram *cachedProgram(GLuint name) {
    ProgramCache &cache = programCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.byName.find(name);
    return it == cache.byName.end() ? nullptr : it->second;
}

std::mutex *lockOf(ZelShader shader) { return static_cast<std::mutex *>(shader->lock); }

ZelShaderProgram *programFor(ZelShader shader, ZelMesh_ElementAssemblyMethod method) {
    switch (method) {
    case ZelMesh_IndividualTriangles:
    case ZelMesh_TriangleStrip:
    case ZelMesh_TriangleFan:
        return &shader->triangleProgram;
    case ZelMesh_IndividualLines:
    case ZelMesh_LineStrip:
        return &shader->lineProgram;
    default:
        return &shader->pointProgram;
    }
}

void replaceText(ZelText *field, const char *text) {
    ZelText fresh = ZelText_make(text);
    ZelText_retain(fresh);
    ZelText_release(*field);
    *field = fresh;
}

// Builds and links the program of `method` when it is not linked yet.
// Called with the shader's lock held.
bool ensureUploaded(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context) {
    ZelShaderProgram *program = programFor(shader, method);
    if (program->glProgramName) return true;
    if (!program->vertexSource) return false;
    zel::gl::Current current(context);
    if (!current.ok()) return false;
    const char *name = shader->name ? shader->name : "";

    program->glVertexShaderName = zel::gl::useShader(context, GL_VERTEX_SHADER, program->vertexSource, name);
    bool isLineMethod = method == ZelMesh_IndividualLines || method == ZelMesh_LineStrip;
    bool isPointMethod = method == ZelMesh_Points;
    GLenum inputType = isLineMethod ? GL_LINES : isPointMethod ? GL_POINTS : GL_TRIANGLES;
    GLenum outputType = GL_TRIANGLE_STRIP;
    if (!program->fragmentSource) outputType = isLineMethod ? GL_LINE_STRIP : isPointMethod ? GL_POINTS : GL_TRIANGLE_STRIP;
    if (program->geometrySource) {
        // The GL offers geometry shaders through GLSL 1.50 only: declare the
        // primitive types and the vertex count in the source itself.
        int perPrimitive = outputType == GL_TRIANGLE_STRIP ? 3 : outputType == GL_LINE_STRIP ? 2 : 1;
        std::string source = zel::gl::rewriteGeometrySource(
            program->geometrySource, inputType, outputType, (int)program->expectedOutputPrimitiveCount * perPrimitive);
        program->glGeometryShaderName = zel::gl::useShader(context, GL_GEOMETRY_SHADER, source.c_str(), name);
    }
    if (program->fragmentSource)
        program->glFragmentShaderName = zel::gl::useShader(context, GL_FRAGMENT_SHADER, program->fragmentSource, name);
    if (!program->glVertexShaderName || (program->geometrySource && !program->glGeometryShaderName) ||
        (program->fragmentSource && !program->glFragmentShaderName))
        return false;  // the compiler's message has been logged

    ProgramKey key{program->glVertexShaderName, program->glGeometryShaderName, program->glFragmentShaderName};
    ProgramCache &cache = programCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.programs.find(key);
    if (it != cache.programs.end()) {
        program->glProgramName = it->second->name;
        return true;
    }
    GLuint glProgram = glCreateProgram();
    glAttachShader(glProgram, program->glVertexShaderName);
    if (program->glGeometryShaderName) glAttachShader(glProgram, program->glGeometryShaderName);
    if (program->glFragmentShaderName) glAttachShader(glProgram, program->glFragmentShaderName);
    glBindAttribLocation(glProgram, 0, "position");
    if (!program->fragmentSource) {
        const char *varyings[] = {"outPosition", "outNormal", "outTangent", "outBitangent", "outTextureCoordinate"};
        glTransformFeedbackVaryings(glProgram, 5, varyings, GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(glProgram);
    GLint length = 0;
    glGetProgramiv(glProgram, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        std::string log((size_t)length, '\0');
        glGetProgramInfoLog(glProgram, length, nullptr, log.data());
        ZEL_LOG("%s: %s", name, log.c_str());
    }
    auto *cached = new CachedProgram;
    cached->name = glProgram;
    cache.programs[key] = cached;
    cache.byName[glProgram] = cached;
    program->glProgramName = glProgram;
    return true;
}

void setUniform(ZelShader shader, const char *name, const char *type, const ZelShaderUniform &value) {
    if (!shader || !name) return;
    bool isImage = strcmp(type, "ZelImage") == 0;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    for (unsigned int i = 0; i < shader->uniformsCount; ++i) {
        ZelShaderUniform &u = shader->uniforms[i];
        if (strcmp(u.name, name) != 0) continue;
        bool wasImage = strcmp(u.type, "ZelImage") == 0;
        replaceText(&u.type, type);
        if (isImage) ZelImage_retain(value.value.image);
        if (wasImage) ZelImage_release(u.value.image);
        u.value = value.value;
        return;
    }
    auto *grown = static_cast<ZelShaderUniform *>(
        realloc(shader->uniforms, sizeof(ZelShaderUniform) * (shader->uniformsCount + 1)));
    if (!grown) return;
    shader->uniforms = grown;
    ZelShaderUniform &u = shader->uniforms[shader->uniformsCount++];
    memset(&u, 0, sizeof u);
    u.name = nullptr;
    u.type = nullptr;
    replaceText(&u.name, name);
    replaceText(&u.type, type);
    u.value = value.value;
    if (isImage) ZelImage_retain(u.value.image);
}

}  // namespace

namespace zel::graphics {
// A shader record registered as a singleton (never freed) when `singleton` is set.
ZelShader makeShaderRecord(const char *name, bool singleton) {
    auto *shader = static_cast<_ZelShader *>(calloc(1, sizeof(_ZelShader)));
    if (singleton)
        zel::heap::registerSingleton(shader, zel::heap::kindOf(ZelShader_free), "shader");
    else
        ZelRegisterF(shader, ZelShader_free, __FILE__, __LINE__, __func__, "shader");
    shader->name = ZelText_make(name ? name : "");
    ZelText_retain(shader->name);
    for (ZelShaderProgram *p : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram})
        p->expectedOutputPrimitiveCount = 1;
    shader->objectScale = 1.0f;
    shader->lock = new std::mutex;
    return shader;
}
}  // namespace zel::graphics

ZelShader ZelShader_make(const char *name) { return zel::graphics::makeShaderRecord(name, false); }

void ZelShader_addSource(ZelShader shader, ZelMesh_ElementAssemblyMethod method, const char *vertexSource,
                         const char *geometrySource, const char *fragmentSource) {
    if (!shader) return;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    ZelShaderProgram *program = programFor(shader, method);
    replaceText(&program->vertexSource, vertexSource ? vertexSource : kDefaultVertexSource);
    if (geometrySource) replaceText(&program->geometrySource, geometrySource);
    if (fragmentSource) replaceText(&program->fragmentSource, fragmentSource);
}

void ZelShader_setExpectedOutputPrimitiveCount(ZelShader shader, ZelMesh_ElementAssemblyMethod method,
                                               unsigned int count) {
    if (!shader) return;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    programFor(shader, method)->expectedOutputPrimitiveCount = count;
}

unsigned int ZelShader_getExpectedOutputPrimitiveCount(ZelShader shader, ZelMesh_ElementAssemblyMethod method) {
    if (!shader) return 0;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    return programFor(shader, method)->expectedOutputPrimitiveCount;
}

uint64_t ZelShader_isTransformFeedback(ZelShader shader) {
    if (!shader) return 0;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    return !shader->pointProgram.glFragmentShaderName && !shader->lineProgram.glFragmentShaderName &&
           !shader->triangleProgram.glFragmentShaderName;
}

#define ZEL_SET_UNIFORM(T, CType, member)                                                  \
    void ZelShader_setUniform_##T(ZelShader shader, const char *uniformIdentifier, CType value) { \
        ZelShaderUniform u{};                                                             \
        u.value.member = value;                                                           \
        setUniform(shader, uniformIdentifier, #T, u);                                     \
    }
ZEL_SET_UNIFORM(ZelImage, ZelImage, image)
ZEL_SET_UNIFORM(ZelBoolean, uint64_t, boolean)
ZEL_SET_UNIFORM(ZelInteger, int64_t, integer)
ZEL_SET_UNIFORM(ZelReal, double, real)
ZEL_SET_UNIFORM(ZelPoint2d, ZelPoint2d, point2d)
ZEL_SET_UNIFORM(ZelPoint3d, ZelPoint3d, point3d)
ZEL_SET_UNIFORM(ZelPoint4d, ZelPoint4d, point4d)
ZEL_SET_UNIFORM(ZelColor, ZelColor, color)
#undef ZEL_SET_UNIFORM

ZelImage ZelShader_getUniform_ZelImage(ZelShader shader, const char *name) {
    if (!shader || !name) return nullptr;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    for (unsigned int i = 0; i < shader->uniformsCount; ++i)
        if (strcmp(shader->uniforms[i].name, name) == 0 && strcmp(shader->uniforms[i].type, "ZelImage") == 0)
            return shader->uniforms[i].value.image;
    return nullptr;
}

bool ZelShader_getAttributeLocations(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context,
                                     int *position, int *normal, int *tangent, int *bitangent,
                                     int *textureCoordinate) {
    if (!shader) return false;
    std::lock_guard<std::mutex> lock(*lockOf(shader));
    if (!ensureUploaded(shader, method, context)) return false;
    GLuint program = programFor(shader, method)->glProgramName;
    zel::gl::Current current(context);
    if (!current.ok()) return false;
    if (position) *position = glGetAttribLocation(program, "position");
    if (normal) *normal = glGetAttribLocation(program, "normal");
    if (tangent) *tangent = glGetAttribLocation(program, "tangent");
    if (bitangent) *bitangent = glGetAttribLocation(program, "bitangent");
    if (textureCoordinate) *textureCoordinate = glGetAttribLocation(program, "textureCoordinate");
    return true;
}

GLuint ZelShader_activate(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context) {
    if (!shader) return 0;
    lockOf(shader)->lock();
    if (!ensureUploaded(shader, method, context)) {
        ZEL_LOG("Error: '%s' doesn't have a program for the requested inputPrimitiveMode.", shader->name);
        lockOf(shader)->unlock();
        return 0;
    }
    GLuint program = programFor(shader, method)->glProgramName;
    zel::gl::Current current(context);
    if (!current.ok()) {
        lockOf(shader)->unlock();
        return 0;
    }
    if (CachedProgram *cached = cachedProgram(program)) cached->inUse.lock();
    glUseProgram(program);
    GLint unit = 0;
    for (unsigned int i = 0; i < shader->uniformsCount; ++i) {
        const ZelShaderUniform &u = shader->uniforms[i];
        GLint location = glGetUniformLocation(program, u.name);
        if (location == -1) continue;
        if (strcmp(u.type, "ZelImage") == 0) {
            glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
            if (u.value.image) {
                glBindTexture((GLenum)u.value.image->glTextureTarget, u.value.image->glTextureName);
            } else {
                glBindTexture(GL_TEXTURE_2D, 0);
                glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            }
            glUniform1i(location, unit);
            ++unit;
        } else if (strcmp(u.type, "ZelBoolean") == 0) {
            glUniform1i(location, (GLint)u.value.boolean);
        } else if (strcmp(u.type, "ZelInteger") == 0) {
            glUniform1i(location, (GLint)u.value.integer);
        } else if (strcmp(u.type, "ZelReal") == 0) {
            glUniform1f(location, (GLfloat)u.value.real);
        } else if (strcmp(u.type, "ZelPoint2d") == 0) {
            glUniform2f(location, u.value.point2d.x, u.value.point2d.y);
        } else if (strcmp(u.type, "ZelPoint3d") == 0) {
            glUniform3f(location, u.value.point3d.x, u.value.point3d.y, u.value.point3d.z);
        } else if (strcmp(u.type, "ZelPoint4d") == 0) {
            glUniform4f(location, u.value.point4d.x, u.value.point4d.y, u.value.point4d.z, u.value.point4d.w);
        } else if (strcmp(u.type, "ZelColor") == 0) {
            glUniform4f(location, u.value.color.r, u.value.color.g, u.value.color.b, u.value.color.a);
        } else {
            ZEL_LOG("Error: Unknown type %s for '%s'", u.type, u.name);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    return program;
}

void ZelShader_deactivate(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context) {
    if (!shader) return;
    GLuint program = programFor(shader, method)->glProgramName;
    {
        zel::gl::Current current(context);
        if (current.ok()) {
            GLint unit = 0;
            for (unsigned int i = 0; i < shader->uniformsCount; ++i) {
                const ZelShaderUniform &u = shader->uniforms[i];
                if (strcmp(u.type, "ZelImage") != 0) continue;
                if (glGetUniformLocation(program, u.name) == -1) continue;
                glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
                if (u.value.image) glBindTexture((GLenum)u.value.image->glTextureTarget, 0);
                ++unit;
            }
            glActiveTexture(GL_TEXTURE0);
            glUseProgram(0);
        }
    }
    if (CachedProgram *cached = cachedProgram(program)) cached->inUse.unlock();
    lockOf(shader)->unlock();
}

double ZelShader_samplerSizeFromZelSize(double zelSize) { return zelSize / 2.; }

ZelPoint2d ZelShader_samplerCoordinatesFromZelCoordinates(ZelPoint2d p, ZelImage image) {
    double aspect = image && image->pixelsWide ? (double)image->pixelsHigh / (double)image->pixelsWide : 1.;
    return ZelPoint2d{(float)(p.x / 2. + 0.5), (float)((p.y / 2.) / aspect + 0.5)};
}

ZelShader ZelShader_make_ZelColor(ZelColor color) { return ZelShader_makeUnlitColorShader(color); }
ZelShader ZelShader_make_ZelImage(ZelImage image) { return ZelShader_makeUnlitImageShader(image, 1); }
ZelShader ZelShader_make_ZelShader(ZelShader shader) { return shader; }

void ZelShader_free(void *s) {
    auto *shader = static_cast<_ZelShader *>(s);
    if (!shader) return;
    // Linked programs belong to the program cache, as shader objects belong to
    // the shader cache: other shaders made from the same sources use them.
    ZelText_release(shader->name);
    for (ZelShaderProgram *p : {&shader->pointProgram, &shader->lineProgram, &shader->triangleProgram}) {
        ZelText_release(p->vertexSource);
        ZelText_release(p->geometrySource);
        ZelText_release(p->fragmentSource);
    }
    for (unsigned int i = 0; i < shader->uniformsCount; ++i) {
        ZelShaderUniform &u = shader->uniforms[i];
        if (strcmp(u.type, "ZelImage") == 0) ZelImage_release(u.value.image);
        ZelText_release(u.name);
        ZelText_release(u.type);
    }
    free(shader->uniforms);
    delete lockOf(shader);
    free(shader);
}

ZelShader ZelShader_makeFromJson(json_object *json) {
    if (!json) return nullptr;
    if (json_object_is_type(json, json_type_int)) {
        int64_t address = json_object_get_int64(json);
        if (address) {
            auto *shader = reinterpret_cast<ZelShader>((uintptr_t)address);
            if (zel::heap::isLive(shader, zel::heap::kindOf(ZelShader_free))) return shader;
            ZEL_LOG("Error: %lld is not a shader of this process.", (long long)address);
            return nullptr;
        }
    }
    return ZelShader_makeDefaultShader();
}

json_object *ZelShader_getJson(ZelShader shader) { return json_object_new_int64((int64_t)(uintptr_t)shader); }

char *ZelShader_getSummary(ZelShader shader) { return strdup(shader && shader->name ? shader->name : "(no shader)"); }

ZelShader ZelShader_makeFromString(const char *text) { return zel::json::makeFromString<ZelShader_makeFromJson>(text); }

char *ZelShader_getString(ZelShader shader) { return zel::json::getString<ZelShader_getJson>(shader); }

void ZelShader_retain(ZelShader shader) { ZelRetainF(shader, "ZelShader", 0, ""); }
void ZelShader_release(ZelShader shader) { ZelReleaseF(shader, "ZelShader", 0, ""); }

ZEL_TYPE_MODULE(ZelShader)
