// Coordinates of a minimization: the coordinate map (crdMap, atomCrd, ni3)
// that turns Cartesian coordinates into the minimizer's variable vector,
// the curved step of terminal atoms and its directional derivative, the
// norms of the progress tests and the geometry-change snapshot.
//
// crdMap holds three ints per atom, in three blocks:
//   1. terminal atoms, atom order: (~neighbour, atom, crdMap entry of the neighbour)
//   2. free and symmetry-unique atoms, atom order: (0, atom, -1) / (5, atom, k)
//   3. dependent atoms: (8 ligand point, 9 frozen, 6 image, 99 rigid group, atom, -1)
// ni3 = 3 x (entries of blocks 1 and 2); entry e owns variable slots 3e..3e+2.
// atomCrd holds three ints per atom: class (0 frozen, 1 free, 2 terminal,
// 3 rigid-group member, 5 unique, 6 image, 8 dependent ligand point), a
// second field (see the classes) and the atom's crdMap entry.
#pragma once

struct MerckPars;

// Coordinate classes (first field of atomCrd).
constexpr int kCrdFrozen = 0, kCrdFree = 1, kCrdTerminal = 2, kCrdRigid = 3, kCrdUnique = 5, kCrdImage = 6,
              kCrdLigandPoint = 8;

// Label of an atom (0-based) for messages: its label, or its number from 1
// written into buffer.
const char* atomLabelOf(const MerckPars* pars, int atom, char* buffer, int size);
// x.y over n doubles; the largest squared length of a triple of v.
double varDot(int n, const double* x, const double* y);
double largestTripleSq(int n, const double* v);

// Snapshot buffers of getinternalpars_ (MerckPars::geomSnapshots).
struct GeomSnapshots {
    double* buffer[2];  // the current and the previous snapshot
    int capacity;       // doubles per buffer
    int index;          // buffer of the last snapshot; -1 before the first
};
// Makes the two buffers for the record's terms (index -1); 0 or 12.
int makeGeomSnapshots(MerckPars* pars);
void freeGeomSnapshots(MerckPars* pars);

// Builds the map from the Cartesian coordinates x (3 per atom), which are
// converted in place to the variable vector; *dof gets the degrees of
// freedom. Returns 0, or 12 when memory runs out.
int calcCoord(MerckPars* pars, double* x, int* dof);
// Cartesian positions into the variable slots of their entries (codes <= 0,
// 5 and 9); stops at the first symmetry image.
void catm2intcrd(const MerckPars* pars, const double* cart, double* vars);
// Variables back to Cartesian coordinates in pars->refCart: variable atoms
// copied, ligand points as centroids of their members, frozen atoms kept.
void intcrd2catm(const double* vars, MerckPars* pars);

// xnew = x + alpha p, terminal atoms turned on their sphere (at most 1.4 rad).
void moveatoms_(const int* n, double* xnew, const double* x, const double* alpha, const double* p,
                const MerckPars* pars);
// Derivative of the energy along the curved step, at xnew with gradient g.
double calgdp_(const int* n, const double* g, const double* p, const double* x, const double* xnew,
               const MerckPars* pars);
// Norms of x and g over atom triples.
void calc_gnxn_(const int* n, const double* x, const double* g, double* xNorm, double* xMax, double* xRms,
                double* gNorm, double* gMax, double* gRms);
// Geometry snapshot at x (variables) and the change since the previous one.
void getinternalpars_(const double* x, double* dMax, double* dRms, double* aMax, double* aRms, double* tMax,
                      double* tRms, const int* kind, MerckPars* pars);
