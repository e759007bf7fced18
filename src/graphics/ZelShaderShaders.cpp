// The built-in shaders.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/ZelShader.h"
#include "heap/ZelHeap.h"
#include "log/ZelLog.h"
#include "type/color/ZelList_ZelColor.h"

namespace zel::graphics {
// The default shader passes true for singleton; every other built-in goes through ZelShader_make
// instead.
ZelShader makeShaderRecord(const char *name, bool singleton);
}

namespace {

// Vertex source for point and line programs: hands modelview positions to the
// geometry snippets, which widen them.
const char *kGeometryVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; varying "
    "vec4 positionForGeometry; void main() { positionForGeometry = modelviewMatrix * position; gl_Position = "
    "projectionMatrix * positionForGeometry; }";
// Same computation as kGeometryVertexSource, but it also declares the normal, tangent, bitangent
// and texture coordinate attributes that kLitVertexSource declares; the lit image shaders choose
// it through GeometryVertex::Lit.
const char *kLitGeometryVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; attribute "
    "vec4 normal; attribute vec4 tangent; attribute vec4 bitangent; attribute vec4 textureCoordinate; varying vec4 "
    "positionForGeometry; void main() { positionForGeometry = modelviewMatrix * position; gl_Position = "
    "projectionMatrix * positionForGeometry; }";
// The geometry stages name their snippets through include(...) instead of writing the GLSL here.
const char *kPointGeometrySource = "#version 120\ninclude(trianglePoint)";
const char *kLineGeometrySource = "#version 120\ninclude(triangleLine)";

// Builds a view-space basis from the tangent, the negated bitangent and the normal. Each is lifted
// with w = 0, so the modelview translation drops out and only its rotation and scale apply before
// normalising.
const char *kLitVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; attribute "
    "vec4 normal; attribute vec4 tangent; attribute vec4 bitangent; attribute vec4 textureCoordinate; varying vec4 "
    "vertexPosition; varying mat3 vertexPlaneToWorld; varying vec4 fragmentTextureCoordinate; void main() { "
    "vertexPosition = modelviewMatrix * position; fragmentTextureCoordinate = textureCoordinate; "
    "vertexPlaneToWorld[0] = normalize(vec3(modelviewMatrix * vec4(tangent.xyz, 0.))); vertexPlaneToWorld[1] = "
    "normalize(vec3(modelviewMatrix * -vec4(bitangent.xyz, 0.))); vertexPlaneToWorld[2] = "
    "normalize(vec3(modelviewMatrix * vec4(normal.xyz, 0.))); gl_Position = projectionMatrix * vertexPosition; }";
// Same basis as kLitVertexSource, but without a texture coordinate attribute;
// fragmentTextureCoordinate is still declared so that it matches the declaration in
// kLitColorFragment.
const char *kLitColorVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; attribute "
    "vec4 normal; attribute vec4 tangent; attribute vec4 bitangent; varying vec4 vertexPosition; varying mat3 "
    "vertexPlaneToWorld; varying vec4 fragmentTextureCoordinate; void main() { vertexPosition = modelviewMatrix * "
    "position; fragmentTextureCoordinate; vertexPlaneToWorld[0] = normalize(vec3(modelviewMatrix * "
    "vec4(tangent.xyz, 0.))); vertexPlaneToWorld[1] = normalize(vec3(modelviewMatrix * -vec4(bitangent.xyz, 0.))); "
    "vertexPlaneToWorld[2] = normalize(vec3(modelviewMatrix * vec4(normal.xyz, 0.))); gl_Position = "
    "projectionMatrix * vertexPosition; }";

// Only the position attribute is read, because kUnlitColorFragment uses no varyings.
const char *kUnlitColorVertexSource =
    "#version 120\nuniform mat4 projectionMatrix; uniform mat4 modelviewMatrix; attribute vec4 position; void "
    "main() { gl_Position = projectionMatrix * modelviewMatrix * position; }";

// The point and line variant of a triangle fragment source: the varyings the
// geometry snippets write are declared (unless the source already does) and
// mentioned at the start of main().
std::string pointLineFragment(const char *triangleFragment) {
    std::string text = triangleFragment;
    // #version must stay the first line of a GLSL source, so the declarations go right after its
    // newline; a source that does not begin with it gets them at offset 0.
    size_t afterVersion = text.compare(0, 8, "#version") == 0 ? text.find('\n') + 1 : 0;
    std::string declarations;
    struct Varying {
        const char *declaration;
        const char *name;
    } varyings[] = {{"varying vec4 vertexPosition;", "vertexPosition"},
                    {"varying mat3 vertexPlaneToWorld;", "vertexPlaneToWorld"},
                    {"varying vec4 fragmentTextureCoordinate;", "fragmentTextureCoordinate"}};
    std::string statements;
    for (const Varying &v : varyings) {
        // A declaration is skipped only when the source already holds the same text, so a varying
        // is never declared twice.
        if (text.find(v.declaration) == std::string::npos) declarations += std::string(v.declaration) + " ";
        // Every varying is mentioned, whether or not it was declared here, so all three appear in
        // main.
        statements += std::string(" ") + v.name + ";";
    }
    // The declarations are inserted before main is searched for, so the brace offset found below
    // is already correct. For kUnlitColorFragment the result is "#version 120\nvarying vec4
    // vertexPosition; varying mat3 vertexPlaneToWorld; varying vec4 fragmentTextureCoordinate;
    // uniform vec4 color; void main() { vertexPosition; vertexPlaneToWorld;
    // fragmentTextureCoordinate; gl_FragColor = color; }".
    text.insert(afterVersion, declarations);
    // "void main(" matches both main() and main(void); only the first match is used, and without
    // one the text comes back with declarations only.
    size_t main = text.find("void main(");
    if (main != std::string::npos) {
        size_t brace = text.find('{', main);
        if (brace != std::string::npos) text.insert(brace + 1, statements);
    }
    return text;
}

// Selects the vertex source for the point and line programs: Lit picks kLitGeometryVertexSource,
// Plain picks kGeometryVertexSource.
enum class GeometryVertex { Plain, Lit };

// Adds the triangle program and, when asked, the point and line programs.
void addPrograms(ZelShader shader, const char *triangleVertex, const char *fragment, bool pointsAndLines,
                 GeometryVertex geometryVertex = GeometryVertex::Plain) {
    // The triangle program is added in every case and never has a geometry stage.
    ZelShader_addSource(shader, ZelMesh_IndividualTriangles, triangleVertex, nullptr, fragment);
    if (!pointsAndLines) return;
    // pointLine lives until this function returns, so the c_str() pointer stays valid through both
    // ZelShader_addSource calls below.
    std::string pointLine = pointLineFragment(fragment);
    const char *vertex = geometryVertex == GeometryVertex::Lit ? kLitGeometryVertexSource : kGeometryVertexSource;
    ZelShader_addSource(shader, ZelMesh_Points, vertex, kPointGeometrySource, pointLine.c_str());
    ZelShader_setExpectedOutputPrimitiveCount(shader, ZelMesh_Points, 2);
    ZelShader_addSource(shader, ZelMesh_IndividualLines, vertex, kLineGeometrySource, pointLine.c_str());
    ZelShader_setExpectedOutputPrimitiveCount(shader, ZelMesh_IndividualLines, 2);
}

// Examples: 1.7 gives 1, -0.2 gives 0, and 0.4 is left as is.
float clamp01(float value) { return std::min(std::max(value, 0.f), 1.f); }

// p = t * 8 gives 8 cells per texture-coordinate unit on each axis. Dividing sin(pi p) by pi times
// the pixel footprint w and clamping to -1..1 softens each cell edge over about one pixel, and the
// 0.0001 floor keeps w from being zero. At t = (0.5, 0.5) the two colours are a = (0.5, 0.5, 1)
// and b = (0.25, 0.25, 0.75).
const char *kCheckerboardFragment =
    "#version 120\nvarying vec4 fragmentTextureCoordinate; void main() { vec2 t = fragmentTextureCoordinate.xy; "
    "vec2 p = t * 8.; vec2 w = max(fwidth(p), vec2(0.0001)); vec2 s = clamp(sin(3.14159265 * p) / (3.14159265 * "
    "w), -1., 1.); float checker = .5 + .5 * s.x * s.y; vec3 a = vec3(1. - t.x, t.y, 1.); vec3 b = vec3(.75 - t.x, "
    "t.y - .25, .75); gl_FragColor = vec4(mix(b, a, checker), 1.); }";

const char *kUnlitColorFragment = "#version 120\nuniform vec4 color; void main() { gl_FragColor = color; }";

// Treats the texel as premultiplied: rgb is divided by its alpha, then the alpha is scaled by the
// alpha uniform. Fragments below 1/255 are discarded, which also drops texels with zero alpha,
// whose division gave non-finite rgb. Example: texel (0.25, 0.25, 0.25, 0.5) with alpha 0.5 gives
// (0.5, 0.5, 0.5, 0.25).
const char *kUnlitImageFragment =
    "#version 120\nuniform sampler2D texture; uniform float alpha; varying vec4 fragmentTextureCoordinate; void "
    "main() { vec4 color = texture2D(texture, fragmentTextureCoordinate.xy); color.a = min(color.a, 1.); color.rgb "
    "/= color.a; color.a *= alpha; if (color.a < 1./255.) discard; gl_FragColor = color; }";

// The texel is written unchanged: no division by alpha and no discard. The flipped variant below
// samples y as 1 - y.
const char *kAlphaPassthruFragment =
    "#version 120\nuniform sampler2D texture; varying vec4 fragmentTextureCoordinate; void main() { gl_FragColor = "
    "texture2D(texture, fragmentTextureCoordinate.xy); }";
const char *kAlphaPassthruFlippedFragment =
    "#version 120\nuniform sampler2D texture; varying vec4 fragmentTextureCoordinate; void main() { gl_FragColor = "
    "texture2D(texture, vec2(fragmentTextureCoordinate.x, 1. - fragmentTextureCoordinate.y)); }";

// sampler2DRect is addressed in pixels, so the 0-1 coordinate is scaled by textureSize; on a
// 640-pixel-wide image, x = 0.5 samples column 320.
const char *kRectangleFragment =
    "#version 120\nuniform sampler2DRect texture; uniform float alpha; uniform vec2 textureSize; varying vec4 "
    "fragmentTextureCoordinate; void main() { vec4 color = texture2DRect(texture, "
    "fragmentTextureCoordinate.xy*textureSize); color.a = min(color.a, 1.); color.rgb /= color.a; color.a *= "
    "alpha; if (color.a < 1./255.) discard; gl_FragColor = color; }";
const char *kRectangleAlphaPassthruFragment =
    "#version 120\nuniform sampler2DRect texture; uniform vec2 textureSize; varying vec4 fragmentTextureCoordinate; "
    "void main() { gl_FragColor = texture2DRect(texture, fragmentTextureCoordinate.xy*textureSize); }";
const char *kRectangleAlphaPassthruFlippedFragment =
    "#version 120\nuniform sampler2DRect texture; uniform vec2 textureSize; varying vec4 fragmentTextureCoordinate; "
    "void main() { gl_FragColor = texture2DRect(texture, vec2(fragmentTextureCoordinate.x, 1. - "
    "fragmentTextureCoordinate.y)*textureSize); }";

// dist * 2 is 0 at the centre and 1 at the edge midpoints of the quad. With sharpness 1, the
// colour drops from opaque to clear within one pixel (delta) of dist * 2 = 0.5, a radius of 0.25.
// With sharpness 0, it fades across the whole span from 0 to 1.
const char *kCircleFragment =
    "#version 120\nuniform vec4 color; uniform float sharpness; varying vec4 fragmentTextureCoordinate; void "
    "main(void) { float dist = distance(fragmentTextureCoordinate.xy, vec2(0.5,0.5)); float delta = fwidth(dist); "
    "gl_FragColor = mix(color, vec4(color.rgb,0), smoothstep(sharpness/2 - delta, 1 - sharpness/2 + delta, "
    "dist*2)); }";

// The shape fills texture coordinates 0.25 to 0.75. Example with sharpness 1, roundness 0.5 and
// aspect 1: r2 = 0.5, diameter = 0.25, radius = 0.125, and the corner test picks t.x or t.y beyond
// 0.375 or 0.625. In a corner, dist = length(d) / 0.25, so the edge at dist = 0.5 lies 0.125 from
// the corner centre. Elsewhere, dist = 0.5 exactly on the box boundary. A delta over the
// thresholds is reset to 0, so no edge softening is applied.
const char *kRoundedRectangleFragment = R"(#version 120
uniform vec4 color;
uniform float sharpness;
uniform float roundness;
uniform float aspect;
varying vec4 fragmentTextureCoordinate;
void main(void)
{
	vec2 t = fragmentTextureCoordinate.xy;
	float r2 = max(1. - sharpness, min(aspect, roundness));
	float diameter = max(r2 / 2., 0.001);
	float radius = diameter / 2.;
	vec2 r = vec2(radius / aspect, radius);
	float dist;
	bool cornerX = t.x > 0.75 - r.x || t.x < 0.25 + r.x;
	bool cornerY = t.y > 0.75 - r.y || t.y < 0.25 + r.y;
	if (cornerX && cornerY)
	{
		vec2 center = vec2(t.x > 0.5 ? 0.75 - r.x : 0.25 + r.x, t.y > 0.5 ? 0.75 - r.y : 0.25 + r.y);
		vec2 d = t - center;
		d.x *= aspect;
		dist = (length(d) - radius + diameter / 2.) / diameter;
	}
	else
	{
		// Distance to the nearest edge; diagonals whose slope shrinks with sharpness pick the edge.
		float dx = min(t.x - 0.25, 0.75 - t.x) * aspect;
		float dy = min(t.y - 0.25, 0.75 - t.y);
		float slope = mix(1., 0.001, sharpness);
		float edge = dx * slope < dy ? dx : dy;
		dist = (diameter / 2. - edge) / diameter;
	}
	float delta = fwidth(dist) / 2.;
	if ((r2 < 0.1 && delta > 3.) || (r2 > 0.1 && delta > 0.1))
		delta = 0.;
	gl_FragColor = mix(color, vec4(color.rgb, 0.), smoothstep(sharpness / 2. - delta, 1. - sharpness / 2. + delta, dist));
}
)";

// calculateLighting comes from the lighting include and is given the fixed surface normal (0, 0,
// 1). The highlight is scaled by specularColor.a, and the output alpha is diffuseColor.a.
const char *kLitColorFragment = R"(#version 120
uniform vec4 diffuseColor;
uniform vec4 specularColor;
uniform float specularPower;
varying vec4 vertexPosition;
varying mat3 vertexPlaneToWorld;
varying vec4 fragmentTextureCoordinate;
include(lighting)
void main()
{
	vec3 ambientContribution, diffuseContribution, specularContribution;
	calculateLighting(specularPower, vec3(0., 0., 1.), ambientContribution, diffuseContribution, specularContribution);
	gl_FragColor = vec4(ambientContribution * diffuseColor.rgb + diffuseContribution * diffuseColor.rgb
		+ specularContribution * specularColor.rgb * specularColor.a, diffuseColor.a);
}
)";

// Un-premultiplies and discards as kUnlitImageFragment does, then lights the result as
// kLitColorFragment does.
const char *kLitImageFragment = R"(#version 120
uniform sampler2D texture;
uniform float alpha;
uniform vec4 specularColor;
uniform float specularPower;
varying vec4 vertexPosition;
varying mat3 vertexPlaneToWorld;
varying vec4 fragmentTextureCoordinate;
include(lighting)
void main()
{
	vec4 color = texture2D(texture, fragmentTextureCoordinate.xy);
	color.a = min(color.a, 1.);
	color.rgb /= color.a;
	color.a *= alpha;
	if (color.a < 1./255.)
		discard;
	vec3 ambientContribution, diffuseContribution, specularContribution;
	calculateLighting(specularPower, vec3(0., 0., 1.), ambientContribution, diffuseContribution, specularContribution);
	gl_FragColor = vec4(ambientContribution * color.rgb + diffuseContribution * color.rgb
		+ specularContribution * specularColor.rgb * specularColor.a, color.a);
}
)";

// Specular power comes from the specular texel's alpha, by the same formula
// ZelShader_makeLitColorShader applies to shininess. The normal-map red and green channels map
// from 0..1 to -1..1, while blue is used as stored.
const char *kLitImageDetailsFragment = R"(#version 120
uniform sampler2D texture;
uniform float alpha;
uniform sampler2D specularImage;
uniform sampler2D normalImage;
varying vec4 vertexPosition;
varying mat3 vertexPlaneToWorld;
varying vec4 fragmentTextureCoordinate;
include(lighting)
void main()
{
	vec4 color = texture2D(texture, fragmentTextureCoordinate.xy);
	color.a = min(color.a, 1.);
	color.rgb /= color.a;
	color.a *= alpha;
	if (color.a < 1./255.)
		discard;
	vec4 specularColor = texture2D(specularImage, fragmentTextureCoordinate.xy);
	float specularPower = 1. / (1.0001 - specularColor.a);
	vec4 n = texture2D(normalImage, fragmentTextureCoordinate.xy);
	vec3 normal = normalize(vec3(n.r * 2. - 1., n.g * 2. - 1., n.b));
	vec3 ambientContribution, diffuseContribution, specularContribution;
	calculateLighting(specularPower, normal, ambientContribution, diffuseContribution, specularContribution);
	gl_FragColor = vec4(ambientContribution * color.rgb + diffuseContribution * color.rgb
		+ specularContribution * specularColor.rgb * specularColor.a, color.a);
}
)";

// w is half a texel of the strip, and x from 0 to 1 maps onto w to 1 - w, so the ends fall on the
// first and last texel centres. With 4 colours, w = 0.125: x = 0 samples 0.125 (texel 0), x = 1
// samples 0.875 (texel 3), and x = 0.5 samples 0.5, between texels 1 and 2. The clamp holds the
// end colours beyond that range. The division by alpha is skipped when alpha is 0.
const char *kGradientFunction = R"(
uniform sampler2D gradientStrip;
uniform float gradientCount;
varying vec4 fragmentTextureCoordinate;
vec4 gradientColor(float x)
{
	float w = (1. / gradientCount) / 2.;
	float p = clamp(x * (1. - 2. * w) + w, w, 1. - w);
	vec4 c = texture2D(gradientStrip, vec2(p, 0.5));
	c.a = min(c.a, 1.);
	if (c.a > 0.)
		c.rgb /= c.a;
	return c;
}
)";

// x is the projection of t - start onto end - start divided by the squared length: 0 at start, 1
// at end, and clamped to at least 0. Example: start (0, 0.5), end (1, 0.5) and t = (0.25, 0.3)
// give x = 0.25. When start equals end, any t away from start gives a very large x and so the last
// colour.
const char *kLinearGradientMain = R"(
uniform vec2 start;
uniform vec2 end;
void main()
{
	vec2 t = fragmentTextureCoordinate.xy;
	vec2 d = end - start;
	float len = length(d);
	float x;
	if (len > 0.)
		x = max(dot(t - start, d) / len, 0.) / len;
	else
		x = distance(t, start) / max(len, 0.000001);
	gl_FragColor = gradientColor(x);
}
)";

// Both points are multiplied by scale before measuring, so with scale (1, 0.5) vertical distances
// count half as much as horizontal ones.
const char *kRadialGradientMain = R"(
uniform vec2 center;
uniform float radius;
uniform vec2 scale;
void main()
{
	vec2 t = fragmentTextureCoordinate.xy;
	float x = distance(center * scale, t * scale) / max(radius, 0.000001);
	gl_FragColor = gradientColor(x);
}
)";

// A colour component as a byte: components outside 0-1 saturate instead of
// wrapping round (1.5 must not turn dark).
unsigned char componentByte(double component) {
    // The value is truncated, not rounded: 0.5 becomes 127.5 and then 127.
    double scaled = component * 255;
    if (!(scaled > 0)) return 0;  // NaN too
    return scaled >= 255 ? 255 : (unsigned char)scaled;
}

// The colours as a strip image, one premultiplied pixel per colour.
ZelImage gradientStrip(ZelList_ZelColor colors, uint64_t *count) {
    *count = ZelListGetCount_ZelColor(colors);
    // An empty list gives a null image and a count of 0.
    if (!*count) return nullptr;
    std::vector<unsigned char> pixels(*count * 4);
    for (uint64_t i = 0; i < *count; ++i) {
        // The list is read from index 1, so entry i of the strip holds list value i + 1.
        ZelColor c = ZelListGetValue_ZelColor(colors, i + 1);
        // rgb is multiplied by alpha before conversion: colour (1, 0.5, 0, 0.5) becomes the bytes
        // (127, 63, 0, 127).
        pixels[i * 4 + 0] = componentByte((double)c.r * c.a);
        pixels[i * 4 + 1] = componentByte((double)c.g * c.a);
        pixels[i * 4 + 2] = componentByte((double)c.b * c.a);
        pixels[i * 4 + 3] = componentByte(c.a);
    }
    // The strip is count pixels wide and 1 high, RGBA with 8 bits per component.
    return ZelImage_makeFromBuffer(pixels.data(), GL_RGBA, (unsigned long)*count, 1, ZelImageColorDepth_8bpc);
}

// A gradient shader: the shared gradient lookup followed by `mainSource`, reading
// the colours from their strip image.
ZelShader makeGradientShader(const char *name, const char *mainSource, ZelList_ZelColor colors) {
    ZelShader shader = ZelShader_make(name);
    // The main source relies on the declarations in kGradientFunction, so the function text must
    // come first.
    std::string fragment = std::string("#version 120\n") + kGradientFunction + mainSource;
    // Only a triangle program is added, because pointsAndLines is false.
    addPrograms(shader, nullptr, fragment.c_str(), false);
    uint64_t count = 0;
    ZelImage strip = gradientStrip(colors, &count);
    // gradientCount is stored as a real because the shader declares it as a float.
    ZelShader_setUniform_ZelReal(shader, "gradientCount", (double)count);
    ZelShader_setUniform_ZelImage(shader, "gradientStrip", strip);
    return shader;
}

}  // namespace

ZelShader ZelShader_makeDefaultShader(void) {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe; later calls return the same record.
    static ZelShader shader = [] {
        ZelShader s = zel::graphics::makeShaderRecord("Default Shader (Checkerboard)", true);
        addPrograms(s, nullptr, kCheckerboardFragment, true);
        return s;
    }();
    return shader;
}

ZelShader ZelShader_makeUnlitColorShader(ZelColor color) {
    ZelShader shader = ZelShader_make("Color Shader (Unlit)");
    // Because pointsAndLines is true, the colour fragment is also run through pointLineFragment
    // for the point and line programs.
    addPrograms(shader, kUnlitColorVertexSource, kUnlitColorFragment, true);
    ZelShader_setUniform_ZelColor(shader, "color", color);
    return shader;
}

ZelShader ZelShader_makeUnlitImageShader(ZelImage image, float alpha) {
    ZelShader shader = ZelShader_make("Image Shader (Unlit)");
    addPrograms(shader, nullptr, kUnlitImageFragment, true);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    ZelShader_setUniform_ZelReal(shader, "alpha", alpha);
    return shader;
}

ZelShader ZelShader_makeUnlitAlphaPassthruImageShader(ZelImage image, bool flip) {
    ZelShader shader = ZelShader_make("Image Shader (Unlit, AlphaPassthru)");
    addPrograms(shader, nullptr, flip ? kAlphaPassthruFlippedFragment : kAlphaPassthruFragment, false);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    return shader;
}

ZelShader ZelShader_makeGlTextureRectangleShader(ZelImage image, float alpha) {
    // Returns before any record exists, because the textureSize step below dereferences image.
    if (!image) return nullptr;
    ZelShader shader = ZelShader_make("Image Shader (GL_TEXTURE_RECTANGLE)");
    addPrograms(shader, nullptr, kRectangleFragment, false);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    ZelShader_setUniform_ZelReal(shader, "alpha", alpha);
    // textureSize is the image's pixel size; the fragment multiplies the 0-1 coordinate by it.
    ZelShader_setUniform_ZelPoint2d(shader, "textureSize", ZelPoint2d{(float)image->pixelsWide, (float)image->pixelsHigh});
    return shader;
}

ZelShader ZelShader_makeGlTextureRectangleAlphaPassthruShader(ZelImage image, bool flip) {
    if (!image) return nullptr;
    ZelShader shader = ZelShader_make("Image Shader (GL_TEXTURE_RECTANGLE, AlphaPassthru)");
    addPrograms(shader, nullptr, flip ? kRectangleAlphaPassthruFlippedFragment : kRectangleAlphaPassthruFragment,
                false);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    ZelShader_setUniform_ZelPoint2d(shader, "textureSize", ZelPoint2d{(float)image->pixelsWide, (float)image->pixelsHigh});
    return shader;
}

ZelShader ZelShader_makeUnlitCircleShader(ZelColor color, float sharpness) {
    ZelShader shader = ZelShader_make("Circle Shader");
    addPrograms(shader, nullptr, kCircleFragment, false);
    ZelShader_setUniform_ZelColor(shader, "color", color);
    ZelShader_setUniform_ZelReal(shader, "sharpness", clamp01(sharpness));
    // Pairs with a shape drawn within half the quad; the rounded-rectangle shader below does the
    // same.
    shader->objectScale = 0.5f;
    return shader;
}

ZelShader ZelShader_makeUnlitRoundedRectangleShader(ZelColor color, float sharpness, float roundness, float aspect) {
    ZelShader shader = ZelShader_make("Rounded Rectangle Shader");
    addPrograms(shader, nullptr, kRoundedRectangleFragment, false);
    ZelShader_setUniform_ZelColor(shader, "color", color);
    ZelShader_setUniform_ZelReal(shader, "sharpness", clamp01(sharpness));
    ZelShader_setUniform_ZelReal(shader, "roundness", clamp01(roundness));
    // aspect is not clamped, unlike sharpness and roundness; the fragment uses it to scale
    // horizontal distances.
    ZelShader_setUniform_ZelReal(shader, "aspect", aspect);
    shader->objectScale = 0.5f;
    return shader;
}

ZelShader ZelShader_makeLitColorShader(ZelColor diffuseColor, ZelColor highlightColor, float shininess) {
    ZelShader shader = ZelShader_make("Color Shader (Lit)");
    addPrograms(shader, kLitColorVertexSource, kLitColorFragment, true);
    ZelShader_setUniform_ZelColor(shader, "diffuseColor", diffuseColor);
    ZelShader_setUniform_ZelColor(shader, "specularColor", highlightColor);
    // Examples: shininess 0 gives about 1, 0.9 gives about 9.99, and 1 gives 10000. The 0.0001
    // keeps the denominator non-zero at shininess 1.
    ZelShader_setUniform_ZelReal(shader, "specularPower", 1. / (1.0001 - shininess));
    return shader;
}

ZelShader ZelShader_makeLitImageShader(ZelImage image, float alpha, ZelColor highlightColor, float shininess) {
    if (!image) return nullptr;
    ZelShader shader = ZelShader_make("Image Shader (Lit)");
    addPrograms(shader, kLitVertexSource, kLitImageFragment, true, GeometryVertex::Lit);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    ZelShader_setUniform_ZelReal(shader, "alpha", alpha);
    ZelShader_setUniform_ZelColor(shader, "specularColor", highlightColor);
    ZelShader_setUniform_ZelReal(shader, "specularPower", 1. / (1.0001 - shininess));
    return shader;
}

ZelShader ZelShader_makeLitImageDetailsShader(ZelImage image, float alpha, ZelImage specularImage,
                                              ZelImage normalImage) {
    // All three images must be present, otherwise no record is made.
    if (!image || !specularImage || !normalImage) return nullptr;
    ZelShader shader = ZelShader_make("Image Details Shader (Lit)");
    addPrograms(shader, kLitVertexSource, kLitImageDetailsFragment, true, GeometryVertex::Lit);
    ZelShader_setUniform_ZelImage(shader, "texture", image);
    ZelShader_setUniform_ZelReal(shader, "alpha", alpha);
    ZelShader_setUniform_ZelImage(shader, "specularImage", specularImage);
    ZelShader_setUniform_ZelImage(shader, "normalImage", normalImage);
    return shader;
}

ZelShader ZelShader_makeLinearGradientShader(ZelList_ZelColor colors, ZelPoint2d start, ZelPoint2d end) {
    ZelShader shader = makeGradientShader("Linear Gradient Shader", kLinearGradientMain, colors);
    // Maps -1..1 coordinates onto the 0..1 texture range: start (-1, 0) becomes (0, 0.5).
    ZelShader_setUniform_ZelPoint2d(shader, "start", ZelPoint2d{(start.x + 1) / 2, (start.y + 1) / 2});
    ZelShader_setUniform_ZelPoint2d(shader, "end", ZelPoint2d{(end.x + 1) / 2, (end.y + 1) / 2});
    return shader;
}

ZelShader ZelShader_makeRadialGradientShader(ZelList_ZelColor colors, ZelPoint2d center, double radius, double width,
                                             double height) {
    ZelShader shader = makeGradientShader("Radial Gradient Shader", kRadialGradientMain, colors);
    ZelShader_setUniform_ZelPoint2d(shader, "center", ZelPoint2d{(center.x + 1) / 2, (center.y + 1) / 2});
    // Halved for the same reason as the centre: the -1..1 span of 2 becomes a texture span of 1. A
    // non-positive radius becomes 0, and the shader then divides by its 0.000001 floor.
    ZelShader_setUniform_ZelReal(shader, "radius", radius > 0 ? radius / 2 : 0);
    // Vertical distance is measured in units of width: a width of 200 and height of 100 give scale
    // (1, 0.5). A zero width leaves the scale at 1, which avoids dividing by zero.
    ZelShader_setUniform_ZelPoint2d(shader, "scale", ZelPoint2d{1, width ? (float)(height / width) : 1.f});
    return shader;
}
