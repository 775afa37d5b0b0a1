// The wave-function property drivers: electron density, orbital amplitude
// and their gradients at the points of a grid or of a surface, from the
// molecule of a request term. Gaussian-shell archives go through the
// kernels of graphics/numerics, density-functional archives through those
// of graphics/dft.
#pragma once

struct DensityMatrix;
struct GraphicObject;
struct GraphicsRequest;

// Status of the drivers: 0, 2 out of memory, 3 the archive cannot give the
// property (after its message where the archive is at fault).
enum PropertyGridStatus { kGridOk = 0, kGridNoMemory = 2, kGridUnavailable = 3 };

// Density of the term's matrix (its "total" when the term names none) at
// the object's points. diagonal 1: the "fdensity" form, only the diagonal
// terms of the matrix on semi-empirical archives.
int grid_density(GraphicsRequest* request, int term, GraphicObject* object, int diagonal);
// Unit normals along the density gradient into the object's normal arrays,
// the gradient's length into its values; density null: the term's matrix,
// else its "total".
int grid_density_gradient(GraphicsRequest* request, int term, GraphicObject* object,
                          const DensityMatrix* density);
// Amplitude of the term's orbital (a, spin b), squared when its c is 1.
int grid_mo(GraphicsRequest* request, int term, GraphicObject* object);
// Normals and gradient lengths of orbital (spin 1 alpha, 2 beta) on first
// and, when not null, on second.
int grid_mo_gradient(GraphicsRequest* request, int term, GraphicObject* first,
                     GraphicObject* second, int orbital, int spin);

// The last regular grid filled with a "total" density, reused by a later
// request on an equal grid (same counts, minima and steps) of the same
// molecule. Empties the slot (tests, a new molecule).
void reset_total_density_cache();
// 1 when the slot holds a grid.
int total_density_cache_filled();
