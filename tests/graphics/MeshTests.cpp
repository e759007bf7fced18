/*
 * Checks meshes on a headless GL context: the shared quad and triangle meshes, uploading a submesh
 * and reading its attributes back from the GPU, and copying and freeing meshes against the buffer
 * pool and heap counters. It also checks the primitive and vertex counts for each element assembly
 * method, and the summary and JSON forms. Every test runs through the Meshes fixture, so GL is set
 * up before any mesh is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "graphics/ZelMesh.h"
#include "heap/ZelHeap.h"
#include "tests/graphics/GlTestSupport.h"
#include "type/geometry/ZelList_ZelPoint2d.h"

namespace {

class Meshes : public ::testing::Test {
protected:
    // Meshes upload buffers when they are made, so the headless context has to exist before the
    // test body runs.
    void SetUp() override { zel::test::useHeadlessGl(); }
};

// The matrices here are column-major: the translation goes in elements 12 to 14, as the moved
// matrix below shows.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(Meshes, SharedQuadSummaryAndBounds) {
    ZelMesh quad = ZelMesh_makeQuad();
    ASSERT_NE(quad, nullptr);
    // A second call to the quad maker is expected to return the very same mesh, not an equal new
    // one.
    EXPECT_EQ(ZelMesh_makeQuad(), quad);
    char *summary = ZelMesh_getSummary(quad);
    EXPECT_STREQ(summary,
                 "Mesh containing: <ul><li>4 vertices, 2 triangles<br>with first position (-0.5, -0.5, 0, 1)</li></ul>");
    free(summary);
    float matrix[16];
    memcpy(matrix, kIdentity, sizeof matrix);
    // The quad's corners run from -0.5 to 0.5 in x and y at z 0, so the identity gives a 1 × 1 × 0
    // box centred at the origin.
    ZelBox box = ZelMesh_bounds(quad, matrix);
    EXPECT_FLOAT_EQ(box.center.x, 0);
    EXPECT_FLOAT_EQ(box.center.y, 0);
    EXPECT_FLOAT_EQ(box.center.z, 0);
    EXPECT_FLOAT_EQ(box.size.x, 1);
    EXPECT_FLOAT_EQ(box.size.y, 1);
    EXPECT_FLOAT_EQ(box.size.z, 0);
    // Translated by (2, 3, 4) and scaled by 2 in x.
    float moved[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
    // Scaling x by 2 widens the box from 1 to 2, and the translation column moves its centre to
    // (2, 3, 4).
    box = ZelMesh_bounds(quad, moved);
    EXPECT_FLOAT_EQ(box.center.x, 2);
    EXPECT_FLOAT_EQ(box.center.y, 3);
    EXPECT_FLOAT_EQ(box.center.z, 4);
    EXPECT_FLOAT_EQ(box.size.x, 2);
    // A singleton survives the release of every holder, its own included.
    ZelMesh_retain(quad);
    // Two releases after one retain would free an ordinary mesh. The submesh is read afterwards to
    // show the singleton is still alive.
    ZelMesh_release(quad);
    ZelMesh_release(quad);
    EXPECT_EQ(quad->submeshes[0].vertexCount, 4u);

    // Without normals, the texture coordinates come straight after the 16-byte position in each
    // vertex, so their offset is 16.
    ZelSubmesh &s = ZelMesh_makeQuadWithoutNormals()->submeshes[0];
    EXPECT_EQ(s.normals, nullptr);
    EXPECT_EQ(s.textureCoordinateOffset, 16u);
    ZelSubmesh &t = ZelMesh_makeEquilateralTriangle()->submeshes[0];
    EXPECT_EQ(t.elementAssemblyMethod, ZelMesh_TriangleStrip);
    EXPECT_NEAR(t.positions[0].y, 1 / sqrt(3.), 1e-6);
}

TEST_F(Meshes, UploadThenDownloadGivesTheSameAttributes) {
    // Three vertices and three elements. Every attribute array is filled below, so all five get
    // uploaded.
    ZelSubmesh s = ZelSubmesh_make(3, 3);
    for (unsigned i = 0; i < 3; ++i) {
        s.positions[i] = ZelPoint4d{(float)i, (float)i * 2, 0.5f, 1};
        s.normals[i] = ZelPoint4d{0, 0, 1, 1};
        s.tangents[i] = ZelPoint4d{1, 0, 0, (float)i};
        s.bitangents[i] = ZelPoint4d{0, 1, 0, 1};
        s.textureCoordinates[i] = ZelPoint4d{(float)i / 2, 1, 0, 1};
        s.elements[i] = i;
    }
    s.elementAssemblyMethod = ZelMesh_TriangleFan;
    ZelMesh mesh = ZelMesh_makeFromSingleSubmesh(s);
    ZelMesh_retain(mesh);
    const ZelSubmesh &up = mesh->submeshes[0];
    ASSERT_NE(up.combinedBuffer, 0u);
    // The vertices are interleaved: 5 attributes of 16 bytes make an 80-byte vertex. That puts
    // normals at 16 and texture coordinates at 64, and gives 3 × 80 = 240 bytes in all.
    EXPECT_EQ(up.combinedBufferSize, 3u * 16 * 5);
    EXPECT_EQ(up.normalOffset, 16u);
    EXPECT_EQ(up.textureCoordinateOffset, 64u);
    // Three elements of 4 bytes each.
    EXPECT_EQ(up.elementBufferSize, 12u);

    // This submesh knows only the GPU buffer names, sizes and offsets. Downloading it has to
    // rebuild every CPU-side array from the combined buffer.
    ZelSubmesh gpuOnly = ZelSubmesh_makeGl(3, up.combinedBuffer, up.combinedBufferSize, up.normalOffset,
                                           up.tangentOffset, up.bitangentOffset, up.textureCoordinateOffset, 3,
                                           up.elementBuffer, up.elementBufferSize, ZelMesh_TriangleFan);
    ZelSubmeshMesh_download(&gpuOnly);
    ASSERT_NE(gpuOnly.positions, nullptr);
    ZelPoint4d *pairs[5][2] = {{up.positions, gpuOnly.positions},
                               {up.normals, gpuOnly.normals},
                               {up.tangents, gpuOnly.tangents},
                               {up.bitangents, gpuOnly.bitangents},
                               {up.textureCoordinates, gpuOnly.textureCoordinates}};
    for (auto &pair : pairs) {
        ASSERT_NE(pair[1], nullptr);
        EXPECT_EQ(memcmp(pair[0], pair[1], 3 * sizeof(ZelPoint4d)), 0);
    }
    // The downloaded arrays have no other holder, so a retain followed by a release lets each of
    // them go.
    for (ZelPoint4d *array : {gpuOnly.positions, gpuOnly.normals, gpuOnly.tangents, gpuOnly.bitangents,
                              gpuOnly.textureCoordinates}) {
        ZelRetain(array);
        ZelRelease(array);
    }

    // A copy shares the GPU buffers and owns its arrays.
    zel::gl::PoolStats before = zel::gl::bufferPoolStats();
    ZelMesh copy = ZelMesh_copy(mesh);
    ZelMesh_retain(copy);
    EXPECT_EQ(copy->submeshes[0].combinedBuffer, up.combinedBuffer);
    EXPECT_NE(copy->submeshes[0].positions, up.positions);
    ZelMesh_release(mesh);
    // Releasing the original must not give any buffer back, because the copy still names the same
    // combined buffer.
    EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse);  // still held by the copy
    EXPECT_EQ(copy->submeshes[0].positions[2].y, 4);
    ZelMesh_release(copy);
    // Releasing the last holder gives two buffers back to the pool.
    EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse - 2);
}

// An empty point list makes a mesh of no vertices and no elements (uploaded
// as it is made): copying and freeing it gives back every buffer and every
// heap value, and so does uploading it once more.
TEST_F(Meshes, EmptyPointListLeavesNoBufferBehind) {
    // The first pass frees the mesh as made. The second uploads it again before copying, so both
    // paths are checked against the same counters.
    for (bool uploadAgain : {false, true}) {
        SCOPED_TRACE(uploadAgain ? "uploaded again" : "uploaded once");
        const zel::gl::PoolStats before = zel::gl::bufferPoolStats();
        const size_t live = zel::heap::liveCount();
        ZelList_ZelPoint2d points = ZelListCreate_ZelPoint2d();
        ZelRetain(points);
        // The last argument is the primitive size. With no points, the submesh ends up with zero
        // elements.
        ZelMesh mesh = ZelMesh_make_ZelPoint2d(points, ZelMesh_Points, 1);
        ZelRelease(points);
        ZelMesh_retain(mesh);
        ASSERT_EQ(mesh->submeshes[0].elementCount, 0u);
        if (uploadAgain) ZelMesh_upload(mesh);
        ZelMesh copy = ZelMesh_copy(mesh);
        ZelMesh_retain(copy);
        ZelMesh_release(mesh);
        ZelMesh_release(copy);
        EXPECT_EQ(zel::gl::bufferPoolStats().inUse, before.inUse);
        EXPECT_EQ(zel::heap::liveCount(), live);
    }
}

TEST_F(Meshes, SplitCountsByAssemblyMethod) {
    struct Case {
        ZelMesh_ElementAssemblyMethod method;
        unsigned elements;
        unsigned long primitives, vertices;
        GLenum mode;
        const char *text;
    } cases[] = {
        {ZelMesh_IndividualTriangles, 6, 2, 6, GL_TRIANGLES, "individualTriangles"},
        {ZelMesh_TriangleStrip, 5, 3, 9, GL_TRIANGLE_STRIP, "triangleStrip"},
        {ZelMesh_TriangleFan, 4, 2, 6, GL_TRIANGLE_FAN, "triangleFan"},
        {ZelMesh_IndividualLines, 6, 3, 6, GL_LINES, "individualLines"},
        {ZelMesh_LineStrip, 5, 4, 8, GL_LINE_STRIP, "lineStrip"},
        {ZelMesh_Points, 7, 7, 7, GL_POINTS, "points"},
        {(ZelMesh_ElementAssemblyMethod)9, 6, 0, 0, GL_TRIANGLES, "(unknown element assembly method)"},
    };
    for (const Case &c : cases) {
        // The zeroed submesh has 100 vertices, which is more than any element count here, so the
        // expected counts follow the element count. For example, a strip of 5 elements gives 3
        // triangles of 3 vertices each (9), and a line strip of 5 gives 4 lines (8 vertices).
        ZelSubmesh s{};
        s.vertexCount = 100;
        s.elementCount = c.elements;
        s.elementAssemblyMethod = c.method;
        EXPECT_EQ(ZelSubmesh_getSplitPrimitiveCount(s), c.primitives) << c.text;
        EXPECT_EQ(ZelSubmesh_getSplitVertexCount(s), c.vertices) << c.text;
        EXPECT_EQ(ZelSubmesh_getGlMode(s), c.mode) << c.text;
        EXPECT_STREQ(ZelMesh_cStringForElementAssemblyMethod(c.method), c.text);
        // The value 9 is beyond Points and has no name to parse back, so only the known methods go
        // through the round trip.
        if (c.method <= ZelMesh_Points) {
            EXPECT_EQ(ZelMesh_elementAssemblyMethodFromCString(c.text), c.method);
        }
    }
    // An unrecognised name falls back to individual triangles.
    EXPECT_EQ(ZelMesh_elementAssemblyMethodFromCString("nonsense"), ZelMesh_IndividualTriangles);
}

TEST_F(Meshes, SummariesAndMakers) {
    EXPECT_EQ(ZelMesh_make(0), nullptr);
    char *summary = ZelMesh_getSummary(nullptr);
    EXPECT_STREQ(summary, "(empty mesh)");
    free(summary);

    // The summary lists at most 20 submeshes and then ends with an ellipsis item.
    ZelMesh many = ZelMesh_make(21);
    ZelMesh_retain(many);
    summary = ZelMesh_getSummary(many);
    std::string text = summary;
    free(summary);
    size_t items = 0;
    for (size_t p = text.find("<li>0 vertices</li>"); p != std::string::npos; p = text.find("<li>0 vertices</li>", p + 1))
        ++items;
    EXPECT_EQ(items, 20u);
    // The ellipsis item and the closing list tag together are exactly 17 characters long.
    EXPECT_EQ(text.substr(text.size() - 17), "<li>...</li></ul>");
    ZelMesh_release(many);

    ZelList_ZelPoint2d points = ZelListCreate_ZelPoint2d();
    for (int i = 0; i < 5; ++i) ZelListAppendValue_ZelPoint2d(points, ZelPoint2d{(float)i, 1});
    ZelRetain(points);
    // Five points make a line strip of 4 lines, each 0.1 wide.
    ZelMesh strip = ZelMesh_make_ZelPoint2d(points, ZelMesh_LineStrip, 0.1);
    ZelMesh_retain(strip);
    ZelRelease(points);
    summary = ZelSubmesh_getSummary(strip->submeshes[0]);
    EXPECT_STREQ(summary, "5 vertices in a strip of 4 lines<br>with first position (0, 1, 0, 1)");
    free(summary);
    // Only positions are uploaded for a point list: 5 × 16 = 80 bytes.
    EXPECT_EQ(strip->submeshes[0].combinedBufferSize, 5u * 16);
    EXPECT_DOUBLE_EQ(strip->submeshes[0].primitiveSize, 0.1);

    char *json = ZelMesh_getString(strip);
    // Reading back the mesh's own text is expected to give the same mesh, not a new one.
    EXPECT_EQ(ZelMesh_makeFromString(json), strip);
    free(json);
    EXPECT_EQ(ZelMesh_makeFromJson(nullptr), nullptr);
    ZelMesh_release(strip);
}

}  // namespace
