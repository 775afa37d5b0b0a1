// Per-point kernels that need no basis: the potential of point charges and
// its gradient, and a property carried from a regular grid onto points.
// Arguments by reference, as the grid drivers call them.
#pragma once

#include <cstdint>

#include "graphics/ArchiveMolecule.h"

// Hartree to kcal/mol, the unit of every potential the engine writes.
constexpr float kHartreeToKcal = 627.51f;

// Distance used for a point closer than 2e-5 bohr to a charge or nucleus:
// the potential stays finite there instead of reaching files as infinity.
constexpr float kNearChargeLimit = 2e-5f;
constexpr float kNearChargeDistance = 4e-5f;

inline float floored_distance(float r) { return r >= kNearChargeLimit ? r : kNearChargeDistance; }

// out[i] = (out[i] + sum_j q_j * scale / r_ij) * 627.51 for the n points.
//   chargeCount   IN  c
//   positions     IN  [3c] x, y, z of each charge, bohr
//   charges       IN  [c]
//   unused        IN  not read
//   scale         IN  multiplies every charge
//   pointCount    IN  n
//   x, y, z       IN  [n] points, bohr
//   out           IN/OUT [n]
void point_charge_potential(const int* chargeCount, const float* positions, const float* charges,
                            const int32_t* unused, const float* scale, const int* pointCount,
                            const float* x, const float* y, const float* z, float* out);

// Potential gradient of per-atom charges: gx, gy, gz get the unit vector
// towards rising potential (zero where the gradient vanishes) and v the
// gradient's length times 627.51, negative where the potential is positive.
//   molecule      IN  atomCount is read (c)
//   positions     IN  [3c] atom coordinates, bohr
//   charges       IN  [c]
//   scale         IN  multiplies every charge
//   pointCount    IN  n
//   x, y, z       IN  [n] points
//   gx, gy, gz, v IN/OUT [n] sums added onto their contents, then replaced
void elpot_gradient_kernel(const ArchiveMolecule* molecule, const float* positions,
                           const float* charges, const float* scale, const int* pointCount,
                           const float* x, const float* y, const float* z, float* gx, float* gy,
                           float* gz, float* v);

// The value of a regular grid at one point: the inverse-square-distance
// weighted mean of the eight nodes of the cell holding the point (on a node
// shared by two cells the upper cell). A point on a node gets that node's
// value; a point just past the last node (rounding of the axes) uses the
// last cell.
//   x, y, z       IN  the point
//   nodeValues    IN  [nx * ny * nz], x fastest
//   out           OUT the value
//   axisX, axisY, axisZ IN  [nx], [ny], [nz] ascending node positions
//   nx, ny, nz    IN  node counts
void lipophilicity_kernel(const float* x, const float* y, const float* z,
                          const float* nodeValues, float* out, const float* axisX,
                          const float* axisY, const float* axisZ, const int* nx, const int* ny,
                          const int* nz);
