// Balls and tubes as impostors: where the view's context runs GLSL, the
// batch (GLXBatch.h) hands each ball over as one quad facing the eye and
// each tube, and each line of a multiple bond (a cylinder of elliptic
// section, dashed or not), as one quad along its axis; a fragment shader
// intersects the line of sight with the sphere or cylinder and writes its
// colour, lit by the fixed-function formula per pixel, and its depth. Two
// triangles a piece replace the meshes whose vertices, clipping and
// binning were most of a protein's frame in the software rasteriser.
//
// The pieces are kept in molecule coordinates, so their vertex buffers do
// not depend on the view's matrices: a buffer is kept in the context while
// the pieces of a draw are the same as at its last upload (compared
// record by record), and a drag only changes the matrix. Materials and
// lights travel as uniforms on every draw, so a change of colour settings
// needs no new buffer.
//
// Without GLSL (or when its programs do not compile) the batch draws its
// meshes, sprites and hairlines as before. On a software rasteriser (Mesa's
// llvmpipe) a shader that writes depth shades every pixel of every piece
// before the depth test, hidden ones included: there impostors pay where
// pieces seldom cover one another (balls and spokes, tubes, balls and
// wires), whose meshes were vertex work on the one thread that feeds the
// rasteriser, while the pixel work spreads over its threads; balls that
// crowd one another (space filling, each pixel under several balls) keep
// their meshes, which the depth test culls before shading. Picking never
// draws impostors. Main thread only.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "platform/agl/AGL.h"

// A ball in molecule coordinates: centre, radius and material slot.
struct GLXImpostorBall {
    float centre[3];
    float radius;    // molecule units
    float material;  // slot in the draw's material table
};

// A tube (open at its ends) in molecule coordinates from a to b.
struct GLXImpostorTube {
    float a[3];
    float radius;  // molecule units
    float b[3];
    float material;  // slot in the draw's material table
};

// One line of a multiple bond in molecule coordinates from a to b: a
// cylinder (open at its ends) of elliptic cross-section, half-axis
// `across` along `side` (a unit vector at right angles to the axis) and
// `thick` along the axis's direction crossed with `side`.
struct GLXImpostorFlatTube {
    float a[3];
    float across;  // half-axis along side (molecule units)
    float b[3];
    float material;  // slot in the draw's material table
    float side[3];
    float thick;  // half-axis along (b - a) x side (molecule units)
    // A dashed line (dashed = 1) has a band of 68/255 of its colour in
    // every even eighth of an angstrom along the bond, counted from the
    // bond's middle; `dashFrom` is where end a lies from there (angstroms).
    float dashFrom;
    float dashed;
};

// The fixed-function terms of a material under the draw's lights.
struct GLXImpostorMaterial {
    float base[4];      // rgb: emission + ambient terms of the scene and every light; a unused
    float diffuse[4];   // the material's diffuse colour (its alpha is the piece's)
    float specular[4];  // rgb: the material's specular colour; a: shininess
};

// A directional light in eye coordinates.
struct GLXImpostorLight {
    float direction[3];  // unit vector towards the light
    float half[3];       // unit half vector with the eye direction (0, 0, 1)
    float diffuse[3];
    float specular[3];
};

// Material slots a draw can carry (uniforms of the fragment shader).
constexpr int kGLXImpostorMaterials = 64;
constexpr int kGLXImpostorLights = 8;

// What one draw of impostors needs.
struct GLXImpostorDraw {
    const float* modelView = nullptr;  // molecule to eye, column-major 4 x 4
    const GLXImpostorMaterial* materials = nullptr;
    int materialCount = 0;
    const GLXImpostorLight* lights = nullptr;
    int lightCount = 0;
    const std::vector<GLXImpostorBall>* balls = nullptr;
    const std::vector<GLXImpostorTube>* tubes = nullptr;
    const std::vector<GLXImpostorFlatTube>* flatTubes = nullptr;
    // The pieces drawn, by index into balls, tubes and flat tubes (null:
    // all of them). The buffers are kept for all the pieces; a frame draws
    // those shown.
    const std::vector<uint32_t>* ballsShown = nullptr;
    const std::vector<uint32_t>* tubesShown = nullptr;
    const std::vector<uint32_t>* flatTubesShown = nullptr;
};

// Where impostors are drawn: by default on every context that runs the
// shaders, crowded balls only where the renderer is not a software
// rasteriser; every piece on every such context (tests, comparisons); or
// nowhere.
enum class GLXImpostorUse { Default, Always, Never };
void GLXSetImpostors(GLXImpostorUse use);
// True when the current context draws impostors: its programs compiled
// (built on the first call in each context; a failure is remembered) and
// the use set allows them.
bool GLXImpostorsReady();
// True when the current context also draws balls that crowd one another
// (space filling) as impostors: ready, and by default not a software
// rasteriser.
bool GLXImpostorsForCrowdedBalls();
// Draws the balls and tubes under the current projection and viewport
// with the depth test as set. The current context must be ready.
void GLXDrawImpostors(const GLXImpostorDraw& draw);
// Drops what is kept for `context` (its programs and buffers): before the
// context is destroyed. GL objects are deleted when it is current.
void GLXForgetImpostors(AGLContext context);
// Vertex buffers uploaded since the start (kept ones are not counted).
long GLXImpostorUploads();
