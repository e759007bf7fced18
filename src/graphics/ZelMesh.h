/*
 * Declares the mesh value type and its C interface: a mesh is a pointer to a count and an array of
 * submeshes, and each submesh holds main-memory attribute arrays alongside the GL buffer names and
 * offsets for the same data. Meshes are built either from counts (ZelSubmesh_make) or from buffers
 * that already exist on the GPU (ZelSubmesh_makeGl). They then go through ZelMesh_upload and
 * ZelSubmeshMesh_download, and are shared under retain and release or converted to and from JSON
 * and strings.
 */
#pragma once
// ZelMesh: 3D geometry as one or more submeshes, each a set of vertices with
// per-vertex attributes kept in main memory and, after upload, in one
// interleaved GPU buffer plus an element buffer.
#include <cstdint>

#include "gl/ZelGl.h"
#include "platform/ZelExport.h"
#include "type/geometry/ZelPoint.h"

// Declared here only by name, so the JSON functions below can take and return pointers to it
// without the json-c header.
struct json_object;

// Fixed int32_t values; ZelMesh_elementAssemblyMethodFromCString and
// ZelMesh_cStringForElementAssemblyMethod convert them to and from text.
typedef enum : int32_t {
    ZelMesh_IndividualTriangles = 0,
    ZelMesh_TriangleStrip = 1,
    ZelMesh_TriangleFan = 2,
    ZelMesh_IndividualLines = 3,
    ZelMesh_LineStrip = 4,
    ZelMesh_Points = 5,
} ZelMesh_ElementAssemblyMethod;

// Each attribute pointer addresses vertexCount points, and elements holds elementCount vertex
// indices read according to elementAssemblyMethod.
typedef struct {
    unsigned int vertexCount;
    ZelPoint4d *positions;
    ZelPoint4d *normals;
    ZelPoint4d *tangents;
    ZelPoint4d *bitangents;
    ZelPoint4d *textureCoordinates;
    unsigned int elementCount;
    unsigned int *elements;
    ZelMesh_ElementAssemblyMethod elementAssemblyMethod;
    double primitiveSize;
    GLenum faceCullingMode;
    // The normal, tangent, bitangent and texture-coordinate offsets below locate each attribute
    // inside this one buffer.
    GLuint combinedBuffer;
    unsigned int combinedBufferSize;
    unsigned long normalOffset;
    unsigned long tangentOffset;
    unsigned long bitangentOffset;
    unsigned long textureCoordinateOffset;
    // elementBuffer holds the indices; elementBufferSize is kept next to elementCount.
    GLuint elementBuffer;
    unsigned int elementBufferSize;
} ZelSubmesh;

// submeshes addresses submeshCount entries; callers index it from 0 to submeshCount - 1.
struct _ZelMesh {
    unsigned int submeshCount;
    ZelSubmesh *submeshes;
};
// A ZelMesh is a pointer, so copying one shares the mesh; ZelMesh_copy is the way to get a
// separate one.
typedef struct _ZelMesh *ZelMesh;

ZEL_EXPORT ZelSubmesh ZelSubmesh_make(unsigned int vertexCount, unsigned int elementCount);
ZEL_EXPORT ZelSubmesh ZelSubmesh_makeGl(unsigned int vertexCount, GLuint combinedBuffer,
                                        unsigned int combinedBufferSize, unsigned long normalOffset,
                                        unsigned long tangentOffset, unsigned long bitangentOffset,
                                        unsigned long textureCoordinateOffset, unsigned int elementCount,
                                        GLuint elementBuffer, unsigned int elementBufferSize,
                                        ZelMesh_ElementAssemblyMethod elementAssemblyMethod);
ZEL_EXPORT GLuint ZelSubmesh_getGlMode(ZelSubmesh submesh);
ZEL_EXPORT unsigned long ZelSubmesh_getSplitPrimitiveCount(ZelSubmesh submesh);
ZEL_EXPORT unsigned long ZelSubmesh_getSplitVertexCount(ZelSubmesh submesh);
ZEL_EXPORT char *ZelSubmesh_getSummary(ZelSubmesh submesh);

ZEL_EXPORT ZelMesh ZelMesh_make(unsigned int submeshCount);
ZEL_EXPORT ZelMesh ZelMesh_makeFromSingleSubmesh(ZelSubmesh submesh);
ZEL_EXPORT ZelMesh ZelMesh_makeSingletonFromSingleSubmesh(ZelSubmesh submesh);
ZEL_EXPORT ZelMesh ZelMesh_make_ZelPoint2d(ZelList_ZelPoint2d points,
                                           ZelMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);
ZEL_EXPORT ZelMesh ZelMesh_make_ZelPoint3d(ZelList_ZelPoint3d points,
                                           ZelMesh_ElementAssemblyMethod elementAssemblyMethod, double primitiveSize);
ZEL_EXPORT ZelMesh ZelMesh_makeQuad(void);
ZEL_EXPORT ZelMesh ZelMesh_makeQuadWithoutNormals(void);
ZEL_EXPORT ZelMesh ZelMesh_makeEquilateralTriangle(void);
ZEL_EXPORT void ZelMesh_upload(ZelMesh mesh);
ZEL_EXPORT void ZelSubmeshMesh_download(ZelSubmesh *submesh);
ZEL_EXPORT ZelMesh ZelMesh_copy(ZelMesh mesh);
ZEL_EXPORT ZelBox ZelMesh_bounds(ZelMesh mesh, float matrix[16]);
ZEL_EXPORT ZelMesh_ElementAssemblyMethod ZelMesh_elementAssemblyMethodFromCString(const char *text);
ZEL_EXPORT const char *ZelMesh_cStringForElementAssemblyMethod(ZelMesh_ElementAssemblyMethod method);
// Takes a plain void pointer, unlike the typed functions around it.
ZEL_EXPORT void ZelMesh_free(void *mesh);

ZEL_EXPORT ZelMesh ZelMesh_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelMesh_getJson(ZelMesh mesh);
ZEL_EXPORT char *ZelMesh_getSummary(ZelMesh mesh);
ZEL_EXPORT ZelMesh ZelMesh_makeFromString(const char *text);
ZEL_EXPORT char *ZelMesh_getString(ZelMesh mesh);
ZEL_EXPORT void ZelMesh_retain(ZelMesh mesh);
ZEL_EXPORT void ZelMesh_release(ZelMesh mesh);
// A JSON text with the module's title, description and dependency names.
ZEL_EXPORT const char ZelMesh__moduleDetails[];
