// Shader records, uniforms, lazy program upload, activation.
//
// Linked programs are cached process-wide by their shader objects, so that
// every shader made from the same sources (a colour image per frame, say)
// reuses one program and the driver's compiled code for it. Because uniform
// values live in the program, a program is locked from activation to
// deactivation, and a record activating a program another record used last
// first puts back the default value (captured after linking) of every uniform
// it does not set itself: no record ever draws with another's values. The
// cache counts the records using each program; programs no record uses are
// kept for reuse up to a small number, and the oldest beyond it are deleted.
//
// Programs are also cached per GL context. Drivers keep a copy of a program's
// uniform values per context and refresh it only from that context's own
// uniform calls (Mesa skips a call that sets the value the program already
// holds), so a program shared by two contexts draws in one context with the
// values the other left. A record drawn in several contexts has one program
// in each.
#include "graphics/ZelShader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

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
    ZelGlContext context;
    GLuint vertex, geometry, fragment;
    bool operator<(const ProgramKey &o) const {
        return std::tie(context, vertex, geometry, fragment) < std::tie(o.context, o.vertex, o.geometry, o.fragment);
    }
};

// One element of an active uniform with the value it has right after linking
// (0, or the initialiser the source gives it).
struct UniformDefault {
    GLint location;
    GLenum type;
    union {
        GLfloat floats[16];
        GLint ints[16];
        GLuint uints[16];
    } value;
};

struct CachedProgram {
    GLuint name = 0;
    std::recursive_mutex inUse;  // held from activation to deactivation
    unsigned users = 0;          // program slots of live shader records naming it
    std::vector<UniformDefault> defaults;  // written once, at link time
    // The record whose values the program holds; null: only defaults so far.
    std::atomic<const void *> lastUser{nullptr};
};

// Stands for a freed record in lastUser: its values may still be in the program.
const void *const kFreedRecord = reinterpret_cast<const void *>(uintptr_t(1));

// Programs no record uses wait here for a record made from the same sources
// (a colour image per frame makes and frees one record each time); beyond
// this many, the oldest is deleted.
constexpr size_t kIdlePrograms = 16;

struct ProgramCache {
    std::mutex mutex;
    std::map<ProgramKey, CachedProgram *> programs;
    std::map<GLuint, CachedProgram *> byName;
    std::deque<CachedProgram *> idle;  // users == 0, oldest first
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

// What a record keeps beside its public fields: its lock, and the program
// linked for each context and primitive kind it was drawn with.
struct RecordState {
    std::mutex mutex;
    struct Linked {
        ZelGlContext context;
        const ZelShaderProgram *slot;
        GLuint program;
    };
    std::vector<Linked> linked;
};

RecordState *stateOf(ZelShader shader) { return static_cast<RecordState *>(shader->lock); }
std::mutex *lockOf(ZelShader shader) { return &stateOf(shader)->mutex; }

// The program `shader` linked for `slot` in `context`; 0 when there is none yet.
// Called with the shader's lock held.
GLuint linkedProgram(ZelShader shader, const ZelShaderProgram *slot, ZelGlContext context) {
    for (const RecordState::Linked &l : stateOf(shader)->linked)
        if (l.context == context && l.slot == slot) return l.program;
    return 0;
}

enum class UniformKind { Float, Int, Uint, Matrix, Unknown };

// How a uniform of GL type `type` is read and written, and how many components it has.
UniformKind uniformKind(GLenum type, int *components) {
    switch (type) {
    case GL_FLOAT: *components = 1; return UniformKind::Float;
    case GL_FLOAT_VEC2: *components = 2; return UniformKind::Float;
    case GL_FLOAT_VEC3: *components = 3; return UniformKind::Float;
    case GL_FLOAT_VEC4: *components = 4; return UniformKind::Float;
    case GL_INT: case GL_BOOL: *components = 1; return UniformKind::Int;
    case GL_INT_VEC2: case GL_BOOL_VEC2: *components = 2; return UniformKind::Int;
    case GL_INT_VEC3: case GL_BOOL_VEC3: *components = 3; return UniformKind::Int;
    case GL_INT_VEC4: case GL_BOOL_VEC4: *components = 4; return UniformKind::Int;
    case GL_UNSIGNED_INT: *components = 1; return UniformKind::Uint;
    case GL_UNSIGNED_INT_VEC2: *components = 2; return UniformKind::Uint;
    case GL_UNSIGNED_INT_VEC3: *components = 3; return UniformKind::Uint;
    case GL_UNSIGNED_INT_VEC4: *components = 4; return UniformKind::Uint;
    case GL_FLOAT_MAT2: *components = 4; return UniformKind::Matrix;
    case GL_FLOAT_MAT3: *components = 9; return UniformKind::Matrix;
    case GL_FLOAT_MAT4: *components = 16; return UniformKind::Matrix;
    case GL_FLOAT_MAT2x3: case GL_FLOAT_MAT3x2: *components = 6; return UniformKind::Matrix;
    case GL_FLOAT_MAT2x4: case GL_FLOAT_MAT4x2: *components = 8; return UniformKind::Matrix;
    case GL_FLOAT_MAT3x4: case GL_FLOAT_MAT4x3: *components = 12; return UniformKind::Matrix;
    default: *components = 1; return UniformKind::Int;  // samplers and images: a unit number
    }
}

// The value of every element of every active uniform of a freshly linked program.
std::vector<UniformDefault> captureDefaults(GLuint program) {
    std::vector<UniformDefault> defaults;
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::vector<char> name((size_t)std::max(longest, 1) + 16);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, (GLuint)i, (GLsizei)name.size() - 16, nullptr, &size, &type, name.data());
        std::string base = name.data();
        bool isArray = base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0;
        if (isArray) base.resize(base.size() - 3);
        for (GLint element = 0; element < size; ++element) {
            std::string elementName = isArray ? base + "[" + std::to_string(element) + "]" : base;
            UniformDefault d{};
            d.location = glGetUniformLocation(program, elementName.c_str());
            if (d.location < 0) continue;  // built-in (gl_...) or block member
            d.type = type;
            int components;
            switch (uniformKind(type, &components)) {
            case UniformKind::Float: case UniformKind::Matrix:
                glGetUniformfv(program, d.location, d.value.floats);
                break;
            case UniformKind::Uint: glGetUniformuiv(program, d.location, d.value.uints); break;
            default: glGetUniformiv(program, d.location, d.value.ints); break;
            }
            defaults.push_back(d);
        }
    }
    return defaults;
}

// Writes a captured default back into the program in use.
void restoreDefault(const UniformDefault &d) {
    int components;
    UniformKind kind = uniformKind(d.type, &components);
    switch (kind) {
    case UniformKind::Float:
        switch (components) {
        case 1: glUniform1fv(d.location, 1, d.value.floats); break;
        case 2: glUniform2fv(d.location, 1, d.value.floats); break;
        case 3: glUniform3fv(d.location, 1, d.value.floats); break;
        default: glUniform4fv(d.location, 1, d.value.floats); break;
        }
        break;
    case UniformKind::Uint:
        switch (components) {
        case 1: glUniform1uiv(d.location, 1, d.value.uints); break;
        case 2: glUniform2uiv(d.location, 1, d.value.uints); break;
        case 3: glUniform3uiv(d.location, 1, d.value.uints); break;
        default: glUniform4uiv(d.location, 1, d.value.uints); break;
        }
        break;
    case UniformKind::Matrix:
        switch (d.type) {
        case GL_FLOAT_MAT2: glUniformMatrix2fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT3: glUniformMatrix3fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT4: glUniformMatrix4fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT2x3: glUniformMatrix2x3fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT3x2: glUniformMatrix3x2fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT2x4: glUniformMatrix2x4fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT4x2: glUniformMatrix4x2fv(d.location, 1, GL_FALSE, d.value.floats); break;
        case GL_FLOAT_MAT3x4: glUniformMatrix3x4fv(d.location, 1, GL_FALSE, d.value.floats); break;
        default: glUniformMatrix4x3fv(d.location, 1, GL_FALSE, d.value.floats); break;
        }
        break;
    default:
        switch (components) {
        case 1: glUniform1iv(d.location, 1, d.value.ints); break;
        case 2: glUniform2iv(d.location, 1, d.value.ints); break;
        case 3: glUniform3iv(d.location, 1, d.value.ints); break;
        default: glUniform4iv(d.location, 1, d.value.ints); break;
        }
        break;
    }
}

// Runs `work` with a current context: the one this thread is already using, or one of its own.
template <typename Work>
void withSomeContext(Work work) {
    if (zel::gl::currentContext()) {
        work();
        return;
    }
    ZelGlContext context = ZelGlContext_use();
    if (!context) return;
    {
        zel::gl::Current scope(context);
        if (scope.ok()) work();
    }
    ZelGlContext_disuse(context);
}

// A record lets go of the program it named. A program no record uses goes to
// the idle list; the oldest idle programs beyond kIdlePrograms are deleted,
// under the cache's lock, so that a program linked at the same time (which
// may get a freed name) is never deleted in its place.
void releaseProgram(const void *record, GLuint name) {
    if (!name) return;
    // Returns false, leaving everything as it was, when a program must be deleted and cannot be.
    auto release = [&](bool canDelete) {
        ProgramCache &cache = programCache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.byName.find(name);
        if (it == cache.byName.end()) return true;
        CachedProgram *cached = it->second;
        if (cached->users == 1 && cache.idle.size() >= kIdlePrograms && !canDelete) return false;
        // A record made later at the same address must not pass for this one.
        const void *expected = record;
        cached->lastUser.compare_exchange_strong(expected, kFreedRecord);
        if (cached->users > 0 && --cached->users > 0) return true;
        cache.idle.push_back(cached);
        while (cache.idle.size() > kIdlePrograms) {
            CachedProgram *oldest = cache.idle.front();
            cache.idle.pop_front();
            cache.byName.erase(oldest->name);
            for (auto entry = cache.programs.begin(); entry != cache.programs.end(); ++entry)
                if (entry->second == oldest) {
                    cache.programs.erase(entry);
                    break;
                }
            glDeleteProgram(oldest->name);
            delete oldest;
        }
        return true;
    };
    if (zel::gl::currentContext()) {
        release(true);
        return;
    }
    if (!release(false)) withSomeContext([&] { release(true); });
}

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

// The program of `method` for `context`, compiling the record's shaders and
// linking (or finding in the cache) the program when the context has none yet;
// 0 when the record has no such program or it does not build.
// Called with the shader's lock held.
GLuint ensureUploaded(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context) {
    ZelShaderProgram *program = programFor(shader, method);
    if (GLuint linked = linkedProgram(shader, program, context)) return linked;
    if (!program->vertexSource) return 0;
    zel::gl::Current current(context);
    if (!current.ok()) return 0;
    const char *name = shader->name ? shader->name : "";

    // Shader objects hold no state of their own: one set serves every context.
    bool compiled = program->glVertexShaderName && (!program->geometrySource || program->glGeometryShaderName) &&
                    (!program->fragmentSource || program->glFragmentShaderName);
    if (!compiled) {
        program->glVertexShaderName = zel::gl::useShader(context, GL_VERTEX_SHADER, program->vertexSource, name);
        bool isLineMethod = method == ZelMesh_IndividualLines || method == ZelMesh_LineStrip;
        bool isPointMethod = method == ZelMesh_Points;
        GLenum inputType = isLineMethod ? GL_LINES : isPointMethod ? GL_POINTS : GL_TRIANGLES;
        GLenum outputType = GL_TRIANGLE_STRIP;
        if (!program->fragmentSource)
            outputType = isLineMethod ? GL_LINE_STRIP : isPointMethod ? GL_POINTS : GL_TRIANGLE_STRIP;
        if (program->geometrySource) {
            // The GL offers geometry shaders through GLSL 1.50 only: declare the
            // primitive types and the vertex count in the source itself.
            int perPrimitive = outputType == GL_TRIANGLE_STRIP ? 3 : outputType == GL_LINE_STRIP ? 2 : 1;
            std::string source =
                zel::gl::rewriteGeometrySource(program->geometrySource, inputType, outputType,
                                               (int)program->expectedOutputPrimitiveCount * perPrimitive);
            program->glGeometryShaderName = zel::gl::useShader(context, GL_GEOMETRY_SHADER, source.c_str(), name);
        }
        if (program->fragmentSource)
            program->glFragmentShaderName =
                zel::gl::useShader(context, GL_FRAGMENT_SHADER, program->fragmentSource, name);
        if (!program->glVertexShaderName || (program->geometrySource && !program->glGeometryShaderName) ||
            (program->fragmentSource && !program->glFragmentShaderName))
            return 0;  // the compiler's message has been logged
    }

    auto remember = [&](GLuint glProgram) {
        stateOf(shader)->linked.push_back({context, program, glProgram});
        if (!program->glProgramName) program->glProgramName = glProgram;  // the first context's, for readers
        return glProgram;
    };
    ProgramKey key{context, program->glVertexShaderName, program->glGeometryShaderName,
                   program->glFragmentShaderName};
    ProgramCache &cache = programCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.programs.find(key);
    if (it != cache.programs.end()) {
        if (it->second->users++ == 0)
            cache.idle.erase(std::find(cache.idle.begin(), cache.idle.end(), it->second));
        return remember(it->second->name);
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
    cached->users = 1;
    cached->defaults = captureDefaults(glProgram);
    cache.programs[key] = cached;
    cache.byName[glProgram] = cached;
    return remember(glProgram);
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
ProgramCacheStats programCacheStats() {
    ProgramCache &cache = programCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return {cache.byName.size() - cache.idle.size(), cache.idle.size()};
}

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
    shader->lock = new RecordState;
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
    GLuint program = ensureUploaded(shader, method, context);
    if (!program) return false;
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
    GLuint program = ensureUploaded(shader, method, context);
    if (!program) {
        ZEL_LOG("Error: '%s' doesn't have a program for the requested inputPrimitiveMode.", shader->name);
        lockOf(shader)->unlock();
        return 0;
    }
    zel::gl::Current current(context);
    if (!current.ok()) {
        lockOf(shader)->unlock();
        return 0;
    }
    CachedProgram *cached = cachedProgram(program);
    if (cached) cached->inUse.lock();
    glUseProgram(program);
    std::vector<GLint> setLocations;
    GLint unit = 0;
    for (unsigned int i = 0; i < shader->uniformsCount; ++i) {
        const ZelShaderUniform &u = shader->uniforms[i];
        GLint location = glGetUniformLocation(program, u.name);
        if (location == -1) continue;
        setLocations.push_back(location);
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
    // Whatever another record left in the program reads as the default here.
    if (cached && cached->lastUser.load() != shader) {
        if (cached->lastUser.load())
            for (const UniformDefault &d : cached->defaults)
                if (std::find(setLocations.begin(), setLocations.end(), d.location) == setLocations.end())
                    restoreDefault(d);
        cached->lastUser.store(shader);
    }
    glActiveTexture(GL_TEXTURE0);
    return program;
}

void ZelShader_deactivate(ZelShader shader, ZelMesh_ElementAssemblyMethod method, ZelGlContext context) {
    if (!shader) return;
    // The program activate used: linked for this context and kept while the record lives.
    GLuint program = linkedProgram(shader, programFor(shader, method), context);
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
    // Linked programs belong to the program cache, shared by every record made
    // from the same sources; the record lets go of its share. (Shader objects
    // stay in the shader cache.)
    ZelText_release(shader->name);
    for (const RecordState::Linked &l : stateOf(shader)->linked) releaseProgram(shader, l.program);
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
    delete stateOf(shader);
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
