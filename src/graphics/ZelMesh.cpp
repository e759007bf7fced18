/*
 * Builds meshes of triangles, lines or points out of submeshes, each holding per-vertex attributes
 * as four-float arrays in memory. Makers fill a ZelSubmesh, wrap it in a heap-registered mesh and
 * call ZelMesh_upload. ZelMesh_upload packs the present attributes into one interleaved pooled GL
 * buffer plus an element buffer, and records each attribute's byte offset. ZelSubmeshMesh_download
 * uses those offsets to rebuild the in-memory arrays when positions are missing, which
 * ZelMesh_bounds relies on. Each mesh holds one pool reference per buffer name, given back on
 * re-upload and in ZelMesh_free. The quads and the triangle are built once per process, and JSON
 * and string forms carry only the mesh's address.
 */
#include "graphics/ZelMesh.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/ZelJson.h"
#include "type/TypeModuleOf.h"
#include "type/ZelText.h"
#include "type/geometry/ZelList_ZelPoint2d.h"
#include "type/geometry/ZelList_ZelPoint3d.h"

// Module description read as JSON: title, description, keywords and the modules this one depends
// on.
ZEL_EXPORT const char ZelMesh__moduleDetails[] =
    "{\"title\":\"Mesh\",\"description\":\"A 3D shape represented by a set of vertices with associated normals and "
    "other per-vertex data.\",\"keywords\":[\"mesh\",\"vertex\"],\"version\":\"1.0.0\",\"dependencies\":["
    "\"ZelPoint2d\",\"ZelPoint3d\",\"ZelPoint4d\",\"ZelList_ZelPoint2d\",\"ZelList_ZelPoint3d\",\"ZelText\","
    "\"ZelTransform\",\"ZelGlContext\",\"ZelGlPool\"]}";

namespace {

// Pairs an element assembly method's text name with its GL primitive mode.
struct MethodInfo {
    const char *text;
    GLenum mode;
};
// Indexed by the ZelMesh_ElementAssemblyMethod value, both here and in the text lookups below, so
// its order must follow the enum's order from individual triangles to points.
const MethodInfo kMethods[] = {
    {"individualTriangles", GL_TRIANGLES}, {"triangleStrip", GL_TRIANGLE_STRIP}, {"triangleFan", GL_TRIANGLE_FAN},
    {"individualLines", GL_LINES},         {"lineStrip", GL_LINE_STRIP},         {"points", GL_POINTS},
};

// Downloaded arrays are heap values of their own (count 0); arrays made here are plain allocations.
void freeArray(ZelPoint4d *array) {
    if (!array) return;
    // Arrays registered with the heap, such as those rebuilt by download, are disposed of through
    // the heap's retain and release. Plain allocations from this file go straight to free.
    if (zel::heap::isLive(array, zel::heap::kindOf(free))) {
        ZelRetainF(array, __FILE__, __LINE__, __func__);
        ZelReleaseF(array, __FILE__, __LINE__, __func__);
    } else {
        free(array);
    }
}

// Relies on the enum running from 0 up to ZelMesh_Points with no gaps, matching kMethods.
bool knownMethod(ZelMesh_ElementAssemblyMethod method) { return method >= 0 && method <= ZelMesh_Points; }

ZelPoint4d *copyArray(const ZelPoint4d *source, unsigned int count) {
    if (!source) return nullptr;
    // Allocates at least one element, so a zero count still gives a non-null array, and nothing is
    // copied. The copy is a plain allocation, so freeArray frees it with free.
    auto *copy = static_cast<ZelPoint4d *>(malloc(sizeof(ZelPoint4d) * (count ? count : 1)));
    memcpy(copy, source, sizeof(ZelPoint4d) * count);
    return copy;
}

ZelMesh makeMesh(unsigned int submeshCount) {
    // calloc leaves every buffer name, count and pointer at zero until the caller fills the
    // submeshes. The mesh is registered with ZelMesh_free as its destructor.
    auto *mesh = static_cast<_ZelMesh *>(calloc(1, sizeof(_ZelMesh)));
    ZelRegisterF(mesh, ZelMesh_free, __FILE__, __LINE__, __func__, "m");
    mesh->submeshCount = submeshCount;
    mesh->submeshes = static_cast<ZelSubmesh *>(calloc(submeshCount, sizeof(ZelSubmesh)));
    return mesh;
}

// Gives every vertex of a flat shape lying in z = 0 the normal +z, tangent +x and bitangent +y.
void fillQuadAttributes(ZelSubmesh &s, bool withNormals) {
    for (unsigned int i = 0; i < s.vertexCount; ++i) {
        if (withNormals) {
            s.normals[i] = ZelPoint4d{0, 0, 1, 1};
            s.tangents[i] = ZelPoint4d{1, 0, 0, 1};
            s.bitangents[i] = ZelPoint4d{0, 1, 0, 1};
        }
    }
    // Without normals, the three arrays are freed and nulled, so ZelMesh_upload gives them no slot
    // and leaves their offsets at 0.
    if (!withNormals) {
        free(s.normals);
        free(s.tangents);
        free(s.bitangents);
        s.normals = s.tangents = s.bitangents = nullptr;
    }
}

ZelMesh makeQuad(bool withNormals) {
    ZelSubmesh s = ZelSubmesh_make(4, 6);
    // A unit square centred on the origin, with texture coordinates running from (0, 0) at the
    // bottom left to (1, 1) at the top right.
    const float positions[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        s.positions[i] = ZelPoint4d{positions[i][0], positions[i][1], 0, 1};
        s.textureCoordinates[i] = ZelPoint4d{st[i][0], st[i][1], 0, 1};
    }
    fillQuadAttributes(s, withNormals);
    // Two triangles, (-0.5, 0.5) → (-0.5, -0.5) → (0.5, -0.5) and (0.5, -0.5) → (0.5, 0.5) →
    // (-0.5, 0.5). Both wind counterclockwise seen from +z, so the default GL_BACK culling keeps
    // them.
    const unsigned int elements[6] = {2, 0, 1, 1, 3, 2};
    memcpy(s.elements, elements, sizeof elements);
    s.elementAssemblyMethod = ZelMesh_IndividualTriangles;
    return ZelMesh_makeSingletonFromSingleSubmesh(s);
}

template <typename Point, typename List, typename Count, typename Get>
ZelMesh makeFromPoints(List points, ZelMesh_ElementAssemblyMethod method, double primitiveSize, Count count, Get get) {
    // The count is narrowed to unsigned int for the submesh.
    uint64_t n = count(points);
    ZelSubmesh s = ZelSubmesh_make((unsigned int)n, (unsigned int)n);
    // Point meshes carry positions only. Freeing and nulling the other arrays keeps them out of
    // the interleaved buffer.
    free(s.normals);
    free(s.tangents);
    free(s.bitangents);
    free(s.textureCoordinates);
    s.normals = s.tangents = s.bitangents = s.textureCoordinates = nullptr;
    for (uint64_t i = 0; i < n; ++i) {
        // List values are fetched with 1-based indices, so element i + 1 becomes vertex i. The
        // elements run 0, 1, … n-1 in list order.
        Point p = get(points, i + 1);
        float z = 0;
        // Only 3D points carry a z; 2D points lie in z = 0.
        if constexpr (sizeof(Point) == sizeof(ZelPoint3d)) z = p.z;
        s.positions[i] = ZelPoint4d{p.x, p.y, z, 1};
        s.elements[i] = (unsigned int)i;
    }
    s.elementAssemblyMethod = method;
    s.primitiveSize = primitiveSize;
    return ZelMesh_makeFromSingleSubmesh(s);
}

}  // namespace

ZelSubmesh ZelSubmesh_make(unsigned int vertexCount, unsigned int elementCount) {
    ZelSubmesh s{};
    s.vertexCount = vertexCount;
    // Each array gets at least one zeroed element, so a submesh made with zero vertices still has
    // non-null arrays. This also means ZelMesh_upload does not skip it.
    size_t bytes = sizeof(ZelPoint4d) * (vertexCount ? vertexCount : 1);
    s.positions = static_cast<ZelPoint4d *>(calloc(1, bytes));
    s.normals = static_cast<ZelPoint4d *>(calloc(1, bytes));
    s.tangents = static_cast<ZelPoint4d *>(calloc(1, bytes));
    s.bitangents = static_cast<ZelPoint4d *>(calloc(1, bytes));
    s.textureCoordinates = static_cast<ZelPoint4d *>(calloc(1, bytes));
    s.elementCount = elementCount;
    s.elements = static_cast<unsigned int *>(calloc(elementCount ? elementCount : 1, sizeof(unsigned int)));
    s.faceCullingMode = GL_BACK;
    return s;
}

// Describes data already in GL buffers, with no in-memory arrays. Null positions make
// ZelMesh_bounds download them, and ZelMesh_upload skips such submeshes.
ZelSubmesh ZelSubmesh_makeGl(unsigned int vertexCount, GLuint combinedBuffer, unsigned int combinedBufferSize,
                             unsigned long normalOffset, unsigned long tangentOffset, unsigned long bitangentOffset,
                             unsigned long textureCoordinateOffset, unsigned int elementCount, GLuint elementBuffer,
                             unsigned int elementBufferSize, ZelMesh_ElementAssemblyMethod method) {
    ZelSubmesh s{};
    s.vertexCount = vertexCount;
    s.combinedBuffer = combinedBuffer;
    s.combinedBufferSize = combinedBufferSize;
    s.normalOffset = normalOffset;
    s.tangentOffset = tangentOffset;
    s.bitangentOffset = bitangentOffset;
    s.textureCoordinateOffset = textureCoordinateOffset;
    s.elementCount = elementCount;
    s.elementBuffer = elementBuffer;
    s.elementBufferSize = elementBufferSize;
    s.elementAssemblyMethod = method;
    s.faceCullingMode = GL_BACK;
    return s;
}

GLuint ZelSubmesh_getGlMode(ZelSubmesh submesh) {
    // Unknown methods fall back to GL_TRIANGLES.
    return knownMethod(submesh.elementAssemblyMethod) ? kMethods[submesh.elementAssemblyMethod].mode : GL_TRIANGLES;
}

unsigned long ZelSubmesh_getSplitPrimitiveCount(ZelSubmesh s) {
    // Counts primitives as drawn, using the element count when there is one and the vertex count
    // otherwise. For example, a strip of 5 elements gives 3 triangles, 7 individual-triangle
    // elements give 2 (the remainder is dropped), and a line strip of 4 gives 3 lines.
    unsigned long n = s.elementCount ? s.elementCount : s.vertexCount;
    switch (s.elementAssemblyMethod) {
    case ZelMesh_IndividualTriangles: return n / 3;
    case ZelMesh_TriangleStrip: case ZelMesh_TriangleFan: return n >= 2 ? n - 2 : 0;
    case ZelMesh_IndividualLines: return n / 2;
    case ZelMesh_LineStrip: return n >= 1 ? n - 1 : 0;
    case ZelMesh_Points: return n;
    default: return 0;
    }
}

unsigned long ZelSubmesh_getSplitVertexCount(ZelSubmesh s) {
    // Gives the number of vertices needed once strips and fans are split into separate primitives.
    // A triangle strip of 5 gives (5 − 2) × 3 = 9, and a line strip of 4 gives 3 × 2 = 6.
    // Individual primitives and points keep n.
    unsigned long n = s.elementCount ? s.elementCount : s.vertexCount;
    switch (s.elementAssemblyMethod) {
    case ZelMesh_IndividualTriangles: case ZelMesh_IndividualLines: case ZelMesh_Points: return n;
    case ZelMesh_TriangleStrip: case ZelMesh_TriangleFan: return n >= 2 ? (n - 2) * 3 : 0;
    case ZelMesh_LineStrip: return n >= 1 ? (n - 1) * 2 : 0;
    default: return 0;
    }
}

char *ZelSubmesh_getSummary(ZelSubmesh s) {
    if (!s.vertexCount) return strdup("0 vertices");
    const char *joiner, *primitive;
    switch (s.elementAssemblyMethod) {
    case ZelMesh_IndividualTriangles: joiner = ", "; primitive = "triangle"; break;
    case ZelMesh_TriangleStrip: joiner = " in a strip of "; primitive = "triangle"; break;
    case ZelMesh_TriangleFan: joiner = " in a fan of "; primitive = "triangle"; break;
    case ZelMesh_IndividualLines: joiner = ", "; primitive = "line"; break;
    case ZelMesh_LineStrip: joiner = " in a strip of "; primitive = "line"; break;
    case ZelMesh_Points: joiner = ", "; primitive = "point"; break;
    default: joiner = " (unknown element assembly method)"; primitive = ""; break;
    }
    unsigned long primitives = ZelSubmesh_getSplitPrimitiveCount(s);
    // For example, the quad gives "4 vertices, 2 triangles", and the equilateral triangle gives "3
    // vertices in a strip of 1 triangle", each followed by the first position.
    ZelPoint4d first = s.positions ? s.positions[0] : ZelPoint4d{0, 0, 0, 0};
    return ZelText_format("%u %s%s%lu %s%s<br>with first position (%g, %g, %g, %g)", s.vertexCount,
                          s.vertexCount == 1 ? "vertex" : "vertices", joiner, primitives, primitive,
                          primitives == 1 ? "" : "s", first.x, first.y, first.z, first.w);
}

ZelMesh ZelMesh_make(unsigned int submeshCount) {
    // A zero count gives no mesh at all. Otherwise the submeshes start zeroed and nothing is
    // uploaded.
    if (!submeshCount) return nullptr;
    return makeMesh(submeshCount);
}

ZelMesh ZelMesh_makeFromSingleSubmesh(ZelSubmesh submesh) {
    // The mesh takes over the submesh's arrays, which ZelMesh_free releases, and uploads them at
    // once.
    ZelMesh mesh = makeMesh(1);
    mesh->submeshes[0] = submesh;
    ZelMesh_upload(mesh);
    return mesh;
}

ZelMesh ZelMesh_makeSingletonFromSingleSubmesh(ZelSubmesh submesh) {
    auto *mesh = static_cast<_ZelMesh *>(calloc(1, sizeof(_ZelMesh)));
    // Registered as a singleton rather than through ZelRegisterF, for the shared shapes below.
    zel::heap::registerSingleton(mesh, zel::heap::kindOf(ZelMesh_free), "mesh");
    mesh->submeshCount = 1;
    mesh->submeshes = static_cast<ZelSubmesh *>(calloc(1, sizeof(ZelSubmesh)));
    mesh->submeshes[0] = submesh;
    ZelMesh_upload(mesh);
    return mesh;
}

ZelMesh ZelMesh_make_ZelPoint2d(ZelList_ZelPoint2d points, ZelMesh_ElementAssemblyMethod method, double size) {
    return makeFromPoints<ZelPoint2d>(points, method, size, ZelListGetCount_ZelPoint2d, ZelListGetValue_ZelPoint2d);
}

ZelMesh ZelMesh_make_ZelPoint3d(ZelList_ZelPoint3d points, ZelMesh_ElementAssemblyMethod method, double size) {
    return makeFromPoints<ZelPoint3d>(points, method, size, ZelListGetCount_ZelPoint3d, ZelListGetValue_ZelPoint3d);
}

ZelMesh ZelMesh_makeQuad(void) {
    // Built once per process on first call, with thread-safe static initialisation. The extra
    // retain keeps the shared mesh alive however callers release it, and every call returns the
    // same handle.
    static ZelMesh quad = [] {
        ZelMesh m = makeQuad(true);
        ZelMesh_retain(m);
        return m;
    }();
    return quad;
}

ZelMesh ZelMesh_makeQuadWithoutNormals(void) {
    static ZelMesh quad = [] {
        ZelMesh m = makeQuad(false);
        ZelMesh_retain(m);
        return m;
    }();
    return quad;
}

ZelMesh ZelMesh_makeEquilateralTriangle(void) {
    static ZelMesh triangle = [] {
        ZelSubmesh s = ZelSubmesh_make(3, 3);
        const float st[3][2] = {{0.5f, 1}, {0, 0}, {1, 0}};
        for (int i = 0; i < 3; ++i) {
            // Vertices sit at 90°, 210° and 330° on a circle of radius 1/√3, so each side is 1 and
            // the centroid is the origin. The top vertex is at (0, 0.577) with texture coordinate
            // (0.5, 1). Increasing angles wind counterclockwise.
            double a = i * 2 * M_PI / 3 + M_PI / 2;
            s.positions[i] = ZelPoint4d{(float)(cos(a) / sqrt(3.)), (float)(sin(a) / sqrt(3.)), 0, 1};
            s.textureCoordinates[i] = ZelPoint4d{st[i][0], st[i][1], 0, 1};
            s.elements[i] = (unsigned int)i;
        }
        fillQuadAttributes(s, true);
        // Three elements as a strip draw exactly one triangle.
        s.elementAssemblyMethod = ZelMesh_TriangleStrip;
        ZelMesh m = ZelMesh_makeSingletonFromSingleSubmesh(s);
        ZelMesh_retain(m);
        return m;
    }();
    return triangle;
}

void ZelMesh_upload(ZelMesh mesh) {
    if (!mesh) return;
    ZelGlContext context = ZelGlContext_use();
    // Without a GL context nothing is uploaded, and earlier buffer names and offsets are left as
    // they were.
    if (!context) return;
    {
        zel::gl::Current current(context);
        if (current.ok()) {
            GLuint vertexArray = 0;
            glGenVertexArrays(1, &vertexArray);
            glBindVertexArray(vertexArray);
            for (unsigned int m = 0; m < mesh->submeshCount; ++m) {
                ZelSubmesh &s = mesh->submeshes[m];
                // Submeshes with no in-memory positions, such as those made by ZelSubmesh_makeGl,
                // keep their existing buffers.
                if (!s.positions) continue;
                ZelPoint4d *attributes[5] = {s.positions, s.normals, s.tangents, s.bitangents, s.textureCoordinates};
                unsigned long *offsets[5] = {nullptr, &s.normalOffset, &s.tangentOffset, &s.bitangentOffset,
                                             &s.textureCoordinateOffset};
                unsigned int slots = 0;
                int slotOf[5];
                // Each present attribute takes the next 16-byte slot in the order positions,
                // normals, tangents, bitangents, texture coordinates. An absent one gets offset 0,
                // which download reads as missing, since only positions really sit at 0. For
                // example, a quad without normals has 2 slots, with texture coordinates at offset
                // 16.
                for (int a = 0; a < 5; ++a) {
                    slotOf[a] = attributes[a] ? (int)slots++ : -1;
                    if (offsets[a]) *offsets[a] = attributes[a] ? (unsigned long)slotOf[a] * 16 : 0;
                }
                // Each vertex's slots are stored together, with a stride of slots × 16 bytes. The
                // full quad takes 4 × 16 × 5 = 320 bytes.
                size_t size = (size_t)s.vertexCount * 16 * slots;
                std::vector<ZelPoint4d> combined((size_t)s.vertexCount * slots);
                for (unsigned int i = 0; i < s.vertexCount; ++i)
                    for (int a = 0; a < 5; ++a)
                        if (attributes[a]) combined[(size_t)i * slots + (size_t)slotOf[a]] = attributes[a][i];
                // Uploading again replaces this mesh's hold on the buffers of the last upload.
                if (s.combinedBuffer) ZelGlPool_release(ZelGlPool_ArrayBuffer, s.combinedBufferSize, s.combinedBuffer);
                if (s.elementBuffer)
                    ZelGlPool_release(ZelGlPool_ElementArrayBuffer, s.elementBufferSize, s.elementBuffer);
                // The mesh takes its own reference on each fresh pool buffer, given back on the
                // next upload or in ZelMesh_free.
                s.combinedBufferSize = (unsigned int)size;
                s.combinedBuffer = ZelGlPool_use(ZelGlPool_ArrayBuffer, size);
                ZelGlPool_retain(s.combinedBuffer);
                glBindBuffer(GL_ARRAY_BUFFER, s.combinedBuffer);
                glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)size, combined.data(), GL_STREAM_DRAW);
                // No elements, no element buffer (name 0, drawn as nothing).
                s.elementBufferSize = s.elementCount * 4;
                s.elementBuffer = 0;
                if (s.elementCount) {
                    s.elementBuffer = ZelGlPool_use(ZelGlPool_ElementArrayBuffer, s.elementBufferSize);
                    ZelGlPool_retain(s.elementBuffer);
                    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.elementBuffer);
                    glBufferData(GL_ELEMENT_ARRAY_BUFFER, s.elementBufferSize, s.elements, GL_STREAM_DRAW);
                }
            }
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glBindVertexArray(0);
            // The vertex array only serves to have one bound during the upload and is deleted
            // afterwards. The flush submits the data before the context is given up.
            glDeleteVertexArrays(1, &vertexArray);
            glFlush();
        }
    }
    ZelGlContext_disuse(context);
}

void ZelSubmeshMesh_download(ZelSubmesh *submesh) {
    if (!submesh || !submesh->combinedBuffer || !submesh->combinedBufferSize) return;
    ZelSubmesh &s = *submesh;
    unsigned long offsets[4] = {s.normalOffset, s.tangentOffset, s.bitangentOffset, s.textureCoordinateOffset};
    // Positions always take slot 0, and each non-zero offset adds one more slot. This reproduces
    // the stride chosen at upload.
    unsigned int slots = 1;
    for (unsigned long o : offsets)
        if (o) ++slots;
    std::vector<ZelPoint4d> combined(s.combinedBufferSize / sizeof(ZelPoint4d));
    ZelGlContext context = ZelGlContext_use();
    // With no context the arrays are left untouched, so ZelMesh_bounds skips the submesh.
    if (!context) return;
    {
        zel::gl::Current current(context);
        if (current.ok()) {
            glBindBuffer(GL_ARRAY_BUFFER, s.combinedBuffer);
            glFlush();
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, s.combinedBufferSize, combined.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
    }
    ZelGlContext_disuse(context);
    // The vertex count is clamped to whole vertices present in the buffer read back.
    unsigned int vertices = std::min<unsigned int>(s.vertexCount, (unsigned int)(combined.size() / slots));
    auto rebuild = [&](ZelPoint4d **field, unsigned long offset) {
        // Rebuilt arrays are registered with the heap, so freeArray disposes of them through
        // retain and release. Each rebuilt array replaces the one in the field.
        auto *array = static_cast<ZelPoint4d *>(calloc(vertices ? vertices : 1, sizeof(ZelPoint4d)));
        ZelRegisterF(array, free, __FILE__, __LINE__, __func__, "attribute");
        size_t slot = offset / 16;
        for (unsigned int i = 0; i < vertices; ++i) array[i] = combined[(size_t)i * slots + slot];
        freeArray(*field);
        *field = array;
    };
    rebuild(&s.positions, 0);
    ZelPoint4d **fields[4] = {&s.normals, &s.tangents, &s.bitangents, &s.textureCoordinates};
    // Attributes with offset 0 are not rebuilt and keep their current arrays.
    for (int a = 0; a < 4; ++a)
        if (offsets[a]) rebuild(fields[a], offsets[a]);
}

ZelMesh ZelMesh_copy(ZelMesh mesh) {
    if (!mesh) return nullptr;
    // The in-memory arrays are copied into plain allocations. The GL buffer names are shared, each
    // retained so both meshes hold their own reference. The copy is an ordinary registered mesh
    // even when the source is a singleton.
    ZelMesh copy = makeMesh(mesh->submeshCount);
    for (unsigned int m = 0; m < mesh->submeshCount; ++m) {
        const ZelSubmesh &s = mesh->submeshes[m];
        ZelSubmesh &c = copy->submeshes[m];
        c = s;
        c.positions = copyArray(s.positions, s.vertexCount);
        c.normals = copyArray(s.normals, s.vertexCount);
        c.tangents = copyArray(s.tangents, s.vertexCount);
        c.bitangents = copyArray(s.bitangents, s.vertexCount);
        c.textureCoordinates = copyArray(s.textureCoordinates, s.vertexCount);
        if (s.elements) {
            c.elements = static_cast<unsigned int *>(malloc(sizeof(unsigned int) * (s.elementCount ? s.elementCount : 1)));
            memcpy(c.elements, s.elements, sizeof(unsigned int) * s.elementCount);
        }
        ZelGlPool_retain(c.combinedBuffer);
        ZelGlPool_retain(c.elementBuffer);
    }
    return copy;
}

ZelBox ZelMesh_bounds(ZelMesh mesh, float matrix[16]) {
    ZelBox box{};
    if (!mesh) return box;
    // Each position is transformed by the column-major 4×4 matrix as if its w were 1, with no
    // division by the result's w. The minimum and maximum are then taken per axis. For example,
    // the quad with an identity matrix gives centre (0, 0, 0) and size (1, 1, 0).
    float minimum[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, maximum[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    for (unsigned int m = 0; m < mesh->submeshCount; ++m) {
        ZelSubmesh &s = mesh->submeshes[m];
        if (!s.positions) ZelSubmeshMesh_download(&s);
        if (!s.positions) continue;
        for (unsigned int i = 0; i < s.vertexCount; ++i) {
            const ZelPoint4d &p = s.positions[i];
            // Column-major: element (row r, column c) is matrix[c * 4 + r].
            for (int r = 0; r < 3; ++r) {
                float v = matrix[r] * p.x + matrix[4 + r] * p.y + matrix[8 + r] * p.z + matrix[12 + r];
                minimum[r] = std::min(minimum[r], v);
                maximum[r] = std::max(maximum[r], v);
            }
            any = true;
        }
    }
    // No positions anywhere give the zeroed box.
    if (!any) return box;
    box.center = ZelPoint3d{(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2, (minimum[2] + maximum[2]) / 2};
    box.size = ZelPoint3d{maximum[0] - minimum[0], maximum[1] - minimum[1], maximum[2] - minimum[2]};
    return box;
}

ZelMesh_ElementAssemblyMethod ZelMesh_elementAssemblyMethodFromCString(const char *text) {
    // Null or unrecognised text gives individual triangles. A known name gives its index in
    // kMethods, so "triangleFan" gives 2.
    if (text)
        for (int i = 0; i <= ZelMesh_Points; ++i)
            if (strcmp(text, kMethods[i].text) == 0) return (ZelMesh_ElementAssemblyMethod)i;
    return ZelMesh_IndividualTriangles;
}

const char *ZelMesh_cStringForElementAssemblyMethod(ZelMesh_ElementAssemblyMethod method) {
    return knownMethod(method) ? kMethods[method].text : "(unknown element assembly method)";
}

void ZelMesh_free(void *m) {
    auto *mesh = static_cast<_ZelMesh *>(m);
    if (!mesh) return;
    for (unsigned int i = 0; i < mesh->submeshCount; ++i) {
        ZelSubmesh &s = mesh->submeshes[i];
        for (ZelPoint4d *array : {s.positions, s.normals, s.tangents, s.bitangents, s.textureCoordinates})
            freeArray(array);
        free(s.elements);
        if (s.combinedBuffer) ZelGlPool_release(ZelGlPool_ArrayBuffer, s.combinedBufferSize, s.combinedBuffer);
        // Frees the in-memory arrays and elements of each submesh and releases this mesh's
        // reference on each of its buffer names.
        if (s.elementBuffer)  // whatever its size: every holder of a name releases it
            ZelGlPool_release(ZelGlPool_ElementArrayBuffer, s.elementBufferSize, s.elementBuffer);
    }
    free(mesh->submeshes);
    free(mesh);
}

ZelMesh ZelMesh_makeFromJson(json_object *json) {
    if (!json) return nullptr;
    // The JSON holds only the mesh's address as an integer, as written by ZelMesh_getJson. It is
    // accepted only if the heap knows that address as a live mesh of this process. No reference is
    // added for the caller.
    auto *mesh = reinterpret_cast<ZelMesh>((uintptr_t)json_object_get_int64(json));
    if (!mesh) return nullptr;
    if (!zel::heap::isLive(mesh, zel::heap::kindOf(ZelMesh_free))) {
        ZEL_LOG("Error: %p is not a mesh of this process.", (void *)mesh);
        return nullptr;
    }
    return mesh;
}

json_object *ZelMesh_getJson(ZelMesh mesh) { return json_object_new_int64((int64_t)(uintptr_t)mesh); }

char *ZelMesh_getSummary(ZelMesh mesh) {
    if (!mesh || !mesh->submeshCount) return strdup("(empty mesh)");
    std::string text = "Mesh containing: <ul>";
    // Lists at most 20 submeshes as HTML list items, ending with "..." when there are more.
    for (unsigned int i = 0; i < mesh->submeshCount && i < 20; ++i) {
        char *summary = ZelSubmesh_getSummary(mesh->submeshes[i]);
        text += "<li>";
        text += summary;
        text += "</li>";
        free(summary);
    }
    text += mesh->submeshCount > 20 ? "<li>...</li></ul>" : "</ul>";
    return strdup(text.c_str());
}

// Both go through JSON text, so a string round trip also only works within the same process.
ZelMesh ZelMesh_makeFromString(const char *text) { return zel::json::makeFromString<ZelMesh_makeFromJson>(text); }

char *ZelMesh_getString(ZelMesh mesh) { return zel::json::getString<ZelMesh_getJson>(mesh); }

void ZelMesh_retain(ZelMesh mesh) { ZelRetainF(mesh, "ZelMesh", 0, ""); }
void ZelMesh_release(ZelMesh mesh) { ZelReleaseF(mesh, "ZelMesh", 0, ""); }

ZEL_TYPE_MODULE(ZelMesh)
