// Compiled shader objects, one per (type, source text), shared by every
// program of every context. Sources may name snippets with include(name).
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "gl/ZelGl.h"
#include "log/ZelLog.h"

namespace {

const char *kHsl = R"(
vec3 rgbToHsl(vec3 color)
{
	float maxC = max(max(color.r, color.g), color.b);
	float minC = min(min(color.r, color.g), color.b);
	float l = (maxC + minC) / 2.;
	float h = 0.;
	float s = 0.;
	if (maxC != minC)
	{
		float d = maxC - minC;
		s = l > 0.5 ? d / (2. - maxC - minC) : d / (maxC + minC);
		if (maxC == color.r)
			h = (color.g - color.b) / d + (color.g < color.b ? 6. : 0.);
		else if (maxC == color.g)
			h = (color.b - color.r) / d + 2.;
		else
			h = (color.r - color.g) / d + 4.;
		h /= 6.;
	}
	return vec3(h, s, l);
}
)";

// Lights as the scene renderer feeds them; positions in world space, which is
// the space of vertexPosition (the modelview matrix holds no camera).
const char *kLighting = R"(
struct ZelPointLight { vec4 color; float brightness; vec3 position; float range; float sharpness; };
struct ZelSpotLight { vec4 color; float brightness; vec3 position; vec3 direction; float range; float sharpness; float cone; };
uniform vec4 ambientColor;
uniform float ambientBrightness;
uniform int pointLightCount;
uniform ZelPointLight pointLights[16];
uniform int spotLightCount;
uniform ZelSpotLight spotLights[16];
uniform vec3 cameraPosition;
void zelAddLight(vec3 lightColor, float intensity, vec3 toLight, vec3 normal, vec3 toCamera, float specularPower,
	inout vec3 diffuseContribution, inout vec3 specularContribution)
{
	float diffuse = max(dot(normal, toLight), 0.);
	diffuseContribution += lightColor * intensity * diffuse;
	if (diffuse > 0.)
	{
		vec3 halfway = normalize(toLight + toCamera);
		specularContribution += lightColor * intensity * pow(max(dot(normal, halfway), 0.), specularPower);
	}
}
void calculateLighting(float specularPower, vec3 normal, out vec3 ambientContribution, out vec3 diffuseContribution, out vec3 specularContribution)
{
	vec3 n = normalize(vertexPlaneToWorld * normal);
	vec3 position = vertexPosition.xyz;
	vec3 toCamera = normalize(cameraPosition - position);
	ambientContribution = ambientColor.rgb * ambientColor.a * ambientBrightness;
	diffuseContribution = vec3(0.);
	specularContribution = vec3(0.);
	for (int i = 0; i < pointLightCount && i < 16; ++i)
	{
		vec3 d = pointLights[i].position - position;
		float distance = length(d);
		float range = max(pointLights[i].range, 0.0001);
		float falloff = 1. - smoothstep(range * pointLights[i].sharpness * .99, range, distance);
		zelAddLight(pointLights[i].color.rgb * pointLights[i].color.a, pointLights[i].brightness * falloff,
			d / max(distance, 0.0001), n, toCamera, specularPower, diffuseContribution, specularContribution);
	}
	for (int i = 0; i < spotLightCount && i < 16; ++i)
	{
		vec3 d = spotLights[i].position - position;
		float distance = length(d);
		vec3 toLight = d / max(distance, 0.0001);
		float range = max(spotLights[i].range, 0.0001);
		float falloff = 1. - smoothstep(range * spotLights[i].sharpness * .99, range, distance);
		float angle = acos(clamp(dot(-toLight, normalize(spotLights[i].direction)), -1., 1.));
		float halfCone = spotLights[i].cone / 2.;
		float inCone = 1. - smoothstep(halfCone * spotLights[i].sharpness * .99, halfCone, angle);
		zelAddLight(spotLights[i].color.rgb * spotLights[i].color.a, spotLights[i].brightness * falloff * inCone,
			toLight, n, toCamera, specularPower, diffuseContribution, specularContribution);
	}
}
)";

// Geometry snippets (GLSL 1.50, layout given by the program): widen each
// point to a square and each line to a quad, both as one triangle strip of
// half-width primitiveHalfSize, in modelview space.
const char *kTrianglePoint = R"(
uniform mat4 projectionMatrix;
uniform float primitiveHalfSize;
in vec4 positionForGeometry[];
out vec4 vertexPosition;
out mat3 vertexPlaneToWorld;
out vec4 fragmentTextureCoordinate;
void zelEmitCorner(vec4 center, vec2 offset, vec2 st)
{
	vertexPosition = center + vec4(offset, 0., 0.);
	vertexPlaneToWorld = mat3(1.);
	fragmentTextureCoordinate = vec4(st, 0., 1.);
	gl_Position = projectionMatrix * vertexPosition;
	EmitVertex();
}
void main()
{
	vec4 c = positionForGeometry[0];
	float h = primitiveHalfSize;
	zelEmitCorner(c, vec2(-h, -h), vec2(0., 0.));
	zelEmitCorner(c, vec2( h, -h), vec2(1., 0.));
	zelEmitCorner(c, vec2(-h,  h), vec2(0., 1.));
	zelEmitCorner(c, vec2( h,  h), vec2(1., 1.));
	EndPrimitive();
}
)";

// Builds a quad along the segment a to b in the xy plane. `length` is clamped so coincident
// endpoints do not divide by zero. For example, a = (0,0), b = (2,0) and half size 0.5 give along
// = (1,0), across = (0,0.5), and corners (0,-0.5), (0,0.5), (2,-0.5), (2,0.5). `planeToWorld`
// turns the quad's normals for lighting.
const char *kTriangleLine = R"(
uniform mat4 projectionMatrix;
uniform float primitiveHalfSize;
in vec4 positionForGeometry[];
out vec4 vertexPosition;
out mat3 vertexPlaneToWorld;
out vec4 fragmentTextureCoordinate;
void zelEmitCorner(vec4 p, vec2 offset, vec2 st, mat3 planeToWorld)
{
	vertexPosition = p + vec4(offset, 0., 0.);
	vertexPlaneToWorld = planeToWorld;
	fragmentTextureCoordinate = vec4(st, 0., 1.);
	gl_Position = projectionMatrix * vertexPosition;
	EmitVertex();
}
void main()
{
	vec4 a = positionForGeometry[0];
	vec4 b = positionForGeometry[1];
	vec2 d = b.xy - a.xy;
	float length = max(sqrt(dot(d, d)), 0.000001);
	vec2 along = d / length;
	vec2 across = vec2(-along.y, along.x) * primitiveHalfSize;
	mat3 planeToWorld = mat3(vec3(along, 0.), vec3(-along.y, along.x, 0.), vec3(0., 0., 1.));
	zelEmitCorner(a, -across, vec2(0., 0.), planeToWorld);
	zelEmitCorner(a,  across, vec2(0., 1.), planeToWorld);
	zelEmitCorner(b, -across, vec2(1., 0.), planeToWorld);
	zelEmitCorner(b,  across, vec2(1., 1.), planeToWorld);
	EndPrimitive();
}
)";

// Names must match exactly. Anything else returns null, which expandIncludes logs and leaves in
// the text.
const char *snippet(const std::string &name) {
    if (name == "hsl") return kHsl;
    if (name == "lighting") return kLighting;
    if (name == "trianglePoint") return kTrianglePoint;
    if (name == "triangleLine") return kTriangleLine;
    return nullptr;
}

// The key is the shader type plus the source before include expansion. Each distinct text compiles
// once for all contexts.
struct Cache {
    std::mutex mutex;
    std::map<std::pair<GLenum, std::string>, GLuint> shaders;
};

Cache &cache() {
    // Created on first use and never deleted.
    static Cache *c = new Cache;
    return *c;
}

const char *typeName(GLenum type) {
    switch (type) {
    case GL_VERTEX_SHADER: return "vertex";
    case GL_GEOMETRY_SHADER: return "geometry";
    case GL_FRAGMENT_SHADER: return "fragment";
    default: return "unknown";
    }
}

// Unlisted primitives fall back to "triangles". line_strip and triangle_strip are only valid as
// geometry output layouts.
const char *primitiveLayout(GLenum primitive) {
    switch (primitive) {
    case GL_POINTS: return "points";
    case GL_LINES: return "lines";
    case GL_LINE_STRIP: return "line_strip";
    case GL_TRIANGLE_STRIP: return "triangle_strip";
    default: return "triangles";
    }
}

}  // namespace

namespace zel::gl {

// Each include(name) is replaced by its snippet, and the scan resumes after the inserted body, so
// text inside a snippet is not scanned again. For example, "include(hsl)" at position 0 has close
// = 11, and name = substr(8, 3) = "hsl". An unknown name is skipped past its ')'. An include with
// no ')' ends the scan, leaving the rest unchanged.
std::string expandIncludes(const char *source) {
    std::string text = source ? source : "";
    size_t position = 0;
    while ((position = text.find("include(", position)) != std::string::npos) {
        size_t close = text.find(')', position);
        if (close == std::string::npos) break;
        std::string name = text.substr(position + 8, close - position - 8);
        const char *body = snippet(name);
        if (!body) {
            ZEL_LOG("Error: unknown shader snippet '%s'.", name.c_str());
            position = close + 1;
            continue;
        }
        text.replace(position, close + 1 - position, body);
        position += strlen(body);
    }
    return text;
}

// Any leading #version line is dropped and replaced by version 150 compatibility plus the layout
// qualifiers. For example, GL_POINTS, GL_TRIANGLE_STRIP and 4 give "layout(points) in;" and
// "layout(triangle_strip, max_vertices = 4) out;".
std::string rewriteGeometrySource(const char *source, GLenum inputType, GLenum outputType, int maxVertices) {
    std::string text = source ? source : "";
    std::string rest = text;
    if (text.compare(0, 8, "#version") == 0) {
        size_t end = text.find('\n');
        rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    char layout[160];
    snprintf(layout, sizeof layout, "#version 150 compatibility\nlayout(%s) in;\nlayout(%s, max_vertices = %d) out;\n",
             primitiveLayout(inputType), primitiveLayout(outputType), maxVertices);
    return layout + rest;
}

// `name` only labels the error log. The lookup, the compile and the insert are separate steps, so
// the mutex is never held during GL work.
GLuint useShader(ZelGlContext context, GLenum type, const char *source, const char *name) {
    if (!source) return 0;
    Cache &c = cache();
    std::pair<GLenum, std::string> key{type, source};
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.shaders.find(key);
        if (it != c.shaders.end()) return it->second;
    }
    // A context is made current only on a cache miss. A hit returns without touching GL.
    Current current(context);
    if (!current.ok()) return 0;
    std::string expanded = expandIncludes(source);
    GLuint shader = glCreateShader(type);
    const char *text = expanded.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The buffer holds at least one byte, so data() is writable even when the driver reports a
        // log length of 0.
        std::string log(length > 0 ? (size_t)length : 1, '\0');
        glGetShaderInfoLog(shader, (GLsizei)log.size(), nullptr, log.data());
        ZEL_LOG("Error: the %s shader of '%s' does not compile: %s", typeName(type), name ? name : "(unnamed)",
                log.c_str());
        glDeleteShader(shader);
        shader = 0;
    }
    if (!shader) return 0;  // not cached: each attempt logs the compiler's message
    std::lock_guard<std::mutex> lock(c.mutex);
    // If another thread inserted first, insert returns the existing entry.
    auto [it, inserted] = c.shaders.insert({key, shader});
    if (!inserted) {
        // Another thread compiled the same text meanwhile: keep one.
        glDeleteShader(shader);
        shader = it->second;
    }
    return shader;
}

}  // namespace zel::gl

// Passes no name, so compile errors are logged as "(unnamed)".
GLuint ZelGlShader_use(ZelGlContext context, GLenum type, const char *source) {
    return zel::gl::useShader(context, type, source, nullptr);
}
