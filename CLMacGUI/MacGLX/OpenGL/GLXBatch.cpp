// Batched drawing of balls, tubes and wires (see GLXBatch.h).
// Point sprites (OpenGL 2.0).
#define GL_GLEXT_PROTOTYPES 1
#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXImpostors.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXOcclusion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

constexpr double kDegree = M_PI / 180.0;

// A vertex of the batch in eye coordinates with its lit (or wire) colour.
struct Vertex {
    float p[3];
    float c[4];
};

// A run of one kind of primitive in submission order.
struct Segment {
    GLenum mode;    // GL_TRIANGLES or GL_LINES
    float width;    // line width (lines)
    size_t first;   // first index
    size_t count;   // indices
};

// A directional light as the fixed-function pipeline sees it (eye space).
struct Light {
    float direction[3];  // unit vector towards the light
    float half[3];       // unit half vector with the eye direction (0, 0, 1)
    float ambient[4], diffuse[4], specular[4];
};

// A material list's parameters, read back from OpenGL once per batch, and
// the lit colours of the hemisphere meshes in it.
struct Material {
    GLuint list = 0;
    float ambient[4], diffuse[4], specular[4], emission[4];
    float shininess = 0;
    std::vector<float> hemisphereColours[13];  // by subdivision, 4 floats a vertex
    // pow(x, shininess) at x = k / kSpecularSteps, k = 0 .. kSpecularSteps;
    // made again when the shininess differs from powersFor.
    std::vector<float> powers;
    float powersFor = -1;
};

// Samples of the specular power over [0, 1]: read between them linearly,
// the term is within 0.0005 of the power up to a shininess of 128 (an
// eighth of a level of an 8-bit channel).
constexpr int kSpecularSteps = 2048;

// A unit hemisphere mesh: shared vertices (position = normal) and triangles.
struct HemisphereMesh {
    std::vector<float> xyz;
    std::vector<GLuint> triangles;
    // What it covers as an occluder (GLXOcclusion.h): the radius of the
    // disc inside its rim and of the ball inside its faces.
    float rimRadius = 0, innerRadius = 0;
};

// A ball waiting for the end of its batch's group, when the map of what
// the group's balls hide is complete.
struct PendingBall {
    GLuint material;   // material list
    float eye[3];      // centre in eye coordinates
    float radius;      // eye units
    int subdivision;   // of the hemisphere mesh
    int diameter;      // of its point sprite in pixels; 0: a mesh
};

// Balls of one material and one diameter on screen drawn as point sprites:
// their eye positions, 3 floats each.
struct SpriteGroup {
    GLuint material = 0;  // material list
    int diameter = 0;     // pixels
    std::vector<float> eye;
};

struct Batch {
    _glx* glx = nullptr;     // the view of the open batch, null when closed
    int hold = 0;            // GLXBatchHold depth
    float modelView[16];     // the model-view matrix the batch was opened under
    Light lights[8];
    int lightCount = 0;
    float sceneAmbient[4];
    std::vector<Material> materials;
    size_t materialsUsed = 0;
    GLuint lastMaterial = 0;     // material list of the last piece (its state is left set)
    bool wireColourSet = false;  // a wire was added: its colour is left current
    float wireColour[4];
    std::vector<Vertex> vertices;
    std::vector<GLuint> indices;
    std::vector<Segment> segments;
    // Tubes thinner than a pixel on screen, as one-pixel lines (indices
    // into `vertices`, two a tube): drawn after the segments, since with the
    // depth buffer the order of opaque pieces does not change the picture.
    std::vector<GLuint> hairlines;
    // Balls a few pixels across, as textured point sprites: one group per
    // material and diameter in whole pixels.
    std::vector<SpriteGroup> sprites;
    size_t spritesUsed = 0;
    // Balls and tubes for the shaders (molecule coordinates), while the
    // context runs them: see GLXImpostors.h.
    bool impostors = false;
    bool crowdedImpostors = false;  // crowded balls too (GLXImpostorsForCrowdedBalls)
    std::vector<GLXImpostorBall> balls;
    std::vector<GLXImpostorTube> tubes;
    std::vector<GLXImpostorFlatTube> flatTubes;  // lines of multiple bonds
    // Meshes and sprites of balls, made when the group is drawn, unless
    // the balls before them hide them.
    std::vector<PendingBall> pending;
    GLXOcclusionMap occlusion;
};

Batch gBatch;
HemisphereMesh gHemispheres[13];  // by subdivision, made when first used

bool gBatchingOn = true;     // GLXSetBatching
bool gLevelOfDetail = true;  // GLXSetLevelOfDetail
bool gOcclusionOn = true;    // GLXSetOcclusion

bool collecting(const _glx* glx) { return gBatch.glx == glx && glx && gBatch.hold == 0; }

// out = a * b (column-major 4 x 4, column vectors), in the order of Mesa's
// own products.
void multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[j * 4 + i] = a[i] * b[j * 4] + a[4 + i] * b[j * 4 + 1] + a[8 + i] * b[j * 4 + 2] + a[12 + i] * b[j * 4 + 3];
    std::memcpy(out, r, sizeof r);
}

void transformPoint(const float* m, float x, float y, float z, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void transformDirection(const float* m, float x, float y, float z, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z;
}

bool normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length <= 0) return false;
    for (int i = 0; i < 3; ++i) v[i] /= length;
    return true;
}

// The bond frame scaled by (r, r, length) under the batch's model-view
// matrix: the matrix enterBondFrame leaves.
void bondFrame(const _Link* bond, float r, float* m) {
    float step[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(bond->a->x),
                      static_cast<float>(bond->a->y), static_cast<float>(bond->a->z), 1};
    multiply(gBatch.modelView, step, m);
    multiply(m, bond->orient, m);
    const float scale[16] = {r, 0, 0, 0, 0, r, 0, 0, 0, 0, bond->length, 0, 0, 0, 0, 1};
    multiply(m, scale, m);
}

// ---------------------------------------------------------------- lighting

// Reads the lights of the current OpenGL state. False when the lighting is
// not the plain one computed here (two-sided, local viewer, separate
// specular colour, colour material, or a light that is positional, a spot
// or attenuated): the batch then stays closed and pieces draw as before.
bool readLighting() {
    GLint twoSide = 0, localViewer = 0, colourControl = GL_SINGLE_COLOR;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &colourControl);
    if (twoSide || localViewer || colourControl != GL_SINGLE_COLOR || glIsEnabled(GL_COLOR_MATERIAL)) return false;
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, gBatch.sceneAmbient);
    gBatch.lightCount = 0;
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) {
        if (!glIsEnabled(light)) continue;
        Light& l = gBatch.lights[gBatch.lightCount++];
        float position[4], cutoff = 180, attenuation[3];
        glGetLightfv(light, GL_POSITION, position);
        glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
        glGetLightfv(light, GL_CONSTANT_ATTENUATION, &attenuation[0]);
        glGetLightfv(light, GL_LINEAR_ATTENUATION, &attenuation[1]);
        glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &attenuation[2]);
        if (position[3] != 0 || cutoff != 180 || attenuation[0] != 1 || attenuation[1] != 0 || attenuation[2] != 0)
            return false;
        glGetLightfv(light, GL_AMBIENT, l.ambient);
        glGetLightfv(light, GL_DIFFUSE, l.diffuse);
        glGetLightfv(light, GL_SPECULAR, l.specular);
        std::memcpy(l.direction, position, sizeof l.direction);
        if (!normalise(l.direction)) return false;
        for (int i = 0; i < 3; ++i) l.half[i] = l.direction[i] + (i == 2 ? 1.0f : 0.0f);
        normalise(l.half);
    }
    return true;
}

// The material of a material list: the list is called and its front
// material read back (once per batch).
Material& material(GLuint list) {
    for (size_t k = gBatch.materialsUsed; k-- > 0;)
        if (gBatch.materials[k].list == list) return gBatch.materials[k];
    if (gBatch.materialsUsed == gBatch.materials.size()) gBatch.materials.emplace_back();
    Material& m = gBatch.materials[gBatch.materialsUsed++];
    m.list = list;
    for (auto& colours : m.hemisphereColours) colours.clear();
    glCallList(list);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, m.ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, m.diffuse);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, m.specular);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, m.emission);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &m.shininess);
    if (m.powersFor != m.shininess) {
        // A power for every tube rib of a frame was a measurable share of
        // a protein's frame; the samples are made once per shininess.
        m.powers.resize(kSpecularSteps + 1);
        for (int k = 0; k <= kSpecularSteps; ++k)
            m.powers[k] = std::pow(static_cast<float>(k) / kSpecularSteps, m.shininess);
        m.powersFor = m.shininess;
    }
    return m;
}

// pow(x, m.shininess) for x in (0, 1], from the material's samples.
float specularPower(const Material& m, float x) {
    if (x >= 1) return 1;
    const float at = x * kSpecularSteps;
    const int k = static_cast<int>(at);
    const float f = at - static_cast<float>(k);
    return m.powers[k] + f * (m.powers[k + 1] - m.powers[k]);
}

// The fixed-function colour of a vertex with normal n (eye space, any
// length) in material m under the batch's lights.
void shade(const Material& m, const float* normal, float* out) {
    float n[3] = {normal[0], normal[1], normal[2]};
    normalise(n);
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = m.emission[i] + m.ambient[i] * gBatch.sceneAmbient[i];
    for (int k = 0; k < gBatch.lightCount; ++k) {
        const Light& l = gBatch.lights[k];
        const float nl = n[0] * l.direction[0] + n[1] * l.direction[1] + n[2] * l.direction[2];
        for (int i = 0; i < 3; ++i) c[i] += m.ambient[i] * l.ambient[i];
        if (nl <= 0) continue;
        const float nh = n[0] * l.half[0] + n[1] * l.half[1] + n[2] * l.half[2];
        const float spec = nh > 0 ? specularPower(m, nh) : 0;
        for (int i = 0; i < 3; ++i) c[i] += nl * m.diffuse[i] * l.diffuse[i] + spec * m.specular[i] * l.specular[i];
    }
    for (int i = 0; i < 3; ++i) out[i] = std::min(1.0f, std::max(0.0f, c[i]));
    out[3] = std::min(1.0f, std::max(0.0f, m.diffuse[3]));
}

// ------------------------------------------------------------------ pieces

// Appends `count` indices of one primitive kind, continuing the last
// segment when it is of the same kind.
void addIndices(GLenum mode, float width, const GLuint* indices, size_t count) {
    if (gBatch.segments.empty() || gBatch.segments.back().mode != mode ||
        (mode == GL_LINES && gBatch.segments.back().width != width))
        gBatch.segments.push_back(Segment{mode, width, gBatch.indices.size(), 0});
    gBatch.indices.insert(gBatch.indices.end(), indices, indices + count);
    gBatch.segments.back().count += count;
}

// The mesh's rim disc and inner ball (unit radius). The rim is the edges
// with both ends in the plane z = 0; the inner ball touches the nearest
// face's plane. Both shrink by a hundredth, for rounding.
void coverageOf(HemisphereMesh& mesh) {
    auto at = [&mesh](GLuint k) { return &mesh.xyz[size_t(k) * 3]; };
    float rim = 1, inner = 1;
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const float* v[3] = {at(mesh.triangles[t]), at(mesh.triangles[t + 1]), at(mesh.triangles[t + 2])};
        float e[3], f[3], n[3];
        for (int i = 0; i < 3; ++i) e[i] = v[1][i] - v[0][i], f[i] = v[2][i] - v[0][i];
        n[0] = e[1] * f[2] - e[2] * f[1];
        n[1] = e[2] * f[0] - e[0] * f[2];
        n[2] = e[0] * f[1] - e[1] * f[0];
        if (normalise(n)) inner = std::min(inner, std::fabs(n[0] * v[0][0] + n[1] * v[0][1] + n[2] * v[0][2]));
        for (int k = 0; k < 3; ++k) {
            const float* a = v[k];
            const float* b = v[(k + 1) % 3];
            if (a[2] != 0 || b[2] != 0) continue;
            // The distance of the origin from the rim edge a-b (both on the
            // unit circle: from its midpoint).
            rim = std::min(rim, std::hypot((a[0] + b[0]) / 2, (a[1] + b[1]) / 2));
        }
    }
    mesh.rimRadius = 0.99f * rim;
    mesh.innerRadius = 0.99f * inner;
}

const HemisphereMesh& hemisphere(int n) {
    HemisphereMesh& mesh = gHemispheres[n];
    if (!mesh.triangles.empty()) return mesh;
    struct Builder {
        HemisphereMesh* mesh;
        GLuint index(const float* v) {
            const size_t count = mesh->xyz.size() / 3;
            for (size_t k = 0; k < count; ++k)
                if (std::memcmp(&mesh->xyz[k * 3], v, 3 * sizeof(float)) == 0) return GLuint(k);
            mesh->xyz.insert(mesh->xyz.end(), v, v + 3);
            return GLuint(count);
        }
    } builder{&mesh};
    GLXHemisphereStrips(
        n,
        [](const float* xyz, int count, void* data) {
            auto* b = static_cast<Builder*>(data);
            for (int t = 0; t + 2 < count; ++t) {
                // A strip's odd triangles turn the other way round.
                const int first = t % 2 ? t + 1 : t, second = t % 2 ? t : t + 1;
                const GLuint a = b->index(xyz + 3 * first), c = b->index(xyz + 3 * second),
                             d = b->index(xyz + 3 * (t + 2));
                if (a == c || c == d || a == d) continue;
                b->mesh->triangles.insert(b->mesh->triangles.end(), {a, c, d});
            }
        },
        &builder);
    coverageOf(mesh);
    return mesh;
}

// Pixels per eye unit at depth z (negative in front of the eye).
float pixelsPerUnit(const _glx* glx, float z) {
    if (glx->orthographic) {
        const float h = glx->orthoTop - glx->orthoBottom;
        return h != 0 ? glx->height / std::fabs(h) : 0;
    }
    // The field of view rarely changes: its tangent is kept (a tangent for
    // every ball and tube was a measurable share of a protein's frame).
    static float keptField = 0, keptTangent = 0;
    if (glx->fieldOfView != keptField) {
        keptField = glx->fieldOfView;
        keptTangent = static_cast<float>(std::tan(glx->fieldOfView * kDegree / 2));
    }
    const float t = keptTangent;
    const float depth = std::fabs(z);
    return depth > 0 && t > 0 ? glx->height / (2 * depth * t) : 1e6f;
}

// Pictures drawn in tiles or at a printing resolution keep full detail.
bool fullDetail(const _glx* glx) { return !gLevelOfDetail || glx->tile != nullptr || glx->resolution != 1; }

// The cosine and sine of a rib at `degrees`, as the ribs of
// emitCylinderRib are computed. The lattice's angles (multiples of 15
// between -540 and 540) are tabulated once rather than computed for every
// rib of every tube of a frame.
struct RibAngle {
    float x, y;
};
RibAngle ribAngle(int degrees) {
    auto exact = [](int d) {
        const double r = static_cast<float>(d) * kDegree;
        return RibAngle{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
    };
    static const std::vector<RibAngle> table = [&exact] {
        std::vector<RibAngle> t;
        for (int d = -540; d <= 540; d += 15) t.push_back(exact(d));
        return t;
    }();
    if (degrees < -540 || degrees > 540 || degrees % 15 != 0) return exact(degrees);
    return table[size_t((degrees + 540) / 15)];
}

// The rib step of a tube of `pixels` radius on screen, in degrees: the
// polygon's outline stays within about a quarter of a pixel of the tube's.
// Thinner tubes are hairlines (kHairlinePixels).
int tubeStep(float pixels) {
    if (pixels >= 7.5f) return 15;
    if (pixels >= 3.7f) return 30;
    if (pixels >= 1.7f) return 45;
    return 90;
}

// The ribs of a tube at full detail: those of the cylinder lists
// (emitCylinderRib, a = b = 1) on the 15-degree lattice of the bond frame
// that face the eye, whose rib lies at `facing` degrees.
const std::vector<RibAngle>& latticeRibs(double facing) {
    static std::vector<RibAngle> ribs;
    ribs.clear();
    const int first = int(std::floor((facing - 90) / 15)) * 15;
    const int last = int(std::ceil((facing + 90) / 15)) * 15;
    for (int degrees = first; degrees <= last; degrees += 15) ribs.push_back(ribAngle(degrees));
    return ribs;
}

// The ribs of a tube of `pixels` radius on screen at its level of detail:
// from the rib that faces the eye, at (along, across) in the bond frame,
// out to the two ribs of its outline, a rib step apart. The outline keeps
// the tube's whole width at every turn, with a third fewer triangles than
// ribs fixed in the bond frame on the coarsest step.
const std::vector<RibAngle>& facingRibs(float along, float across, float pixels) {
    static std::vector<RibAngle> ribs;
    ribs.clear();
    const float length = std::hypot(along, across);
    // A tube seen end on shows no side: any rib will do.
    const float u = length > 0 ? along / length : 1, v = length > 0 ? across / length : 0;
    const int step = tubeStep(pixels);
    for (int degrees = -90; degrees <= 90; degrees += step) {
        const RibAngle turn = ribAngle(degrees);
        ribs.push_back(RibAngle{turn.x * u - turn.y * v, turn.y * u + turn.x * v});
    }
    return ribs;
}

// Below this radius on screen (pixels) a tube is drawn as a one-pixel line
// in the colour of its rib that faces the eye: it covers about the pixels
// the band of polygons covered, for a third of the vertices and no
// triangles (the many bonds of a protein seen whole).
constexpr float kHairlinePixels = 0.8f;

// The colour of a hairline tube: the mean colour of its half that faces
// the eye as the pixel sees it, each rib weighted by its width on screen
// (four ribs, 45 degrees apart about the facing one). `m` is the tube's
// frame, `facing` the angle of the rib that faces the eye in degrees.
void hairlineColour(const Material& mat, const float* m, float radius, double facing, float* out) {
    static const float kOffsets[2] = {22.5f, 67.5f};
    float sum[4] = {0, 0, 0, 0}, weights = 0;
    for (float offset : kOffsets)
        for (float side : {-1.0f, 1.0f}) {
            const double angle = (facing + side * offset) * kDegree;
            const float weight = static_cast<float>(std::cos(offset * kDegree));
            float normal[3], c[4];
            transformDirection(m, static_cast<float>(std::cos(angle)) / radius,
                               static_cast<float>(std::sin(angle)) / radius, 0, normal);
            shade(mat, normal, c);
            for (int i = 0; i < 4; ++i) sum[i] += weight * c[i];
            weights += weight;
        }
    for (int i = 0; i < 4; ++i) out[i] = sum[i] / weights;
}

// Draws `count` indices of one primitive kind from the collected vertices
// in draws of a few hundred primitives, each over the range of vertices it
// uses (Mesa copies that range for every draw).
void drawIndexed(GLenum mode, const GLuint* indices, size_t count) {
    constexpr size_t kChunk = 3 * 512;
    static std::vector<GLuint> rebased;
    for (size_t at = 0; at < count; at += kChunk) {
        const size_t n = std::min(kChunk, count - at);
        const GLuint* chunk = indices + at;
        const auto range = std::minmax_element(chunk, chunk + n);
        const GLuint low = *range.first;
        rebased.assign(chunk, chunk + n);
        for (GLuint& index : rebased) index -= low;
        const Vertex* first = &gBatch.vertices[low];
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), first->p);
        glColorPointer(4, GL_FLOAT, sizeof(Vertex), first->c);
        glDrawRangeElements(mode, 0, *range.second - low, GLsizei(n), GL_UNSIGNED_INT, rebased.data());
    }
}

// The side of a sprite's texture in texels (sprites are at most 7 pixels).
constexpr int kSpriteTexels = 16;

// A texture of the lit hemisphere of material `mat` as the eye sees it:
// each texel lit by the fixed-function formula at its normal, opaque inside
// the circle and clear outside (the alpha test drops the corners). Rows
// run from the top down, as point sprites' coordinates do.
GLuint spriteTexture(const Material& mat) {
    GLubyte texels[kSpriteTexels * kSpriteTexels * 4];
    for (int row = 0; row < kSpriteTexels; ++row)
        for (int column = 0; column < kSpriteTexels; ++column) {
            const float x = (2.0f * column + 1) / kSpriteTexels - 1, y = 1 - (2.0f * row + 1) / kSpriteTexels;
            const float z2 = 1 - x * x - y * y;
            GLubyte* t = &texels[(row * kSpriteTexels + column) * 4];
            // Just outside the circle keeps the rim's colour (filtering).
            const float normal[3] = {x, y, std::sqrt(std::max(z2, 0.0f))};
            float c[4];
            shade(mat, normal, c);
            for (int i = 0; i < 3; ++i) t[i] = GLubyte(std::lround(c[i] * 255));
            t[3] = z2 >= 0 ? 255 : 0;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSpriteTexels, kSpriteTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    return texture;
}

// Draws the sprite groups, each a texture of its material made for this
// draw (textures are not shared between the views' contexts).
void drawSprites() {
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_POINT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glDisableClientState(GL_COLOR_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_POINT_SPRITE);
    glDisable(GL_POINT_SMOOTH);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    std::vector<std::pair<GLuint, GLuint>> textures;  // material list, texture
    for (size_t k = 0; k < gBatch.spritesUsed; ++k) {
        const SpriteGroup& g = gBatch.sprites[k];
        if (g.eye.empty()) continue;
        auto made = std::find_if(textures.begin(), textures.end(),
                                 [&g](const std::pair<GLuint, GLuint>& t) { return t.first == g.material; });
        if (made == textures.end()) {
            textures.emplace_back(g.material, spriteTexture(material(g.material)));
            made = textures.end() - 1;
        }
        glBindTexture(GL_TEXTURE_2D, made->second);
        glPointSize(static_cast<float>(g.diameter));
        glVertexPointer(3, GL_FLOAT, 0, g.eye.data());
        glDrawArrays(GL_POINTS, 0, GLsizei(g.eye.size() / 3));
    }
    for (const auto& t : textures) glDeleteTextures(1, &t.second);
    glPopClientAttrib();
    glPopAttrib();
    glEnableClientState(GL_COLOR_ARRAY);
    for (size_t k = 0; k < gBatch.spritesUsed; ++k) gBatch.sprites[k].eye.clear();
    gBatch.spritesUsed = 0;
}

// The fixed-function terms of material m under the batch's lights.
GLXImpostorMaterial impostorMaterial(const Material& m) {
    GLXImpostorMaterial out{};
    for (int i = 0; i < 3; ++i) {
        out.base[i] = m.emission[i] + m.ambient[i] * gBatch.sceneAmbient[i];
        for (int k = 0; k < gBatch.lightCount; ++k) out.base[i] += m.ambient[i] * gBatch.lights[k].ambient[i];
        out.specular[i] = m.specular[i];
    }
    std::memcpy(out.diffuse, m.diffuse, sizeof out.diffuse);
    out.specular[3] = m.shininess;
    return out;
}


// The whole-pixel diameter of the sprite of a ball under 3.4 pixels
// radius, or 0 for a mesh: a view keeping full detail or drawing stippled
// (a point takes no polygon stipple) draws meshes.
int spriteDiameter(const _glx* glx, const float eye[3], float radius) {
    if (fullDetail(glx) || glx->stippleMode == 3) return 0;
    const int diameter = int(std::lround(2 * radius * pixelsPerUnit(glx, eye[2])));
    return diameter >= 1 && diameter <= 7 ? diameter : 0;
}

// Adds a ball's sprite. The sprite stands at the ball's front on the line
// of sight, so a tube from its centre towards the eye stays hidden as long
// as in the ball.
void addSprite(const _glx* glx, const PendingBall& ball) {
    size_t k = 0;
    while (k < gBatch.spritesUsed &&
           (gBatch.sprites[k].material != ball.material || gBatch.sprites[k].diameter != ball.diameter))
        ++k;
    if (k == gBatch.spritesUsed) {
        if (k == gBatch.sprites.size()) gBatch.sprites.emplace_back();
        gBatch.sprites[k].material = ball.material;
        gBatch.sprites[k].diameter = ball.diameter;
        ++gBatch.spritesUsed;
    }
    const float* eye = ball.eye;
    const float radius = ball.radius;
    float front[3] = {eye[0], eye[1], eye[2] + radius};
    const float distance = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    if (!glx->orthographic && distance > radius)
        for (int i = 0; i < 3; ++i) front[i] = eye[i] * (1 - radius / distance);
    gBatch.sprites[k].eye.insert(gBatch.sprites[k].eye.end(), front, front + 3);
}

// Adds a ball's hemisphere mesh facing the eye.
void addBallMesh(const PendingBall& ball) {
    Material& m = material(ball.material);
    const HemisphereMesh& mesh = hemisphere(ball.subdivision);
    // Every ball of a material and subdivision has the same colours: the
    // hemisphere faces the eye and the lights are directional.
    std::vector<float>& colours = m.hemisphereColours[ball.subdivision];
    const size_t count = mesh.xyz.size() / 3;
    if (colours.empty()) {
        colours.resize(count * 4);
        for (size_t k = 0; k < count; ++k) shade(m, &mesh.xyz[k * 3], &colours[k * 4]);
    }
    const GLuint base = GLuint(gBatch.vertices.size());
    for (size_t k = 0; k < count; ++k) {
        const float* v = &mesh.xyz[k * 3];
        Vertex out;
        for (int i = 0; i < 3; ++i) out.p[i] = ball.radius * v[i] + ball.eye[i];
        std::memcpy(out.c, &colours[k * 4], sizeof out.c);
        gBatch.vertices.push_back(out);
    }
    const size_t first = gBatch.indices.size();
    addIndices(GL_TRIANGLES, 0, mesh.triangles.data(), mesh.triangles.size());
    for (size_t k = first; k < gBatch.indices.size(); ++k) gBatch.indices[k] += base;
}

// True when the occlusion map says the eye-space box about `centre` of
// half side `radius` draws no pixel.
bool hidden(const float centre[3], float radius) {
    const float low[3] = {centre[0] - radius, centre[1] - radius, centre[2] - radius};
    const float high[3] = {centre[0] + radius, centre[1] + radius, centre[2] + radius};
    return GLXOcclusionHides(&gBatch.occlusion, low, high);
}

// True when the occlusion map says the tube of frame `m` from z0 to z1
// (radius `eyeRadius` in eye units) draws no pixel.
bool hiddenTube(const float* m, float z0, float z1, float eyeRadius) {
    float ends[2][3];
    transformPoint(m, 0, 0, z0, ends[0]);
    transformPoint(m, 0, 0, z1, ends[1]);
    float low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        low[i] = std::min(ends[0][i], ends[1][i]) - eyeRadius;
        high[i] = std::max(ends[0][i], ends[1][i]) + eyeRadius;
    }
    return GLXOcclusionHides(&gBatch.occlusion, low, high);
}

// The order of the waiting balls from the nearest to the farthest, by
// depth in 256 steps: the renderer then skips shading most of the pixels
// that nearer balls cover.
const std::vector<uint32_t>& nearestFirst() {
    static std::vector<uint32_t> order, starts;
    const std::vector<PendingBall>& balls = gBatch.pending;
    float nearest = -INFINITY, farthest = INFINITY;
    for (const PendingBall& ball : balls) {
        nearest = std::max(nearest, ball.eye[2]);
        farthest = std::min(farthest, ball.eye[2]);
    }
    constexpr int kSteps = 256;
    const float perStep = nearest > farthest ? (kSteps - 1) / (nearest - farthest) : 0;
    auto stepOf = [&](const PendingBall& ball) { return size_t((nearest - ball.eye[2]) * perStep); };
    starts.assign(kSteps + 1, 0);
    for (const PendingBall& ball : balls) ++starts[stepOf(ball) + 1];
    for (int k = 0; k < kSteps; ++k) starts[k + 1] += starts[k];
    order.resize(balls.size());
    for (size_t k = 0; k < balls.size(); ++k) order[starts[stepOf(balls[k])]++] = uint32_t(k);
    return order;
}

// Makes the pieces of the balls that wait, nearest first, except those that
// the balls seen so far hide.
void addPendingBalls(const _glx* glx) {
    for (const uint32_t k : nearestFirst()) {
        const PendingBall& ball = gBatch.pending[k];
        if (hidden(ball.eye, ball.radius)) continue;
        if (ball.diameter) addSprite(glx, ball);
        else addBallMesh(ball);
    }
    gBatch.pending.clear();
}

// The share of an impostor ball's radius that the occlusion map takes for
// covered.
constexpr float kImpostorCover = 0.97f;

// The smallest radius (eye units) of a piece at eye depth z that the
// shaders draw: half a pixel; a whole one as a bound.
float drawnRadius(const _glx* glx, float radius, float z) {
    const float pixels = pixelsPerUnit(glx, z);
    return pixels > 0 ? std::max(radius, 1 / pixels) : radius;
}

// True when the occlusion map says a tube from a to b (molecule
// coordinates) of `radius` (molecule units; `scale` eye units each) draws
// no pixel.
bool tubeHidden(const _glx* glx, const float* a, const float* b, float radius, float scale) {
    const float* mv = gBatch.modelView;
    float ends[2][3];
    transformPoint(mv, a[0], a[1], a[2], ends[0]);
    transformPoint(mv, b[0], b[1], b[2], ends[1]);
    const float eyeRadius = drawnRadius(glx, radius * scale, std::max(ends[0][2], ends[1][2]));
    float low[3], high[3];
    for (int i = 0; i < 3; ++i) {
        low[i] = std::min(ends[0][i], ends[1][i]) - eyeRadius;
        high[i] = std::max(ends[0][i], ends[1][i]) + eyeRadius;
    }
    return GLXOcclusionHides(&gBatch.occlusion, low, high);
}

// The impostors the occlusion map leaves, by index: the opaque impostor
// balls mark the map first (an exact sphere covers its rim disc and holds
// itself whole; both a little smaller, so that a pixel whose centre the
// shader finds just off the sphere at its outline is not taken for
// covered), then the balls and tubes
// behind what it holds at every cell they touch are left out. The depth
// test would reject their every pixel, but only after shading it.
void cullImpostors(const _glx* glx, std::vector<uint32_t>& ballsShown, std::vector<uint32_t>& tubesShown,
                   std::vector<uint32_t>& flatTubesShown) {
    const float* mv = gBatch.modelView;
    const float scale = std::sqrt(mv[0] * mv[0] + mv[4] * mv[4] + mv[8] * mv[8]);
    static std::vector<float> eyes;  // per ball: eye centre and radius
    eyes.resize(gBatch.balls.size() * 4);
    for (size_t k = 0; k < gBatch.balls.size(); ++k) {
        const GLXImpostorBall& ball = gBatch.balls[k];
        float* eye = &eyes[k * 4];
        transformPoint(mv, ball.centre[0], ball.centre[1], ball.centre[2], eye);
        eye[3] = ball.radius * scale;
        const size_t slot = size_t(ball.material);
        if (slot < gBatch.materialsUsed && gBatch.materials[slot].diffuse[3] >= 1)
            GLXOcclusionAddBall(&gBatch.occlusion, eye, eye[3], kImpostorCover * eye[3], kImpostorCover * eye[3]);
    }
    ballsShown.clear();
    for (size_t k = 0; k < gBatch.balls.size(); ++k) {
        const float* eye = &eyes[k * 4];
        if (!hidden(eye, drawnRadius(glx, eye[3], eye[2]))) ballsShown.push_back(uint32_t(k));
    }
    tubesShown.clear();
    for (size_t k = 0; k < gBatch.tubes.size(); ++k) {
        const GLXImpostorTube& tube = gBatch.tubes[k];
        if (!tubeHidden(glx, tube.a, tube.b, tube.radius, scale)) tubesShown.push_back(uint32_t(k));
    }
    flatTubesShown.clear();
    for (size_t k = 0; k < gBatch.flatTubes.size(); ++k) {
        const GLXImpostorFlatTube& tube = gBatch.flatTubes[k];
        if (!tubeHidden(glx, tube.a, tube.b, std::max(tube.across, tube.thick), scale))
            flatTubesShown.push_back(uint32_t(k));
    }
}

// Draws the collected impostors with the materials and lights of the batch,
// less those the occlusion map hides.
void drawImpostors(const _glx* glx) {
    if (gBatch.balls.empty() && gBatch.tubes.empty() && gBatch.flatTubes.empty()) return;
    GLXImpostorMaterial materials[kGLXImpostorMaterials];
    const int materialCount = int(std::min(gBatch.materialsUsed, size_t(kGLXImpostorMaterials)));
    for (int k = 0; k < materialCount; ++k) materials[k] = impostorMaterial(gBatch.materials[size_t(k)]);
    GLXImpostorLight lights[8];
    for (int k = 0; k < gBatch.lightCount; ++k) {
        const Light& l = gBatch.lights[k];
        std::memcpy(lights[k].direction, l.direction, sizeof lights[k].direction);
        std::memcpy(lights[k].half, l.half, sizeof lights[k].half);
        std::memcpy(lights[k].diffuse, l.diffuse, sizeof lights[k].diffuse);
        std::memcpy(lights[k].specular, l.specular, sizeof lights[k].specular);
    }
    GLXImpostorDraw draw;
    draw.modelView = gBatch.modelView;
    draw.materials = materials;
    draw.materialCount = materialCount;
    draw.lights = lights;
    draw.lightCount = gBatch.lightCount;
    draw.balls = &gBatch.balls;
    draw.tubes = &gBatch.tubes;
    draw.flatTubes = &gBatch.flatTubes;
    static std::vector<uint32_t> ballsShown, tubesShown, flatTubesShown;
    if (gBatch.occlusion.on) {
        cullImpostors(glx, ballsShown, tubesShown, flatTubesShown);
        draw.ballsShown = &ballsShown;
        draw.tubesShown = &tubesShown;
        draw.flatTubesShown = &flatTubesShown;
    }
    GLXDrawImpostors(draw);
    gBatch.balls.clear();
    gBatch.tubes.clear();
    gBatch.flatTubes.clear();
}

// Draws what was collected, in the order it came (the balls after the
// other pieces of their group, the hairlines last: with the depth buffer
// the order of opaque pieces does not change the picture), unlit (the
// colours are lit already) under an identity model-view matrix.
void drawCollected(_glx* glx) {
    drawImpostors(glx);
    addPendingBalls(glx);
    if (gBatch.segments.empty() && gBatch.hairlines.empty() && gBatch.spritesUsed == 0) return;
    const int wasLit = glx->lightingOn;
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    GLXLights(glx, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (const Segment& s : gBatch.segments) {
        if (s.mode == GL_LINES) gl.lineWidth(glx, s.width);
        drawIndexed(s.mode, gBatch.indices.data() + s.first, s.count);
    }
    if (!gBatch.hairlines.empty()) {
        GLfloat width = 1;
        glGetFloatv(GL_LINE_WIDTH, &width);
        gl.lineWidth(glx, 1);
        drawIndexed(GL_LINES, gBatch.hairlines.data(), gBatch.hairlines.size());
        gl.lineWidth(glx, width);
    }
    if (gBatch.spritesUsed) drawSprites();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl.popMatrix(glx);
    GLXLights(glx, wasLit);
    gBatch.vertices.clear();
    gBatch.indices.clear();
    gBatch.segments.clear();
    gBatch.hairlines.clear();
}

// The slot of a material list in the impostors' material table, or -1 when
// the piece cannot be an impostor (impostors off, a held structure's
// stipple, which the shaders' pixels would not keep apart from the meshes',
// or a full table).
int impostorSlot(const _glx* glx, GLuint materialList) {
    if (!gBatch.impostors || glx->stippleMode == 3) return -1;
    for (size_t k = 0; k < gBatch.materialsUsed; ++k)
        if (gBatch.materials[k].list == materialList) return k < size_t(kGLXImpostorMaterials) ? int(k) : -1;
    return -1;
}

// Starts the batch's occlusion map, off unless what the balls hide stays
// hidden: depth written and tested "less" or "less or equal", filled
// polygons, no face culling or blending, no clip plane that could cut a
// ball open.
void beginOcclusion() {
    gBatch.occlusion.on = false;
    gBatch.pending.clear();
    GLint depthFunction = GL_LESS, polygonModes[2] = {GL_FILL, GL_FILL}, viewport[4];
    GLboolean depthWrites = GL_FALSE;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    if (!gOcclusionOn || !depthWrites || (depthFunction != GL_LESS && depthFunction != GL_LEQUAL) ||
        polygonModes[0] != GL_FILL || glIsEnabled(GL_CULL_FACE) || glIsEnabled(GL_BLEND))
        return;
    GLint planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
    for (GLint k = 0; k < planes; ++k)
        if (glIsEnabled(GLenum(GL_CLIP_PLANE0 + k))) return;
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLXOcclusionBegin(&gBatch.occlusion, projection, viewport);
}

}  // namespace

// ================================================================ batches

void GLXBatchBegin(_glx* glx) {
    if (!glx || glx->picking || gBatch.glx || !gBatchingOn) return;
    // Without a depth buffer (off-screen pictures) every piece covers the
    // ones before it, back faces included: those views draw the display
    // lists as they always did.
    GLint mode = GL_RENDER, depthBits = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    if (mode != GL_RENDER || depthBits == 0 || !glIsEnabled(GL_DEPTH_TEST) || !readLighting()) return;
    glGetFloatv(GL_MODELVIEW_MATRIX, gBatch.modelView);
    gBatch.glx = glx;
    gBatch.hold = 0;
    gBatch.materialsUsed = 0;
    gBatch.lastMaterial = 0;
    gBatch.wireColourSet = false;
    // Fog would need the shaders to compute it: meshes then.
    gBatch.impostors = !glIsEnabled(GL_FOG) && GLXImpostorsReady();
    gBatch.crowdedImpostors = gBatch.impostors && GLXImpostorsForCrowdedBalls();
    beginOcclusion();
}

void GLXBatchEnd(_glx* glx) {
    if (!glx || gBatch.glx != glx) return;
    drawCollected(glx);
    gBatch.glx = nullptr;
    // Leave the material and colour the last pieces would have left. (A
    // flush in between leaves the state alone: the caller set its own.)
    if (gBatch.lastMaterial) glCallList(gBatch.lastMaterial);
    if (gBatch.wireColourSet) glColor4fv(gBatch.wireColour);
}

void GLXSetBatching(bool on) { gBatchingOn = on; }
void GLXSetLevelOfDetail(bool on) { gLevelOfDetail = on; }
void GLXSetOcclusion(bool on) { gOcclusionOn = on; }

void GLXBatchFlush(_glx* glx) {
    if (glx && gBatch.glx == glx) drawCollected(glx);
}

void GLXBatchHold(bool hold) {
    // What came before a held piece is drawn first: the order of pieces is
    // kept (without a depth buffer, the later piece covers the earlier).
    if (hold && gBatch.hold++ == 0 && gBatch.glx) drawCollected(gBatch.glx);
    if (!hold) --gBatch.hold;
}

const float* GLXBatchModelView(const _glx* glx) { return collecting(glx) ? gBatch.modelView : nullptr; }

int GLXBallSubdivision(const _glx* glx, float eyeZ, float radius, int finest) {
    if (fullDetail(glx)) return finest;
    // Subdivision n keeps the outline within about a pixel of the circle up
    // to these radii (pixels); at rest the view asks for 6 (9 or 12 for
    // space filling), the coarse 2 is what it drew while moving. Larger
    // balls keep the finest: their highlights need the vertices.
    static const struct {
        int n;
        float upTo;
    } kSteps[] = {{1, 3.4f}, {2, 13}, {3, 23}, {4, 37}};
    const float pixels = radius * pixelsPerUnit(glx, eyeZ);
    for (const auto& s : kSteps)
        if (pixels < s.upTo) return std::min(s.n, finest);
    return finest;
}

bool GLXBatchBall(_glx* glx, GLuint materialList, const double centre[3], float drawnRadius, int finest,
                  bool crowded) {
    if (!collecting(glx) || finest < 1 || finest > 12) return false;
    const Material& m = material(materialList);
    gBatch.lastMaterial = materialList;
    const int slot = crowded && !gBatch.crowdedImpostors ? -1 : impostorSlot(glx, materialList);
    if (slot >= 0) {
        gBatch.balls.push_back(GLXImpostorBall{
            {float(centre[0]), float(centre[1]), float(centre[2])}, drawnRadius, float(slot)});
        return true;
    }
    const float* mv = gBatch.modelView;
    PendingBall ball;
    ball.material = materialList;
    for (int i = 0; i < 3; ++i)
        ball.eye[i] = float(mv[i] * centre[0] + mv[4 + i] * centre[1] + mv[8 + i] * centre[2] + mv[12 + i]);
    ball.radius = drawnRadius * std::sqrt(mv[0] * mv[0] + mv[4] * mv[4] + mv[8] * mv[8]);
    ball.subdivision = GLXBallSubdivision(glx, ball.eye[2], ball.radius, finest);
    ball.diameter = ball.subdivision == 1 ? spriteDiameter(glx, ball.eye, ball.radius) : 0;
    // An opaque mesh hides what lies behind it; a sprite is too small to
    // count, a stippled one has holes.
    if (!ball.diameter && glx->stippleMode != 3 && m.diffuse[3] >= 1) {
        const HemisphereMesh& mesh = hemisphere(ball.subdivision);
        GLXOcclusionAddBall(&gBatch.occlusion, ball.eye, ball.radius, ball.radius * mesh.rimRadius,
                            ball.radius * mesh.innerRadius);
    }
    gBatch.pending.push_back(ball);
    return true;
}

bool GLXBatchTube(_glx* glx, GLuint materialList, const _Link* bond, float radius, float z0, float z1) {
    if (!collecting(glx) || !bond->a || !bond->b || !(radius > 0)) return false;
    const Material& mat = material(materialList);
    gBatch.lastMaterial = materialList;
    const int slot = impostorSlot(glx, materialList);
    if (slot >= 0) {
        // The ends in molecule coordinates, along the bond frame's axis.
        float frame[16];
        const float step[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(bond->a->x), float(bond->a->y),
                                float(bond->a->z), 1};
        multiply(step, bond->orient, frame);
        GLXImpostorTube tube;
        transformPoint(frame, 0, 0, z0 * bond->length, tube.a);
        transformPoint(frame, 0, 0, z1 * bond->length, tube.b);
        tube.radius = radius;
        tube.material = float(slot);
        gBatch.tubes.push_back(tube);
        return true;
    }
    float m[16];
    bondFrame(bond, radius, m);
    // The tube's radius in eye units: the frame carries the view's scale.
    const float eyeRadius = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (hiddenTube(m, z0, z1, eyeRadius)) return true;
    // The ribs that face the eye (the depth buffer hides the others), on
    // the cylinder lists' 15-degree lattice or a coarser one as the tube's
    // size on screen allows.
    float middle[3];
    transformPoint(m, 0, 0, (z0 + z1) / 2, middle);
    const float toEye[3] = {glx->orthographic ? 0 : -middle[0], glx->orthographic ? 0 : -middle[1],
                            glx->orthographic ? 1 : -middle[2]};
    const float along = toEye[0] * m[0] + toEye[1] * m[1] + toEye[2] * m[2];
    const float across = toEye[0] * m[4] + toEye[1] * m[5] + toEye[2] * m[6];
    const double facing = std::atan2(across, along) / kDegree;
    const GLuint base = GLuint(gBatch.vertices.size());
    const float pixels = eyeRadius * pixelsPerUnit(glx, middle[2]);
    if (!fullDetail(glx) && pixels < kHairlinePixels) {
        Vertex low, high;
        transformPoint(m, 0, 0, z0, low.p);
        transformPoint(m, 0, 0, z1, high.p);
        hairlineColour(mat, m, radius, facing, low.c);
        std::memcpy(high.c, low.c, sizeof low.c);
        gBatch.vertices.push_back(low);
        gBatch.vertices.push_back(high);
        gBatch.hairlines.insert(gBatch.hairlines.end(), {base, base + 1});
        return true;
    }
    const std::vector<RibAngle>& ribs = fullDetail(glx) ? latticeRibs(facing) : facingRibs(along, across, pixels);
    for (const RibAngle& angle : ribs) {
        const float x = angle.x, y = angle.y;
        Vertex low, high;
        transformPoint(m, x, y, z0, low.p);
        transformPoint(m, x, y, z1, high.p);
        float normal[3];
        transformDirection(m, x / radius, y / radius, 0, normal);
        shade(mat, normal, low.c);
        std::memcpy(high.c, low.c, sizeof low.c);
        gBatch.vertices.push_back(low);
        gBatch.vertices.push_back(high);
    }
    for (GLuint k = 0; k + 1 < ribs.size(); ++k) {
        // The strip's triangles: (l0, h0, l1) and (l1, h0, h1).
        const GLuint l0 = base + 2 * k, h0 = l0 + 1, l1 = l0 + 2, h1 = l0 + 3;
        const GLuint triangles[6] = {l0, h0, l1, l1, h0, h1};
        addIndices(GL_TRIANGLES, 0, triangles, 6);
    }
    return true;
}

bool GLXBatchBondLines(_glx* glx, GLuint materialList, const _Link* bond, int order, float radius, float z0,
                       float z1) {
    const GLXBondLine* lines = nullptr;
    // Order 0 has only its dashed line (its cylinder list is a plain tube).
    const int count = order >= 2 ? GLXBondLines(order, &lines) : 0;
    const GLXBondLine* dashed = GLXBondDashedLine(order);
    if (!collecting(glx) || !bond->a || !bond->b || !(radius > 0) || (count == 0 && !dashed)) return false;
    material(materialList);
    const int slot = impostorSlot(glx, materialList);
    if (slot < 0) return false;
    gBatch.lastMaterial = materialList;
    // The bond frame in molecule coordinates: x across the bond, z along it.
    float frame[16];
    const float step[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(bond->a->x), float(bond->a->y),
                            float(bond->a->z), 1};
    multiply(step, bond->orient, frame);
    float side[3];
    transformDirection(frame, 1, 0, 0, side);
    if (!normalise(side)) return false;
    auto add = [&](const GLXBondLine& line, bool dash) {
        GLXImpostorFlatTube tube;
        transformPoint(frame, line.x0 * radius, 0, z0 * bond->length, tube.a);
        transformPoint(frame, line.x0 * radius, 0, z1 * bond->length, tube.b);
        std::memcpy(tube.side, side, sizeof side);
        tube.across = line.a * radius;
        tube.thick = line.b * radius;
        tube.material = float(slot);
        tube.dashFrom = (z0 - 0.5f) * bond->length;
        tube.dashed = dash ? 1 : 0;
        gBatch.flatTubes.push_back(tube);
    };
    for (int k = 0; k < count; ++k) add(lines[k], false);
    if (dashed) add(*dashed, true);
    return true;
}

bool GLXBatchWire(_glx* glx, const _Link* bond, float x, float z0, float z1, const GLubyte rgb[3], float width) {
    if (!collecting(glx) || !bond->a || !bond->b) return false;
    float m[16];
    bondFrame(bond, 0.1f, m);
    Vertex from, to;
    transformPoint(m, x, 0, z0, from.p);
    transformPoint(m, x, 0, z1, to.p);
    for (int i = 0; i < 3; ++i) from.c[i] = to.c[i] = rgb[i] / 255.0f;
    from.c[3] = to.c[3] = 1;
    const GLuint base = GLuint(gBatch.vertices.size());
    gBatch.vertices.push_back(from);
    gBatch.vertices.push_back(to);
    const GLuint line[2] = {base, base + 1};
    addIndices(GL_LINES, width, line, 2);
    std::memcpy(gBatch.wireColour, from.c, sizeof gBatch.wireColour);
    gBatch.wireColourSet = true;
    return true;
}

// ============================================================ hemispheres

int GLXHemisphereStrips(int n, void (*strip)(const float* xyz, int count, void* data), void* data) {
    static const float corners[4][3] = {{1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
    int triangles = 0;
    std::vector<float> points;
    auto emit = [&points](float x, float y, float z) {
        const float length = std::sqrt(x * x + y * y + z * z);
        points.insert(points.end(), {x / length, y / length, z / length});
    };
    for (int j = 0; j < 4; ++j) {
        const float* c = corners[j];
        const float* next = corners[(j + 1) % 4];
        const float e[2] = {next[0] - c[0], next[1] - c[1]};
        for (int i = 0; i < n; ++i) {
            const int m = n - i;
            const float zLow = static_cast<float>(i) / n, d = 1 - zLow;
            const float zHigh = static_cast<float>(i + 1) / n, g = 1 - zHigh;
            auto lower = [&](int k) { emit((c[0] + e[0] * k / m) * d, (c[1] + e[1] * k / m) * d, zLow); };
            auto upper = [&](int k) {
                if (m == 1) {
                    emit(0, 0, 1);
                    return;
                }
                emit((c[0] + e[0] * k / (m - 1)) * g, (c[1] + e[1] * k / (m - 1)) * g, zHigh);
            };
            points.clear();
            lower(0);
            upper(0);
            lower(1);
            for (int k = 1; k <= m - 1; ++k) {
                upper(k);
                lower(k + 1);
            }
            strip(points.data(), int(points.size() / 3), data);
            triangles += 2 * m - 1;
        }
    }
    return triangles;
}
