// Balls and tubes as impostors drawn by shaders (see GLXImpostors.h).
#define GL_GLEXT_PROTOTYPES 1
#include "CLMacGUI/MacGLX/OpenGL/GLXImpostors.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// ------------------------------------------------------------- shaders

// Shared by both programs: the projection tells orthographic from
// perspective, and a piece is never thinner than half a pixel of radius
// (thinner ones were one-pixel lines or points in the mesh path).
const char* const kCommonVertex = R"(
uniform mat4 modelView;
uniform float scale;        // eye units per molecule unit
uniform float pixelHeight;  // the viewport's height in pixels
uniform vec4 materials[3 * 64];  // per slot: base terms, diffuse, specular + shininess
varying vec4 base;
varying vec4 diffuse;
varying vec4 specular;
// The material of a slot, passed on to the pixels.
void passMaterial(float slot) {
    int m = 3 * int(slot + 0.5);
    base = materials[m];
    diffuse = materials[m + 1];
    specular = materials[m + 2];
}
bool orthographic() { return gl_ProjectionMatrix[2][3] == 0.0; }
float unitsPerPixel(float z) {
    float u = 2.0 / (gl_ProjectionMatrix[1][1] * pixelHeight);
    return orthographic() ? u : u * -z;
}
vec3 towardsEye(vec3 p) { return orthographic() ? vec3(0.0, 0.0, 1.0) : -p; }
// How much wider than a piece's radius the cone of sight from the eye is
// where it passes the piece's centre at distance d.
float coneGrowth(float d, float r) { return orthographic() ? 1.0 : d / sqrt(max(d * d - r * r, 1e-6 * d * d)); }
vec3 anyPerpendicular(vec3 v) {
    return normalize(cross(abs(v.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0), v));
}
)";

// Each ball is a square about its centre, facing the eye, large enough to
// hold the sphere's outline.
const char* const kBallVertex = R"(
attribute vec4 sphere;  // centre (molecule coordinates), radius (molecule units)
attribute vec3 corner;  // xy: the square's corner (-1 or 1), z: material slot
varying vec3 eyePoint;
varying vec4 eyeSphere;
void main() {
    vec3 c = (modelView * vec4(sphere.xyz, 1.0)).xyz;
    float r = max(sphere.w * scale, 0.5 * unitsPerPixel(c.z));
    vec3 toEye = towardsEye(c);
    float d = length(toEye);
    toEye /= d;
    vec3 side = anyPerpendicular(toEye);
    vec3 up = cross(toEye, side);
    // The square stands at the ball's front, where the cone of sight is
    // (d - r) / d as wide as at its centre: no pixel of the ball lies in
    // front of it.
    float extent = r * coneGrowth(d, r) * (orthographic() ? 1.0 : (d - r) / d) * 1.02;
    eyePoint = c + toEye * r + (corner.x * side + corner.y * up) * extent;
    eyeSphere = vec4(c, r);
    passMaterial(corner.z);
    gl_Position = gl_ProjectionMatrix * vec4(eyePoint, 1.0);
}
)";

// Each tube is a quad along its axis as the eye sees it, reaching past its
// ends by the outline of a ball of its radius there. FLAT (the lines of a
// multiple bond): the cross-section is an ellipse, the quad is as wide as
// its larger half-axis, and a dashed line passes on where its bands are.
const char* const kTubeVertex = R"(
attribute vec4 tubeA;   // end a (molecule coordinates), radius (FLAT: half-axis along side) (molecule units)
attribute vec4 tubeB;   // end b (molecule coordinates), material slot
attribute vec2 corner;  // x: 0 at end a, 1 at end b; y: side (-1 or 1)
varying vec3 eyePoint;
varying vec4 eyeA;      // end a, radius (FLAT: half-axis along side) (eye units)
#ifdef FLAT
attribute vec4 tubeSide;  // unit vector across the axis (molecule coordinates), half-axis along axis x side
attribute vec2 dash;      // where end a lies from the bond's middle (angstroms), 1 for a dashed line
varying vec4 eyeB;        // end b, half-axis along axis x side (eye units)
varying vec3 eyeSide;     // tubeSide's vector in eye coordinates
varying vec2 dashing;     // dash
#else
varying vec3 eyeB;      // end b
#endif
void main() {
    vec3 a = (modelView * vec4(tubeA.xyz, 1.0)).xyz;
    vec3 b = (modelView * vec4(tubeB.xyz, 1.0)).xyz;
    float least = 0.5 * max(unitsPerPixel(a.z), unitsPerPixel(b.z));
#ifdef FLAT
    float across = max(tubeA.w * scale, least), thick = max(tubeSide.w * scale, least);
    float r = max(across, thick);
#else
    float r = max(tubeA.w * scale, least);
#endif
    vec3 end = corner.x < 0.5 ? a : b;
    vec3 toEye = towardsEye(end);
    float d = length(toEye);
    toEye /= d;
    vec3 axis = b - a;
    vec3 along = axis - dot(axis, toEye) * toEye;
    float l = length(along);
    along = l > 1e-6 * length(axis) && l > 0.0 ? along / l : anyPerpendicular(toEye);
    vec3 side = cross(toEye, along);
    float extent = r * coneGrowth(d, r) * 1.02;
    eyePoint = end + toEye * r + (corner.x < 0.5 ? -along : along) * extent + corner.y * side * extent;
#ifdef FLAT
    eyeA = vec4(a, across);
    eyeB = vec4(b, thick);
    eyeSide = normalize(mat3(modelView) * tubeSide.xyz);
    dashing = dash;
#else
    eyeA = vec4(a, r);
    eyeB = b;
#endif
    passMaterial(tubeB.w);
    gl_Position = gl_ProjectionMatrix * vec4(eyePoint, 1.0);
}
)";

// The fixed-function formula per pixel (directional lights, non-local
// viewer), the line of sight through a pixel and the depth of a point.
// LIGHTS, the number of lights, is defined ahead of this text: each count
// has programs of its own, so the loop unrolls into straight code without
// branches. (A software rasteriser runs every pixel of a piece through all
// of it in lockstep; a loop to a uniform count with early exits cost it
// three times the rest of the shader.)
const char* const kCommonFragment = R"(
varying vec4 base;      // the material's terms (see GLXImpostorMaterial)
varying vec4 diffuse;
varying vec4 specular;
uniform vec3 lightDirection[8];
uniform vec3 lightHalf[8];
uniform vec3 lightDiffuse[8];
uniform vec3 lightSpecular[8];
vec4 lit(vec3 n) {
    vec3 c = base.rgb;
    for (int k = 0; k < LIGHTS; ++k) {
        float nl = dot(n, lightDirection[k]);
        float nh = dot(n, lightHalf[k]);
        float s = nl > 0.0 && nh > 0.0 ? pow(min(nh, 1.0), specular.a) : 0.0;
        c += max(nl, 0.0) * diffuse.rgb * lightDiffuse[k] + s * specular.rgb * lightSpecular[k];
    }
    return vec4(clamp(c, 0.0, 1.0), clamp(diffuse.a, 0.0, 1.0));
}
vec3 sightThrough(vec3 p) { return gl_ProjectionMatrix[2][3] == 0.0 ? vec3(0.0, 0.0, -1.0) : normalize(p); }
// (Projections here leave z and w of clip coordinates free of x and y.)
float depthOf(vec3 p) {
    float z = gl_ProjectionMatrix[2][2] * p.z + gl_ProjectionMatrix[3][2];
    float w = gl_ProjectionMatrix[2][3] * p.z + gl_ProjectionMatrix[3][3];
    return 0.5 * (gl_DepthRange.diff * z / w + gl_DepthRange.near + gl_DepthRange.far);
}
)";

const char* const kBallFragment = R"(
varying vec3 eyePoint;
varying vec4 eyeSphere;
void main() {
    vec3 dir = sightThrough(eyePoint);
    vec3 o = eyePoint - eyeSphere.xyz;
    float b = dot(o, dir);
    float disc = b * b - (dot(o, o) - eyeSphere.w * eyeSphere.w);
    if (disc < 0.0) discard;
    vec3 hit = eyePoint + (-b - sqrt(disc)) * dir;
    gl_FragColor = lit((hit - eyeSphere.xyz) / eyeSphere.w);
    gl_FragDepth = depthOf(hit);
}
)";

// The side of the tube that faces the eye; the tube is open at its ends,
// as the meshes are. FLAT: the line of sight meets the elliptic cylinder
// where, measured in its half-axes, it lies one from the axis; a dashed
// line darkens the bands of the meshes' stripe texture (every even eighth
// of an angstrom from the bond's middle, to 68/255).
const char* const kTubeFragment = R"(
varying vec3 eyePoint;
varying vec4 eyeA;
#ifdef FLAT
uniform float scale;
varying vec4 eyeB;
varying vec3 eyeSide;
varying vec2 dashing;
#else
varying vec3 eyeB;
#endif
void main() {
    vec3 dir = sightThrough(eyePoint);
    vec3 axis = eyeB.xyz - eyeA.xyz;
    float len = length(axis);
    if (len <= 0.0) discard;
    vec3 u = axis / len;
    vec3 o = eyePoint - eyeA.xyz;
    vec3 dp = dir - dot(dir, u) * u;
    if (dot(dp, dp) < 1e-10) discard;
#ifdef FLAT
    vec3 x = eyeSide / eyeA.w, y = cross(u, eyeSide) / eyeB.w;  // axes scaled by 1 / half-axis
    vec2 os = vec2(dot(o, x), dot(o, y)), ds = vec2(dot(dir, x), dot(dir, y));
    float qa = dot(ds, ds);
    float qb = dot(ds, os);
    float disc = qb * qb - qa * (dot(os, os) - 1.0);
#else
    vec3 op = o - dot(o, u) * u;
    float qa = dot(dp, dp);
    float qb = dot(dp, op);
    float disc = qb * qb - qa * (dot(op, op) - eyeA.w * eyeA.w);
#endif
    if (disc < 0.0) discard;
    vec3 hit = eyePoint + ((-qb - sqrt(disc)) / qa) * dir;
    float h = dot(hit - eyeA.xyz, u);
    if (h < 0.0 || h > len) discard;
#ifdef FLAT
    vec3 p = hit - eyeA.xyz;
    float band = dashing.y > 0.5 && fract(4.0 * (dashing.x + h / scale)) < 0.5 ? 68.0 / 255.0 : 1.0;
    gl_FragColor = lit(normalize(dot(p, x) * x + dot(p, y) * y)) * vec4(vec3(band), 1.0);
#else
    gl_FragColor = lit(normalize(hit - eyeA.xyz - h * u));
#endif
    gl_FragDepth = depthOf(hit);
}
)";

// ------------------------------------------------------------- programs

// A linked program with its uniforms' locations.
struct Program {
    GLuint id = 0;
    GLint modelView = -1, scale = -1, pixelHeight = -1, materials = -1;
    GLint lightDirection = -1, lightHalf = -1, lightDiffuse = -1, lightSpecular = -1;
};

GLuint compile(GLenum kind, const char* header, const char* common, const char* piece) {
    const GLuint shader = glCreateShader(kind);
    if (!shader) return 0;
    const char* sources[3] = {header, common, piece};
    glShaderSource(shader, 3, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    glDeleteShader(shader);
    return 0;
}

// Builds a program for `lights` lights, with `defines` ahead of its text;
// attributes are bound in the order given, the first at location 0 (which
// every draw enables, as the compatibility profile asks).
bool link(Program& p, int lights, const char* defines, const char* vertex, const char* fragment,
          std::initializer_list<const char*> attributes) {
    const std::string header = "#version 120\n#define LIGHTS " + std::to_string(lights) + "\n" + defines;
    const GLuint vs = compile(GL_VERTEX_SHADER, header.c_str(), kCommonVertex, vertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, header.c_str(), kCommonFragment, fragment);
    if (vs && fs) {
        p.id = glCreateProgram();
        glAttachShader(p.id, vs);
        glAttachShader(p.id, fs);
        GLuint location = 0;
        for (const char* name : attributes) glBindAttribLocation(p.id, location++, name);
        glLinkProgram(p.id);
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!p.id) return false;
    GLint ok = GL_FALSE;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(p.id);
        p.id = 0;
        return false;
    }
    p.modelView = glGetUniformLocation(p.id, "modelView");
    p.scale = glGetUniformLocation(p.id, "scale");
    p.pixelHeight = glGetUniformLocation(p.id, "pixelHeight");
    p.materials = glGetUniformLocation(p.id, "materials");
    p.lightDirection = glGetUniformLocation(p.id, "lightDirection");
    p.lightHalf = glGetUniformLocation(p.id, "lightHalf");
    p.lightDiffuse = glGetUniformLocation(p.id, "lightDiffuse");
    p.lightSpecular = glGetUniformLocation(p.id, "lightSpecular");
    return true;
}

// ------------------------------------------------------------ kept buffers

// A vertex buffer with the records it was made from.
template <typename Record>
struct Kept {
    GLuint buffer = 0;
    std::vector<Record> records;
    unsigned long lastUse = 0;
};

// Buffers kept per kind of piece and context: one for every draw of a
// frame (each molecule, each stipple change) up to this many.
constexpr size_t kKeptPerKind = 8;

// The programs for one number of lights, built at the first draw that has
// that many.
struct Programs {
    bool tried = false;  // the programs were compiled (or failed to)
    bool ready = false;  // they compiled and linked
    Program balls, tubes, flatTubes;
};

struct ContextState {
    AGLContext context = nullptr;
    bool software = false;  // the renderer is a software rasteriser (crowded balls keep their meshes)
    Programs programs[kGLXImpostorLights + 1];  // by the number of lights
    Kept<GLXImpostorBall> keptBalls[kKeptPerKind];
    Kept<GLXImpostorTube> keptTubes[kKeptPerKind];
    Kept<GLXImpostorFlatTube> keptFlatTubes[kKeptPerKind];
    unsigned long uses = 0;
};

std::vector<std::unique_ptr<ContextState>> gStates;
GLXImpostorUse gUse = GLXImpostorUse::Default;
long gUploads = 0;

ContextState* stateOf(AGLContext context) {
    for (auto& s : gStates)
        if (s->context == context) return s.get();
    return nullptr;
}

// The state of the current context, made at its first use with the kind
// of its renderer (nothing compiled yet); null without a context.
ContextState* currentState() {
    const AGLContext context = aglGetCurrentContext();
    if (!context) return nullptr;
    if (ContextState* s = stateOf(context)) return s;
    auto made = std::make_unique<ContextState>();
    made->context = context;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    made->software = !renderer || std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                     std::strstr(renderer, "swrast");
    gStates.push_back(std::move(made));
    return gStates.back().get();
}

// The context's programs for `lights` lights, compiled at their first use;
// null when the context has no GLSL 1.20 or they do not compile (a failure
// is remembered).
const Programs* compiled(ContextState& s, int lights) {
    Programs& p = s.programs[std::clamp(lights, 0, kGLXImpostorLights)];
    if (!p.tried) {
        p.tried = true;
        const char* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
        const int lights = int(&p - s.programs);
        p.ready = version && std::atof(version) >= 1.2 &&
                  link(p.balls, lights, "", kBallVertex, kBallFragment, {"sphere", "corner"}) &&
                  link(p.tubes, lights, "", kTubeVertex, kTubeFragment, {"tubeA", "tubeB", "corner"}) &&
                  link(p.flatTubes, lights, "#define FLAT 1\n", kTubeVertex, kTubeFragment,
                       {"tubeA", "tubeB", "corner", "tubeSide", "dash"});
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    return p.ready ? &p : nullptr;
}

// Vertices of the pieces: four a piece, drawn as quads.
struct BallVertex {
    float sphere[4];
    float corner[3];
};
struct TubeVertex {
    float a[4];
    float b[4];
    float corner[2];
};
struct FlatTubeVertex {
    float a[4];
    float b[4];
    float corner[2];
    float side[4];
    float dash[2];
};

// A ball's corners around its quad.
constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
// A tube's corners (end, side) around its quad.
constexpr float kTubeCorners[4][2] = {{0, -1}, {1, -1}, {1, 1}, {0, 1}};

// The vertex of a piece at corner k of its quad.
BallVertex vertexOf(const GLXImpostorBall& ball, int k) {
    return BallVertex{{ball.centre[0], ball.centre[1], ball.centre[2], ball.radius},
                      {kCorners[k][0], kCorners[k][1], ball.material}};
}
TubeVertex vertexOf(const GLXImpostorTube& tube, int k) {
    return TubeVertex{{tube.a[0], tube.a[1], tube.a[2], tube.radius},
                      {tube.b[0], tube.b[1], tube.b[2], tube.material},
                      {kTubeCorners[k][0], kTubeCorners[k][1]}};
}
FlatTubeVertex vertexOf(const GLXImpostorFlatTube& tube, int k) {
    return FlatTubeVertex{{tube.a[0], tube.a[1], tube.a[2], tube.across},
                          {tube.b[0], tube.b[1], tube.b[2], tube.material},
                          {kTubeCorners[k][0], kTubeCorners[k][1]},
                          {tube.side[0], tube.side[1], tube.side[2], tube.thick},
                          {tube.dashFrom, tube.dashed}};
}

// The vertices of the pieces' quads, four a piece.
template <typename Record, typename Vertex>
void expand(const std::vector<Record>& records, std::vector<Vertex>& out) {
    out.clear();
    out.reserve(records.size() * 4);
    for (const Record& record : records)
        for (int k = 0; k < 4; ++k) out.push_back(vertexOf(record, k));
}

template <typename Record>
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0;
}

// Binds the kept buffer that holds `records`, uploading them into the
// least recently used one when none does.
template <typename Record, typename Vertex>
void bindKept(Kept<Record> (&kept)[kKeptPerKind], const std::vector<Record>& records, unsigned long use) {
    Kept<Record>* chosen = nullptr;
    for (auto& k : kept)
        if (k.buffer && sameRecords(k.records, records)) chosen = &k;
    if (!chosen) {
        chosen = &kept[0];
        for (auto& k : kept)
            if (k.lastUse < chosen->lastUse) chosen = &k;
        if (!chosen->buffer) glGenBuffers(1, &chosen->buffer);
        chosen->records = records;
        static std::vector<Vertex> vertices;
        expand(records, vertices);
        glBindBuffer(GL_ARRAY_BUFFER, chosen->buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        ++gUploads;
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, chosen->buffer);
    }
    chosen->lastUse = use;
}

void setUniforms(const Program& p, const GLXImpostorDraw& draw, float scale, float pixelHeight) {
    glUniformMatrix4fv(p.modelView, 1, GL_FALSE, draw.modelView);
    glUniform1f(p.scale, scale);
    glUniform1f(p.pixelHeight, pixelHeight);
    glUniform4fv(p.materials, 3 * draw.materialCount, &draw.materials[0].base[0]);
    const int count = std::clamp(draw.lightCount, 0, kGLXImpostorLights);
    float direction[kGLXImpostorLights][3], half[kGLXImpostorLights][3], diffuse[kGLXImpostorLights][3],
        specular[kGLXImpostorLights][3];
    for (int k = 0; k < count; ++k) {
        std::memcpy(direction[k], draw.lights[k].direction, sizeof direction[k]);
        std::memcpy(half[k], draw.lights[k].half, sizeof half[k]);
        std::memcpy(diffuse[k], draw.lights[k].diffuse, sizeof diffuse[k]);
        std::memcpy(specular[k], draw.lights[k].specular, sizeof specular[k]);
    }
    if (count > 0) {
        glUniform3fv(p.lightDirection, count, direction[0]);
        glUniform3fv(p.lightHalf, count, half[0]);
        glUniform3fv(p.lightDiffuse, count, diffuse[0]);
        glUniform3fv(p.lightSpecular, count, specular[0]);
    }
}

// Draws the quads of the pieces `shown` (by index; all `count` when null)
// from the bound buffer. Always by index: the software rasteriser shades a
// quad drawn in order a shade apart from the same quad drawn by index, and
// a frame must not change where pieces it leaves out were hidden.
void drawQuads(size_t count, const std::vector<uint32_t>* shown) {
    static std::vector<GLuint> indices;
    indices.clear();
    const size_t pieces = shown ? shown->size() : count;
    indices.reserve(pieces * 4);
    for (size_t k = 0; k < pieces; ++k) {
        const GLuint first = (shown ? GLuint((*shown)[k]) : GLuint(k)) * 4;
        for (GLuint corner = 0; corner < 4; ++corner) indices.push_back(first + corner);
    }
    if (!indices.empty()) glDrawElements(GL_QUADS, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
}

void attribute(GLuint location, int size, size_t stride, size_t offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, GLsizei(stride),
                          reinterpret_cast<const void*>(offset));
}

// What every kind of piece of one draw shares.
struct Pass {
    const GLXImpostorDraw& draw;
    float scale;           // eye units per molecule unit
    float pixelHeight;     // the viewport's height
    unsigned long use;     // the context's count of draws
};

// A vertex attribute of a kind of piece: floats and offset in its vertex,
// at the location of its place in the program's attribute list.
struct AttributeLayout {
    int size;
    size_t offset;
};

// Draws the pieces `shown` of `records` (all when null) with their
// program from the kept buffer that holds them; nothing when there are no
// records.
template <typename Record, typename Vertex>
void drawPieces(const Pass& pass, const Program& program, Kept<Record> (&kept)[kKeptPerKind],
                const std::vector<Record>* records, const std::vector<uint32_t>* shown,
                std::initializer_list<AttributeLayout> layout) {
    if (!records || records->empty()) return;
    glUseProgram(program.id);
    setUniforms(program, pass.draw, pass.scale, pass.pixelHeight);
    bindKept<Record, Vertex>(kept, *records, pass.use);
    GLuint location = 0;
    for (const AttributeLayout& a : layout) attribute(location++, a.size, sizeof(Vertex), a.offset);
    drawQuads(records->size(), shown);
    while (location > 0) glDisableVertexAttribArray(--location);
}

}  // namespace

void GLXSetImpostors(GLXImpostorUse use) { gUse = use; }

bool GLXImpostorsReady() {
    if (gUse == GLXImpostorUse::Never) return false;
    ContextState* s = currentState();
    // Programs for other numbers of lights differ only in a constant.
    return s && compiled(*s, 1) != nullptr;
}

bool GLXImpostorsForCrowdedBalls() {
    if (gUse == GLXImpostorUse::Always) return GLXImpostorsReady();
    const ContextState* s = currentState();
    return s && !s->software && GLXImpostorsReady();
}

void GLXDrawImpostors(const GLXImpostorDraw& draw) {
    ContextState* s = currentState();
    const bool balls = draw.balls && !draw.balls->empty(), tubes = draw.tubes && !draw.tubes->empty(),
               flatTubes = draw.flatTubes && !draw.flatTubes->empty();
    const Programs* programs = s ? compiled(*s, draw.lightCount) : nullptr;
    if (!programs || (!balls && !tubes && !flatTubes) || draw.materialCount <= 0) return;
    const float* m = draw.modelView;
    const float scale = std::sqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    GLint viewport[4] = {0, 0, 0, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float pixelHeight = float(std::max(viewport[3], 1));
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    const Pass pass{draw, scale, pixelHeight, ++s->uses};
    drawPieces<GLXImpostorBall, BallVertex>(pass, programs->balls, s->keptBalls, draw.balls, draw.ballsShown,
                                            {{4, offsetof(BallVertex, sphere)}, {3, offsetof(BallVertex, corner)}});
    drawPieces<GLXImpostorTube, TubeVertex>(pass, programs->tubes, s->keptTubes, draw.tubes, draw.tubesShown,
                                            {{4, offsetof(TubeVertex, a)},
                                             {4, offsetof(TubeVertex, b)},
                                             {2, offsetof(TubeVertex, corner)}});
    drawPieces<GLXImpostorFlatTube, FlatTubeVertex>(
        pass, programs->flatTubes, s->keptFlatTubes, draw.flatTubes, draw.flatTubesShown,
        {{4, offsetof(FlatTubeVertex, a)},
         {4, offsetof(FlatTubeVertex, b)},
         {2, offsetof(FlatTubeVertex, corner)},
         {4, offsetof(FlatTubeVertex, side)},
         {2, offsetof(FlatTubeVertex, dash)}});
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(GLuint(previous));
}

void GLXForgetImpostors(AGLContext context) {
    for (size_t k = 0; k < gStates.size(); ++k) {
        ContextState& s = *gStates[k];
        if (s.context != context) continue;
        if (aglGetCurrentContext() == context) {
            for (const Programs& programs : s.programs)
                for (const Program* p : {&programs.balls, &programs.tubes, &programs.flatTubes})
                    if (p->id) glDeleteProgram(p->id);
            for (auto& kept : s.keptBalls)
                if (kept.buffer) glDeleteBuffers(1, &kept.buffer);
            for (auto& kept : s.keptTubes)
                if (kept.buffer) glDeleteBuffers(1, &kept.buffer);
            for (auto& kept : s.keptFlatTubes)
                if (kept.buffer) glDeleteBuffers(1, &kept.buffer);
        }
        gStates.erase(gStates.begin() + long(k));
        return;
    }
}

long GLXImpostorUploads() { return gUploads; }
