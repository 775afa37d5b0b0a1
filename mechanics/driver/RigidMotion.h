// Centring and rigid-motion projections of a minimization: centats_ moves
// atoms to their centroid, project6_ removes overall translation and
// rotation from a vector on the atoms, tidysymint_ zeroes the variable
// components that point symmetry holds fixed. Vectors hold x, y, z per atom.
#pragma once

struct MerckPars;

// n atoms; xyz (3n, moved in place); shift (3) gains the total move.
void centats_(const int* n, double* xyz, double* shift);
// N vector length (N / 3 atoms), x positions, v the vector (projected in
// place), centre (3) and state kept by the caller: mode 1 takes the centre
// and projects; 2 or 3 switch projection off (state -1); other modes
// project about the stored centre while state is 1.
void project6_(const int* N, const double* x, double* v, double* centre, int* state, const int* mode);
// Zeroes the symmetry-fixed components of a vector over the N variables.
void tidysymint_(const int* N, double* v, const MerckPars* pars);
