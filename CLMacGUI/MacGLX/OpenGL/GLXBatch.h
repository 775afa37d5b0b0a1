// Batched drawing of the many small pieces of a molecule frame: atom balls,
// single-bond tubes and wire lines. While a batch is open (the atom and bond
// loops of a molecule's structures in a render pass of a view with a depth
// buffer: the views in windows), the model styles hand their pieces here
// instead of calling one display list each; closing the batch draws them
// all from one vertex array, in the order they came. Each piece is kept in
// eye coordinates and lit here with the fixed-function formula from the
// lights and material lists OpenGL holds, so the batch draws unlit under an
// identity model-view matrix: colours, fog and depth are as before, and no
// material is switched per piece.
//
// Where the context runs GLSL, balls and tubes are impostors instead
// (GLXImpostors.h): one quad each, intersected and lit per pixel by a
// shader, kept in vertex buffers across frames; the level of detail below
// is then that of the meshes the other pieces and contexts draw.
//
// Level of detail: a ball's hemisphere is subdivided by its radius on
// screen (never finer than the view's redraw level asks), and a tube keeps
// only its ribs that face the eye, as many as its radius on screen needs;
// a tube thinner than a pixel is a one-pixel line in its mean colour, and a
// ball a few pixels across a point sprite with a texture of its lit
// hemisphere (not while the structure is drawn stippled).
//
// Balls and tubes that the balls before them hide at every pixel are left
// out (GLXOcclusion.h): the balls wait until their group is drawn, when
// the map of what they hide is complete; a tube is asked about as it
// comes, after the balls of its structure. Impostors are asked when they are
// drawn, after their opaque balls have marked the map; their kept buffers
// hold every piece, and the frame draws those not hidden.
//
// Off-screen views have no depth buffer: there every piece covers the ones
// before it, back faces included, so they keep drawing the display lists
// (their pictures and the views' goldens are unchanged).
//
// Pieces drawn stippled, textured or dashed are not batched: what was
// collected before them is drawn first, then the caller draws them at once
// as before. Picking never batches (the select-mode replay stays the
// reference for what was hit), and neither does lighting other than plain
// directional lights. Main thread only.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct _glx;
struct _Link;

// Opens a batch for the view under the current model-view matrix (the
// molecule's). Nothing while picking, in another render mode, under
// lighting the batch does not compute, or when a batch is already open.
void GLXBatchBegin(_glx* glx);
// Draws what was collected and closes the batch. Safe when none is open.
void GLXBatchEnd(_glx* glx);
// Batching on (the default) or off, for comparisons in tests and
// benchmarks.
void GLXSetBatching(bool on);
// Level of detail on (the default) or off (full detail everywhere).
void GLXSetLevelOfDetail(bool on);
// Leaving out the balls and tubes that the balls in front of them hide, on
// (the default) or off.
void GLXSetOcclusion(bool on);
// Draws what was collected and keeps the batch open: before a change of
// state that the pieces so far must not see (a structure's stipple).
void GLXBatchFlush(_glx* glx);
// The model-view matrix of the view's open batch, or null when no batch
// takes pieces now (closed, held, or another view's).
const float* GLXBatchModelView(const _glx* glx);
// Holds pieces back from the batch while a caller draws something that
// needs its own state (a stippled body): what was collected is drawn
// first. Calls nest.
void GLXBatchHold(bool hold);

// The subdivision of a ball's hemisphere for the view: at most `finest`,
// fewer where the ball is small on screen. `eyeZ` is the ball's depth in
// eye coordinates, `radius` its radius in eye units.
int GLXBallSubdivision(const _glx* glx, float eyeZ, float radius, int finest);

// Adds the ball at `centre` (molecule coordinates, under the batch's
// model-view matrix) of `radius` (molecule units) in `material` (a material
// list): an impostor where the shaders run (for a ball of a style whose
// balls crowd one another, `crowded`, only where GLXImpostorsForCrowdedBalls
// allows), else the hemisphere facing the eye at the subdivision its size
// on screen needs, at most `finest`. False when no batch takes it: the
// caller draws it.
bool GLXBatchBall(_glx* glx, GLuint material, const double centre[3], float radius, int finest, bool crowded);
// Adds the single-bond tube of `bond` from z0 to z1 (fractions of the bond
// from a to b) with radius `radius`, in `material`. False when no batch
// takes it.
bool GLXBatchTube(_glx* glx, GLuint material, const _Link* bond, float radius, float z0, float z1);
// Adds the lines of the cylinder of bond order `order` (0 or 2 to 5: the
// solid lines GLXBondLines gives and the dashed one of GLXBondDashedLine)
// from z0 to z1 with tube radius `radius`, in `material`, as impostors.
// False when the batch draws no impostors now (or for order 1, a single
// tube): the caller draws the cylinder.
bool GLXBatchBondLines(_glx* glx, GLuint material, const _Link* bond, int order, float radius, float z0,
                       float z1);
// Adds a solid wire line along `bond` at offset x (tenths of an angstrom,
// across the bond in its frame) from z0 to z1, in colour rgb and line
// width `width`. False when no batch takes it.
bool GLXBatchWire(_glx* glx, const _Link* bond, float x, float z0, float z1, const GLubyte rgb[3], float width);

// Unit hemisphere of subdivision n as triangle strips, the geometry of the
// sphere lists: `strip` receives each strip's vertices (unit length; the
// normal equals the position), `count` vertices at a time. The number of
// triangles.
int GLXHemisphereStrips(int n, void (*strip)(const float* xyz, int count, void* data), void* data);
