// Exposed solid angle of a probe sphere among atom spheres, and the
// effective Born radius of an atom, for the continuum solvation term of the
// mechanics energy. Lengths in Angstrom; every argument by reference.
//
// Not reentrant: areal1_ keeps its work in one process-wide block.
#pragma once

// Most intersecting neighbours areal1_ handles; with more the probe counts
// as buried (result 0.0).
constexpr int kArealMaxNeighbours = 150;

// Exposed solid angle (0 .. 4 pi, steradian) of the probe sphere: the part
// of its surface outside every atom sphere, divided by R^2.
// IN     atoms   n records of `stride` reals. stride 3: x, y, z absolute
//                (the probe centre is `centre`); stride > 3: x, y, z relative
//                to the probe centre, then the distance from it (`centre`
//                unused, may be null)
// IN     n, stride
// IN     radii   n atom radii; an atom with radius <= 0 is ignored
// IN/OUT R       probe radius; grown slightly when an intersection point
//                falls on a third circle (the computation then restarts)
// IN     centre  x, y, z of the probe centre (stride 3 only)
double areal1_(const double* atoms, const int* n, const int* stride, const double* radii, double* R,
               const double* centre);

// OUT Rmax = the larger of radii[i] and max over all atoms j of
// |c_j - c_i| + radii[j]. i is 1-based; xyz holds n (x, y, z) triples.
void maxrad_(const int* n, const double* xyz, const int* i, const double* radii, double* Rmax);

// Effective Born radius of atom i (1-based): 1 / integral of the exposed
// fraction of growing spheres around the atom, weighted by 1/R^2. radii[i]
// is changed during the call and restored before it returns.
double effbornrad_(const int* n, const double* xyz, double* radii, const int* i);
