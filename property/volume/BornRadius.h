// Exposed solid angle of a probe sphere among atom spheres, and the
// effective Born radius of an atom, for the continuum solvation term of the
// mechanics energy. Lengths in Angstrom; every argument by reference.
//
// Not reentrant: areal1_ keeps its work in one process-wide block.
#pragma once

// Returned by areal1_ and effbornrad_ when an input they would use is not a
// finite number (a centre, a record, a radius, the probe radius); R and the
// radii are then left as they were.
constexpr double kArealBadInput = -1.0;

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
// Any number of neighbours. An atom equal to the probe at its centre buries
// it when it precedes the probe's own record (an ignored atom, radius <= 0,
// at the probe centre) and is ignored otherwise, so that of coincident equal
// spheres the first keeps the area; without an own record the probe keeps
// it. Returns kArealBadInput (checked by every caller) for non-finite input.
double areal1_(const double* atoms, const int* n, const int* stride, const double* radii, double* R,
               const double* centre);

// OUT Rmax = the larger of radii[i] and max over all atoms j of
// |c_j - c_i| + radii[j]. i is 1-based; xyz holds n (x, y, z) triples.
void maxrad_(const int* n, const double* xyz, const int* i, const double* radii, double* Rmax);

// Effective Born radius of atom i (1-based): 1 / integral of the exposed
// fraction of growing spheres around the atom, weighted by 1/R^2. radii[i]
// is changed during the call and restored before it returns.
// kArealBadInput when a centre or a radius is not a finite number.
double effbornrad_(const int* n, const double* xyz, double* radii, const int* i);
