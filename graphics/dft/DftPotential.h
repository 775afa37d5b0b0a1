// Electrostatic potential of a density-functional wave function at points,
// kcal/mol: per atom the free atom's potential (from the basis set-up) plus
// the potential of the archive's density expansion in real harmonics (L, M)
// about the atom, whose radial components the archive's POTENTIAL section
// holds. The first call reads that section and solves the radial Poisson
// equations; the solutions serve every later call of the run.
#pragma once

#include <cstdio>

#include "graphics/ArchiveMolecule.h"

constexpr int kPotentialMaxRadial = 72;              // most radial points of a slice or component
constexpr int kPotentialBlock = 2 * kPotentialMaxRadial;  // values, then second derivatives

// Radial grid of one atom's expansion.
struct PotentialSlice {
  int nrad = 0;                               // grid points, 0..72
  double w[kPotentialMaxRadial] = {};         // quadrature weights (1/nrad) dr/dx, w[0] = 0
  double grid[2 * kPotentialMaxRadial] = {};  // r[0..nrad-1], then 1/(r[k+1]-r[k]) at nrad + k
};

// The expansion of one atom: one block per jso term (L, M) of the atom.
struct PotentialCentre {
  int count = 0;               // the atom's jso terms
  int begin = 0;               // its first jso entry
  double* density = nullptr;   // [count * kPotentialBlock] density components
  double* potential = nullptr; // [count * kPotentialBlock] potential components
};

struct DftPotentialSpace {
  bool allocated = false;  // aspace has run
  bool loaded = false;     // the POTENTIAL section is read and solved
  int centreCount = 0;     // centres allocated
  PotentialSlice* slices = nullptr;    // [Nslice]
  PotentialCentre* centres = nullptr;  // [Mcntr]
};
extern DftPotentialSpace g_dftPotential;

// The potential at the points into values (kcal/mol). The nineteen
// arguments stand where the Gaussian-shell potential driver has its first
// nineteen; read are the molecule (atom count), the coordinates, the point
// count and points, the values (written) and the potential kind. A kind
// above 3 ends the run with status 1; an archive that cannot be opened ends
// it with status 2.
void dft_elpot(const ArchiveMolecule* molecule, const int* nuclearCharges, const float* coordinates,
               const int* basisCount, const int* shellCount, const BasisShell* shells, const float* exponents,
               const PrimitiveRow* rows, int* workspace, const int* workspaceSize, const float* density,
               const float* chargeScale, const int* pointCount, const float* x, const float* y,
               const float* z, float* values, const int* pairRule, const int* kind);

// Allocates the work space once ("A..." or "a..."); later calls do nothing.
void aspace(const char* keyword);
// Reads the POTENTIAL section of an open archive into the work space.
void tpotlsp(std::FILE* file);
// Potential components from the density components.
void poisson();
// s[p] += c a[p] b[p] for p < count.
void accumulate_product(int count, double c, const double* a, const double* b, double* s);

// Releases the work space so that a new molecule can be loaded (tests).
void dft_reset_potential();
