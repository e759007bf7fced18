/*
 * Builds ZelShader records, sets their uniforms or sources, and draws them through an image
 * renderer on a headless GL context. Each test then checks the record's fields, the captured
 * stderr, or the RGBA bytes read back. The Shaders fixture takes one context per test in SetUp and
 * gives it back in TearDown. Its draw helper is the shared path from a shader to pixel bytes.
 * Tests on the program cache compare programCacheStats with the values read at the test's start,
 * not with absolute numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <json-c/json.h>

#include "graphics/ZelImage.h"
#include "graphics/ZelImageRenderer.h"
#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "type/color/ZelList_ZelColor.h"
#include "tests/graphics/GlTestSupport.h"

namespace {

class Shaders : public ::testing::Test {
protected:
    // Headless GL is selected before the context is taken, and that context is the one the
    // helper's renderer and the direct activate calls use.
    void SetUp() override {
        zel::test::useHeadlessGl();
        context = ZelGlContext_use();
    }
    // Only the fixture's own context is given back here; a test that takes a second context gives
    // that one back itself.
    void TearDown() override { ZelGlContext_disuse(context); }

    // Draws `shader` at w x h and returns the RGBA bytes (the shader is consumed).
    std::vector<unsigned char> draw(ZelShader shader, unsigned w, unsigned h) {
        // The share taken here and dropped at the end leaves a caller-retained shader alive. A
        // freshly made shader passed straight in has no other share, so it goes with the release
        // below; that is why the tests copy a shader's name before drawing it.
        ZelShader_retain(shader);
        // The renderer is released right after drawing; the image it returned is read afterwards
        // under its own retain.
        ZelImageRenderer renderer = ZelImageRenderer_make(context);
        ZelRetain(renderer);
        // A null image means nothing was drawn, for example when the shader has no program that
        // compiles. The helper then returns an empty vector, which tests check with empty().
        ZelImage image = ZelImageRenderer_draw(renderer, shader, w, h, ZelImageColorDepth_8bpc);
        ZelRelease(renderer);
        ZelShader_release(shader);
        std::vector<unsigned char> result;
        if (!image) return result;
        ZelImage_retain(image);
        unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
        // The buffer holds w*h RGBA bytes. For 16x16 the centre pixel (8, 8) starts at byte
        // (8*16+8)*4 = 544, and byte 3 is the alpha of the first pixel, a corner.
        result.assign(bytes, bytes + w * h * 4);
        free(bytes);
        ZelImage_release(image);
        return result;
    }
    ZelGlContext context = nullptr;
};

// Three sets on two names leave two entries. The second set of "alpha" replaces the first in its
// slot 0, and the entry's type changes from ZelReal to ZelInteger along with its value.
TEST_F(Shaders, SettingAUniformTwiceKeepsOneWithTheLastValue) {
    ZelShader shader = ZelShader_make("s");
    ZelShader_retain(shader);
    ZelShader_setUniform_ZelReal(shader, "alpha", 0.25);
    ZelShader_setUniform_ZelReal(shader, "beta", 1);
    ZelShader_setUniform_ZelInteger(shader, "alpha", 3);
    ASSERT_EQ(shader->uniformsCount, 2u);
    EXPECT_STREQ(shader->uniforms[0].name, "alpha");
    EXPECT_STREQ(shader->uniforms[0].type, "ZelInteger");
    EXPECT_EQ(shader->uniforms[0].value.integer, 3);
    // An image uniform holds a share of its image until it is replaced.
    ZelImage image = ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 2, 2);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    EXPECT_EQ(zel::heap::referenceCount(image), 1);
    EXPECT_EQ(ZelShader_getUniform_ZelImage(shader, "texture"), image);
    // Asking for an image under a name whose uniform holds another type gives null.
    EXPECT_EQ(ZelShader_getUniform_ZelImage(shader, "alpha"), nullptr);
    // Replacing the image uniform with a real drops the image's only share, so the live count
    // falls by exactly one.
    size_t live = zel::heap::liveCount();
    ZelShader_setUniform_ZelReal(shader, "texture", 1);
    EXPECT_EQ(zel::heap::liveCount(), live - 1);  // the image went with its last share
    ZelShader_release(shader);
}

TEST_F(Shaders, MissingProgramLogsAndDrawsNothing) {
    ZelShader shader = ZelShader_makeUnlitAlphaPassthruImageShader(nullptr, false);  // triangle program only
    ZelShader_retain(shader);
    testing::internal::CaptureStderr();
    // Activating for a mode the shader has no program for returns 0, the failure value, and logs a
    // line naming the shader.
    EXPECT_EQ(ZelShader_activate(shader, ZelMesh_LineStrip, context), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Error: 'Image Shader (Unlit, AlphaPassthru)' doesn't have a program for the requested "
                  "inputPrimitiveMode."),
              std::string::npos);
    // The lock was given back: the shader can still be changed and drawn.
    ZelShader_setUniform_ZelReal(shader, "x", 1);
    // After the failed activation, a triangle activation succeeds and is paired with a deactivate
    // for the same mode and context.
    EXPECT_NE(ZelShader_activate(shader, ZelMesh_IndividualTriangles, context), 0u);
    ZelShader_deactivate(shader, ZelMesh_IndividualTriangles, context);
    ZelShader_release(shader);
}

TEST_F(Shaders, BrokenSourceLogsTheCompilerMessageWithTheNameAndDrawsNothing) {
    ZelShader shader = ZelShader_make("Broken Shader");
    // Only a fragment source is given, and it uses an undeclared identifier, so compiling fails.
    // The shader is not retained, so draw frees it.
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr,
                        "#version 120\nvoid main() { gl_FragColor = undeclaredThing; }");
    testing::internal::CaptureStderr();
    // The failed compile shows as an empty pixel vector, and the log carries both the record's
    // name and the compiler's text.
    EXPECT_TRUE(draw(shader, 4, 4).empty());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Broken Shader"), std::string::npos);
    EXPECT_NE(log.find("undeclaredThing"), std::string::npos);
}

// Records made from the same sources share one linked program, yet a uniform
// a record leaves unset reads as GLSL's default (0, or the source's
// initialiser), whatever another record set before.
TEST_F(Shaders, RecordsSharingAProgramNeverSeeEachOthersUniforms) {
    // gain has no initialiser, so it reads 0; bias starts at 0.5. Record a sets gain 1 and bias 0,
    // giving red 255 and green 0. Record b sets nothing, giving red 0 and green 0.5*255 = 127.5,
    // which is checked as 128 within 1.
    const char *source =
        "#version 120\nuniform float gain; uniform float bias = 0.5; void main() { gl_FragColor = vec4(gain, bias, "
        "0., 1.); }";
    ZelShader a = ZelShader_make("a");
    ZelShader b = ZelShader_make("b");
    ZelShader_retain(a);
    ZelShader_retain(b);
    ZelShader_addSource(a, ZelMesh_IndividualTriangles, nullptr, nullptr, source);
    ZelShader_addSource(b, ZelMesh_IndividualTriangles, nullptr, nullptr, source);
    ZelShader_setUniform_ZelReal(a, "gain", 1);
    ZelShader_setUniform_ZelReal(a, "bias", 0);
    // The order a, b, a, b, b makes each record draw right after the other one, and b also draw
    // twice in a row, all on the one shared program.
    struct Step {
        ZelShader shader;
        int red, green;
    } steps[] = {{a, 255, 0}, {b, 0, 128}, {a, 255, 0}, {b, 0, 128}, {b, 0, 128}};
    for (const Step &step : steps) {
        std::vector<unsigned char> pixels = draw(step.shader, 1, 1);
        ASSERT_EQ(pixels.size(), 4u);
        EXPECT_EQ(pixels[0], step.red) << step.shader->name;
        EXPECT_NEAR(pixels[1], step.green, 1) << step.shader->name;
    }
    // Program names are read after drawing, once linking has happened; the two records hold the
    // same nonzero name.
    EXPECT_NE(a->triangleProgram.glProgramName, 0u);
    EXPECT_EQ(a->triangleProgram.glProgramName, b->triangleProgram.glProgramName) << "linking is shared";
    ZelShader_release(a);
    ZelShader_release(b);
}

// Drivers keep a copy of a program's uniform values per context, refreshed
// only from that context's own uniform calls: a program linked once and used
// by two contexts would draw one context's values in the other (seen as the
// painting losing its strokes while its window drew). Each context gets
// programs of its own, so a record drawn in turn in two contexts always draws
// its current values.
TEST_F(Shaders, ARecordDrawnInTurnInTwoContextsDrawsItsCurrentValuesInEach) {
    // A second context is taken so the same record can be drawn in two contexts through a renderer
    // on each.
    ZelGlContext other = ZelGlContext_use();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, context);
    ZelImageRenderer here = ZelImageRenderer_make(context), there = ZelImageRenderer_make(other);
    ZelRetain(here);
    ZelRetain(there);
    ZelShader shader = ZelShader_make("gain");
    ZelShader_retain(shader);
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr,
                        "#version 120\nuniform float gain; void main() { gl_FragColor = vec4(gain, 0., 0., 1.); }");
    struct Step {
        ZelImageRenderer renderer;
        double gain;
        int red;
    } steps[] = {{here, 1, 255}, {there, 0, 0}, {here, 0, 0}, {there, 1, 255}, {here, 1, 255}, {here, 0, 0}};
    int index = 0;
    for (const Step &step : steps) {
        // The value is set on the record before each draw, and the renderer in that step reads
        // whatever the record holds now.
        ZelShader_setUniform_ZelReal(shader, "gain", step.gain);
        ZelImage image = ZelImageRenderer_draw(step.renderer, shader, 1, 1, ZelImageColorDepth_8bpc);
        ASSERT_NE(image, nullptr);
        ZelImage_retain(image);
        unsigned char *bytes = ZelImage_copyBuffer(image, GL_RGBA);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[0], step.red) << "step " << index;
        free(bytes);
        ZelImage_release(image);
        ++index;
    }
    ZelShader_release(shader);
    ZelRelease(here);
    ZelRelease(there);
    // The renderers are released before the second context is given back.
    ZelGlContext_disuse(other);
}

// A program stays while some record uses it; once none does it waits idle for
// reuse, and the idle ones beyond a small number are deleted, so shaders made
// from ever changing sources do not pile up programs.
TEST_F(Shaders, ProgramsNoRecordUsesAreDeletedBeyondAFew) {
    // Each record is retained and has only a fragment source. sourceNumber(i) writes i into the
    // GLSL, so each i gives distinct source text, while 0 is used twice.
    auto record = [](const std::string &source) {
        ZelShader shader = ZelShader_make("changing");
        ZelShader_retain(shader);
        ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr, source.c_str());
        return shader;
    };
    auto sourceNumber = [](int i) {
        return "#version 120\nvoid main() { gl_FragColor = vec4(" + std::to_string(i) + ".5 / 100.); }";
    };
    // Other tests may leave idle programs behind, so every count below is measured against these
    // starting values.
    const zel::graphics::ProgramCacheStats before = zel::graphics::programCacheStats();
    ZelShader first = record(sourceNumber(0)), second = record(sourceNumber(0));
    ASSERT_EQ(draw(first, 1, 1).size(), 4u);
    ASSERT_EQ(draw(second, 1, 1).size(), 4u);
    // Two records with identical source raise the in-use count by one, not two.
    EXPECT_EQ(zel::graphics::programCacheStats().inUse, before.inUse + 1);
    ZelShader_release(first);
    EXPECT_EQ(zel::graphics::programCacheStats().inUse, before.inUse + 1) << "still used by the second record";
    ZelShader_release(second);
    // Once the last record using the program is released, in-use returns to its starting value,
    // and the program is counted as idle.
    EXPECT_EQ(zel::graphics::programCacheStats().inUse, before.inUse);

    // The 40 further sources make 41 programs linked in all. Each is drawn and then released at
    // once, so each becomes idle, and idle must end between 1 and 16.
    for (int i = 1; i <= 40; ++i) {
        ZelShader shader = record(sourceNumber(i));
        ASSERT_EQ(draw(shader, 1, 1).size(), 4u);
        ZelShader_release(shader);
    }
    const zel::graphics::ProgramCacheStats after = zel::graphics::programCacheStats();
    EXPECT_EQ(after.inUse, before.inUse);
    EXPECT_LE(after.idle, 16u) << "41 programs linked, the oldest idle ones deleted";
    EXPECT_GE(after.idle, 1u);
}

// In the fragment source, texture samples the red image and mask samples halfMask's alpha. The
// expected pixel is 255 red times gain 1, green 0, and alpha 0.5*255 ≈ 128.
TEST_F(Shaders, ImageUniformsTakeTextureUnitsInOrderSkippingOthers) {
    ZelImage red = ZelImage_makeColorImage(ZelColor{1, 0, 0, 1}, 2, 2);
    ZelImage halfMask = ZelImage_makeColorImage(ZelColor{0, 0, 0, 0.5f}, 2, 2);
    ZelImage unused = ZelImage_makeColorImage(ZelColor{0, 1, 0, 1}, 2, 2);
    ZelShader shader = ZelShader_make("mask");
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, nullptr, nullptr,
                        "#version 120\nuniform sampler2D texture; uniform float gain; uniform sampler2D mask; "
                        "varying vec4 fragmentTextureCoordinate; void main() { vec2 t = "
                        "fragmentTextureCoordinate.xy; gl_FragColor = vec4(texture2D(texture, t).rgb * gain, "
                        "texture2D(mask, t).a); }");
    ZelShader_setUniform_ZelImage(shader, "texture", red);
    // This image uniform names nothing in the program, and the real-valued gain takes no unit
    // either.
    ZelShader_setUniform_ZelImage(shader, "notInTheProgram", unused);  // skipped, takes no unit
    ZelShader_setUniform_ZelReal(shader, "gain", 1);
    ZelShader_setUniform_ZelImage(shader, "mask", halfMask);
    // The shader is not retained, so this draw frees it.
    std::vector<unsigned char> b = draw(shader, 2, 2);
    ASSERT_EQ(b.size(), 16u);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[1], 0);
    EXPECT_NEAR(b[3], 128, 1);
}

TEST_F(Shaders, BuiltInShadersDraw) {
    // One blue 4x4 image serves as texture, specular and normal for several built-ins, so it is
    // retained for the whole test.
    ZelImage image = ZelImage_makeColorImage(ZelColor{0, 0, 1, 1}, 4, 4);
    ZelImage_retain(image);
    struct Case {
        ZelShader shader;
        // The lit and default shaders' colour depends on lighting the test does not set, so only
        // their alpha is checked.
        int r, g, b, a;  // centre pixel, -1 = any
    } cases[] = {
        {ZelShader_makeUnlitColorShader(ZelColor{0, 1, 0, 1}), 0, 255, 0, 255},
        {ZelShader_makeUnlitImageShader(image, 0.5f), 0, 0, 255, 128},
        {ZelShader_makeUnlitAlphaPassthruImageShader(image, true), 0, 0, 255, 255},
        {ZelShader_makeUnlitCircleShader(ZelColor{1, 0, 0, 1}, 1), 255, 0, 0, 255},
        {ZelShader_makeUnlitRoundedRectangleShader(ZelColor{1, 0, 0, 1}, 1, 0.5f, 1), 255, 0, 0, 255},
        {ZelShader_makeDefaultShader(), -1, -1, -1, 255},
        {ZelShader_makeLitColorShader(ZelColor{1, 1, 1, 1}, ZelColor{1, 1, 1, 1}, 0.5f), -1, -1, -1, 255},
        {ZelShader_makeLitImageShader(image, 1, ZelColor{1, 1, 1, 1}, 0.5f), -1, -1, -1, 255},
        {ZelShader_makeLitImageDetailsShader(image, 1, image, image), -1, -1, -1, 255},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.shader, nullptr);
        // The name is copied before draw, which frees these unretained shaders.
        std::string name = c.shader->name;
        std::vector<unsigned char> b = draw(c.shader, 16, 16);
        ASSERT_EQ(b.size(), 16u * 16 * 4) << name;
        size_t centre = (8 * 16 + 8) * 4;
        int want[4] = {c.r, c.g, c.b, c.a};
        for (int k = 0; k < 4; ++k)
            if (want[k] >= 0) {
                EXPECT_NEAR(b[centre + k], want[k], 1) << name << " component " << k;
            }
    }
    // Circle and rounded rectangle fill only the middle half: corners stay transparent.
    for (ZelShader shader : {ZelShader_makeUnlitCircleShader(ZelColor{1, 0, 0, 1}, 1),
                             ZelShader_makeUnlitRoundedRectangleShader(ZelColor{1, 0, 0, 1}, 1, 0.5f, 1)}) {
        EXPECT_FLOAT_EQ(shader->objectScale, 0.5f);
        std::vector<unsigned char> b = draw(shader, 16, 16);
        EXPECT_EQ(b[3], 0);
    }
    ZelImage_release(image);
}

TEST_F(Shaders, GradientsRunThroughTheirColours) {
    // The red-to-blue list is retained across both draws and released at the end.
    ZelList_ZelColor colors = ZelListCreate_ZelColor();
    ZelListAppendValue_ZelColor(colors, ZelColor{1, 0, 0, 1});
    ZelListAppendValue_ZelColor(colors, ZelColor{0, 0, 1, 1});
    ZelRetain(colors);
    std::vector<unsigned char> linear =
        draw(ZelShader_makeLinearGradientShader(colors, ZelPoint2d{-1, 0}, ZelPoint2d{1, 0}), 16, 1);
    ASSERT_EQ(linear.size(), 64u);
    EXPECT_GT(linear[0], 230);       // red at the start
    EXPECT_GT(linear[15 * 4 + 2], 230);  // blue at the end
    std::vector<unsigned char> radial =
        draw(ZelShader_makeRadialGradientShader(colors, ZelPoint2d{0, 0}, 2, 16, 16), 16, 16);
    ASSERT_EQ(radial.size(), 16u * 16 * 4);
    EXPECT_GT(radial[(8 * 16 + 8) * 4], 200);  // red in the centre
    EXPECT_GT(radial[2], radial[(8 * 16 + 8) * 4 + 2]);  // bluer towards the corner
    ZelRelease(colors);
}

// Components outside 0-1 saturate in the gradient's colour strip.
TEST_F(Shaders, GradientColoursOutsideZeroToOneSaturate) {
    ZelList_ZelColor colors = ZelListCreate_ZelColor();
    // A single colour fills the whole strip. Red 1.5 should give 255, green -0.5 should give 0,
    // and blue 0.5 gives 127.5, checked as 127 within 1.
    ZelListAppendValue_ZelColor(colors, ZelColor{1.5f, -0.5f, 0.5f, 1});
    ZelRetain(colors);
    std::vector<unsigned char> linear =
        draw(ZelShader_makeLinearGradientShader(colors, ZelPoint2d{-1, 0}, ZelPoint2d{1, 0}), 4, 1);
    ASSERT_EQ(linear.size(), 16u);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(linear[x * 4 + 0], 255) << x;  // not 1.5 * 255 wrapped round to 126
        EXPECT_EQ(linear[x * 4 + 1], 0) << x;    // not -0.5 * 255 wrapped round to 129
        EXPECT_NEAR(linear[x * 4 + 2], 127, 1) << x;
    }
    ZelRelease(colors);
}

// The lit image-details shader is the lit image shader with the specular
// colour read from an image: its alpha scales the highlight in both. A black
// image under one white light straight above shows the highlight alone.
TEST_F(Shaders, LitImageDetailsHighlightIsScaledByTheSpecularAlpha) {
    // The normal (128, 128, 255) points along +z. The specular image is white with alpha 128, the
    // same share the lit image shader is given as specular alpha and last argument, 128/255.
    const unsigned char black[4] = {0, 0, 0, 255}, halfWhite[4] = {255, 255, 255, 128}, up[4] = {128, 128, 255, 255};
    ZelImage image = ZelImage_makeFromBuffer(black, GL_RGBA, 1, 1, ZelImageColorDepth_8bpc);
    ZelImage specular = ZelImage_makeFromBuffer(halfWhite, GL_RGBA, 1, 1, ZelImageColorDepth_8bpc);
    ZelImage normal = ZelImage_makeFromBuffer(up, GL_RGBA, 1, 1, ZelImageColorDepth_8bpc);
    // A flat quad facing the camera, without the normals the image renderer does not give.
    const char *flatVertex =
        "#version 120\nattribute vec4 position; attribute vec4 textureCoordinate; varying vec4 vertexPosition; "
        "varying mat3 vertexPlaneToWorld; varying vec4 fragmentTextureCoordinate; void main() { vertexPosition = "
        "position; vertexPlaneToWorld = mat3(1.); fragmentTextureCoordinate = textureCoordinate; gl_Position = "
        "position; }";
    // Both shaders are unretained and consumed by draw, so the name is copied first.
    ZelShader shaders[] = {ZelShader_makeLitImageDetailsShader(image, 1, specular, normal),
                           ZelShader_makeLitImageShader(image, 1, ZelColor{1, 1, 1, 128 / 255.f}, 128 / 255.f)};
    for (ZelShader shader : shaders) {
        const std::string name = shader->name;
        // Only a vertex source is added, for triangles, so the quad gets a fixed identity
        // plane-to-world matrix.
        ZelShader_addSource(shader, ZelMesh_IndividualTriangles, flatVertex, nullptr, nullptr);
        // One white light and the camera both sit at (0, 0, 1), straight above the quad at z = 0.
        // With a black base, each colour channel shows only the highlight, expected near 128.
        ZelShader_setUniform_ZelInteger(shader, "pointLightCount", 1);
        ZelShader_setUniform_ZelColor(shader, "pointLights[0].color", ZelColor{1, 1, 1, 1});
        ZelShader_setUniform_ZelReal(shader, "pointLights[0].brightness", 1);
        ZelShader_setUniform_ZelPoint3d(shader, "pointLights[0].position", ZelPoint3d{0, 0, 1});
        ZelShader_setUniform_ZelReal(shader, "pointLights[0].range", 100);
        ZelShader_setUniform_ZelReal(shader, "pointLights[0].sharpness", 1);
        ZelShader_setUniform_ZelPoint3d(shader, "cameraPosition", ZelPoint3d{0, 0, 1});
        std::vector<unsigned char> pixel = draw(shader, 1, 1);  // consumes the shader
        ASSERT_EQ(pixel.size(), 4u) << name;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], 128, 2) << name << " component " << c;
    }
}

TEST_F(Shaders, PointAndLineProgramsLinkWithTheirGeometryShaders) {
    // The three shaders are each retained for their loop and released after both modes.
    for (ZelShader shader : {ZelShader_makeUnlitColorShader(ZelColor{1, 1, 1, 1}), ZelShader_makeDefaultShader(),
                             ZelShader_makeLitColorShader(ZelColor{1, 1, 1, 1}, ZelColor{1, 1, 1, 1}, 0.5f)}) {
        ZelShader_retain(shader);
        for (ZelMesh_ElementAssemblyMethod method : {ZelMesh_Points, ZelMesh_IndividualLines}) {
            // Points and individual lines both report 2 expected output primitives for these
            // shaders.
            EXPECT_EQ(ZelShader_getExpectedOutputPrimitiveCount(shader, method), 2u);
            GLuint program = ZelShader_activate(shader, method, context);
            ASSERT_NE(program, 0u) << shader->name;
            // The link status is queried directly with GL while a zel::gl::Current for the
            // fixture's context is in scope.
            zel::gl::Current current(context);
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            EXPECT_TRUE(linked) << shader->name << " method " << method;
            // Every successful activate is paired with a deactivate for the same mode before the
            // next one.
            ZelShader_deactivate(shader, method, context);
        }
        ZelShader_release(shader);
    }
}

TEST_F(Shaders, JsonFormIsTheAddressWithinTheProcess) {
    ZelShader shader = ZelShader_makeUnlitColorShader(ZelColor{1, 0, 0, 1});
    ZelShader_retain(shader);
    // The string form maps back to the same pointer within this process. Strings from getString
    // and getSummary are freed by the caller with free.
    char *text = ZelShader_getString(shader);
    EXPECT_EQ(ZelShader_makeFromString(text), shader);
    free(text);
    char *summary = ZelShader_getSummary(shader);
    EXPECT_STREQ(summary, "Color Shader (Unlit)");
    free(summary);
    // A number or a JSON string that names no shader gives the default shader, while null JSON
    // gives null.
    EXPECT_EQ(ZelShader_makeFromString("0"), ZelShader_makeDefaultShader());
    EXPECT_EQ(ZelShader_makeFromString("\"x\""), ZelShader_makeDefaultShader());
    EXPECT_EQ(ZelShader_makeFromJson(nullptr), nullptr);
    summary = ZelShader_getSummary(nullptr);
    EXPECT_STREQ(summary, "(no shader)");
    free(summary);
    // Before any upload no program has a fragment shader object; after drawing, this one has.
    ZelShader fresh = ZelShader_makeUnlitColorShader(ZelColor{1, 1, 1, 1});
    // fresh is retained so that it outlives draw and can be queried again afterwards.
    ZelShader_retain(fresh);
    EXPECT_TRUE(ZelShader_isTransformFeedback(fresh));
    EXPECT_FALSE(draw(fresh, 1, 1).empty());
    EXPECT_FALSE(ZelShader_isTransformFeedback(fresh));
    ZelShader_release(fresh);
    ZelShader_release(shader);
}

}  // namespace
