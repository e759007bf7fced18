/*
 * Declares the shader record and its C API: a record is made by name, given GLSL sources for each
 * element assembly method, given uniform values by name, and then bracketed around drawing by an
 * activate/deactivate pair for one assembly method and GL context. Each program keeps its stage
 * sources next to the GL names compiled from them. Each uniform keeps its name, a type text and a
 * value union. Factory functions build the built-in shaders, and the remaining calls cover JSON
 * and string forms, retain/release and program cache statistics.
 */
#pragma once
// ZelShader: a named family of up to three GLSL programs (points, lines,
// triangles, chosen by a mesh's element assembly method) plus named uniform
// values fed to whichever program is activated. Programs compile lazily on
// first use. A lock guards the whole record; activation holds it until
// deactivation.
#include <cstdint>

#include "gl/ZelGl.h"
#include "graphics/ZelImage.h"
#include "graphics/ZelMesh.h"
#include "platform/ZelExport.h"
#include "type/ZelText.h"
#include "type/color/ZelColor.h"
#include "type/geometry/ZelPoint.h"

struct json_object;

// One set of stage sources and their GL names for each assembly method. The built-in shaders give
// a geometry stage only to their point and line programs, and pass nullptr for it on triangle
// programs.
typedef struct {
    ZelText vertexSource;
    GLuint glVertexShaderName;
    ZelText geometrySource;
    GLuint glGeometryShaderName;
    // Set for each program through ZelShader_setExpectedOutputPrimitiveCount; the built-in point
    // and line programs set 2.
    unsigned int expectedOutputPrimitiveCount;
    ZelText fragmentSource;
    GLuint glFragmentShaderName;
    GLuint glProgramName;
} ZelShaderProgram;

// The setter that stored the value decides which union member is meaningful; name is the
// identifier that setters and getters look the record up by.
typedef struct {
    ZelText name;
    ZelText type;
    union {
        ZelImage image;
        uint64_t boolean;
        int64_t integer;
        double real;
        ZelPoint2d point2d;
        ZelPoint3d point3d;
        ZelPoint4d point4d;
        ZelColor color;
        // words views the union's two 8-byte words without regard to which member was stored in
        // them.
        uint64_t words[2];
    } value;
} ZelShaderUniform;
// If any union member grew past two words, or either ZelText grew past one, the size would change
// and the build would stop here.
static_assert(sizeof(ZelShaderUniform) == 32, "a uniform record is four 8-byte words");

struct _ZelShader {
    ZelText name;
    ZelShaderProgram pointProgram;
    ZelShaderProgram lineProgram;
    ZelShaderProgram triangleProgram;
    // Array holding uniformsCount records.
    ZelShaderUniform *uniforms;
    unsigned int uniformsCount;
    // The built-in circle and rounded-rectangle shaders set 0.5; the rounded-rectangle source
    // draws its shape inside texture coordinates 0.25 to 0.75, half of the quad's span.
    float objectScale;
    bool isTransparent;
    void *lock;
};
typedef struct _ZelShader *ZelShader;

ZEL_EXPORT ZelShader ZelShader_make(const char *name);
// inputPrimitiveMode picks which of the three program slots receives the sources; the built-in
// triangle programs pass nullptr for geometryShaderSource.
ZEL_EXPORT void ZelShader_addSource(ZelShader shader, ZelMesh_ElementAssemblyMethod inputPrimitiveMode,
                                    const char *vertexShaderSource, const char *geometryShaderSource,
                                    const char *fragmentShaderSource);
ZEL_EXPORT void ZelShader_setExpectedOutputPrimitiveCount(ZelShader shader,
                                                          ZelMesh_ElementAssemblyMethod inputPrimitiveMode,
                                                          unsigned int expectedOutputPrimitiveCount);
ZEL_EXPORT unsigned int ZelShader_getExpectedOutputPrimitiveCount(ZelShader shader,
                                                                  ZelMesh_ElementAssemblyMethod inputPrimitiveMode);
ZEL_EXPORT uint64_t ZelShader_isTransformFeedback(ZelShader shader);

ZEL_EXPORT void ZelShader_setUniform_ZelImage(ZelShader shader, const char *uniformIdentifier, ZelImage image);
// The value travels as a 64-bit word, matching the boolean member of the uniform union.
ZEL_EXPORT void ZelShader_setUniform_ZelBoolean(ZelShader shader, const char *uniformIdentifier, uint64_t value);
ZEL_EXPORT void ZelShader_setUniform_ZelInteger(ZelShader shader, const char *uniformIdentifier, int64_t value);
ZEL_EXPORT void ZelShader_setUniform_ZelReal(ZelShader shader, const char *uniformIdentifier, double value);
ZEL_EXPORT void ZelShader_setUniform_ZelPoint2d(ZelShader shader, const char *uniformIdentifier, ZelPoint2d value);
ZEL_EXPORT void ZelShader_setUniform_ZelPoint3d(ZelShader shader, const char *uniformIdentifier, ZelPoint3d value);
ZEL_EXPORT void ZelShader_setUniform_ZelPoint4d(ZelShader shader, const char *uniformIdentifier, ZelPoint4d value);
ZEL_EXPORT void ZelShader_setUniform_ZelColor(ZelShader shader, const char *uniformIdentifier, ZelColor value);
// Images are the only uniform type this API reads back.
ZEL_EXPORT ZelImage ZelShader_getUniform_ZelImage(ZelShader shader, const char *uniformIdentifier);

// The locations are written through the five pointers, taken from the program that
// inputPrimitiveMode selects, in glContext.
ZEL_EXPORT bool ZelShader_getAttributeLocations(ZelShader shader, ZelMesh_ElementAssemblyMethod inputPrimitiveMode,
                                                ZelGlContext glContext, int *positionLocation, int *normalLocation,
                                                int *tangentLocation, int *bitangentLocation,
                                                int *textureCoordinateLocation);
ZEL_EXPORT GLuint ZelShader_activate(ZelShader shader, ZelMesh_ElementAssemblyMethod inputPrimitiveMode,
                                     ZelGlContext glContext);
ZEL_EXPORT void ZelShader_deactivate(ZelShader shader, ZelMesh_ElementAssemblyMethod inputPrimitiveMode,
                                     ZelGlContext glContext);

ZEL_EXPORT double ZelShader_samplerSizeFromZelSize(double zelSize);
ZEL_EXPORT ZelPoint2d ZelShader_samplerCoordinatesFromZelCoordinates(ZelPoint2d zelCoordinates, ZelImage image);

// Returns the same record on every call: it is built once as a singleton and has point, line and
// triangle programs that draw a checkerboard.
ZEL_EXPORT ZelShader ZelShader_makeDefaultShader(void);
ZEL_EXPORT ZelShader ZelShader_makeUnlitColorShader(ZelColor color);
ZEL_EXPORT ZelShader ZelShader_makeUnlitImageShader(ZelImage image, float alpha);
ZEL_EXPORT ZelShader ZelShader_makeUnlitAlphaPassthruImageShader(ZelImage image, bool flip);
ZEL_EXPORT ZelShader ZelShader_makeGlTextureRectangleShader(ZelImage image, float alpha);
ZEL_EXPORT ZelShader ZelShader_makeGlTextureRectangleAlphaPassthruShader(ZelImage image, bool flip);
ZEL_EXPORT ZelShader ZelShader_makeUnlitCircleShader(ZelColor color, float sharpness);
ZEL_EXPORT ZelShader ZelShader_makeUnlitRoundedRectangleShader(ZelColor color, float sharpness, float roundness,
                                                               float aspect);
ZEL_EXPORT ZelShader ZelShader_makeLitColorShader(ZelColor diffuseColor, ZelColor highlightColor, float shininess);
ZEL_EXPORT ZelShader ZelShader_makeLitImageShader(ZelImage image, float alpha, ZelColor highlightColor,
                                                  float shininess);
ZEL_EXPORT ZelShader ZelShader_makeLitImageDetailsShader(ZelImage image, float alpha, ZelImage specularImage,
                                                         ZelImage normalImage);
ZEL_EXPORT ZelShader ZelShader_makeLinearGradientShader(ZelList_ZelColor colors, ZelPoint2d start, ZelPoint2d end);
ZEL_EXPORT ZelShader ZelShader_makeRadialGradientShader(ZelList_ZelColor colors, ZelPoint2d center, double radius,
                                                        double width, double height);

ZEL_EXPORT ZelShader ZelShader_make_ZelColor(ZelColor color);
ZEL_EXPORT ZelShader ZelShader_make_ZelImage(ZelImage image);
ZEL_EXPORT ZelShader ZelShader_make_ZelShader(ZelShader shader);

ZEL_EXPORT void ZelShader_free(void *shader);
ZEL_EXPORT ZelShader ZelShader_makeFromJson(struct json_object *json);
ZEL_EXPORT struct json_object *ZelShader_getJson(ZelShader shader);
ZEL_EXPORT char *ZelShader_getSummary(ZelShader shader);
ZEL_EXPORT ZelShader ZelShader_makeFromString(const char *text);
ZEL_EXPORT char *ZelShader_getString(ZelShader shader);
ZEL_EXPORT void ZelShader_retain(ZelShader shader);
ZEL_EXPORT void ZelShader_release(ZelShader shader);
ZEL_EXPORT const char ZelShader__moduleDetails[];

namespace zel::graphics {
// Linked programs in the program cache: those some shader record uses, and
// those kept idle for reuse (a bounded number; older ones are deleted).
struct ProgramCacheStats {
    size_t inUse;
    size_t idle;
};
ProgramCacheStats programCacheStats();
}  // namespace zel::graphics
