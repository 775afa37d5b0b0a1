// The molecule and wave function of one ov_graphics run, as the archive
// reader loads them, and the named density matrices built from them. Every
// driver, kernel and writer of the engine reads these records; only the
// archive reader and the density-matrix builder fill them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SortedGrid;  // cell grid of the surface drivers (graphics/SurfaceGrids.h)
struct SortedGridDeleter {
  void operator()(SortedGrid* grid) const;
};

// One shell of the Gaussian basis, five integers exactly as the archive's
// shell line gives them. The reader checks every field before a kernel sees
// it (type 0..2, primitives inside the primitive table, atom inside the atom
// table, shells grouped by atom), so kernels trust them.
struct BasisShell {
  int32_t type;            // 0 s, 1 p or combined s and p, 2 d
  int32_t primitiveCount;  // >= 1
  int32_t firstPrimitive;  // 1-based index into exponents and coefficients
  int32_t atom;            // 1-based
  int32_t variant;         // type 1: 0 combined s+p (4 slots), 1 p (3 slots);
                           // type 2: 0 Cartesian d (6 slots), 1 spherical d (5 slots)
};

// The run of shells of one atom: shells firstShell .. firstShell + lastOffset.
struct AtomShellRange {
  int32_t firstShell;  // 1-based; 0 when the atom has no shell
  int32_t lastOffset;  // shell count - 1; -1 when the atom has no shell
};

// Contraction coefficients of one primitive, radial normalisation included.
struct PrimitiveRow {
  float s;  // s shells and the s function of combined shells
  float p;  // p functions of p and combined shells
  float d;  // d shells
  float f;  // read and kept; no kernel evaluates f functions
};

// A named density matrix: the packed lower triangle of the symmetric F x F
// matrix, element (r, c), 1 <= c <= r <= F, at r(r-1)/2 + c - 1.
struct DensityMatrix {
  std::string name;           // "total", "alpha", "spin_mp2", or a request's name
  std::vector<float> values;  // F(F+1)/2 values; one value 0 when F is 0
};

// Method classes of an archive.
enum ArchiveMethodClass {
  kMethodQuantum = 1,      // a wave function with basis shells
  kMethodMechanics = 2,    // geometry only
  kMethodAbbreviated = 3,  // abbreviated archive: geometry from the job input
};

// The molecule of the run. Zero-filled at creation; all arrays are sized by
// the reader and owned here. Lengths in bohr, energies in hartree.
struct ArchiveMolecule {
  int32_t atomCount = 0;       // N
  int32_t basisCount = 0;      // F; 0 for an abbreviated archive
  int32_t shellCount = 0;      // S
  int32_t primitiveCount = 0;  // P
  int32_t charge = 0;          // total charge
  int32_t multiplicity = 0;    // 2S+1
  int32_t orbitalCount = 0;    // J <= F orbitals stored in the archive
  int32_t methodClass = 0;     // ArchiveMethodClass
  int32_t semiEmpiricalFamily = 0;  // class 1: 0 MNDO(D), 1 AM1, 2 PM3(D), -1 other
  // The pair rule of the potentials and the form of the densities: the
  // family when the semi-empirical orbitals are those of the orthogonal
  // (zero-differential-overlap) basis, whose cross-atom overlap the method
  // neglects (one-atom shell pairs, diagonal densities); -1 for every other
  // archive, semi-empirical orbitals carried onto the overlapping functions
  // included (every shell pair, full densities).
  int32_t pairRule = -1;
  int32_t unrestricted = 0;    // 1 when the archive has a BETA section
  int32_t alphaOccupied = 0;   // occupied alpha (restricted: doubly occupied) orbitals
  int32_t betaOccupied = 0;    // occupied beta orbitals (unrestricted only)
  float energy[2] = {0, 0};    // the two reals after "ENERGY"
  std::string name;            // the name the caller gave

  std::vector<int32_t> nuclearCharge;  // [N] atomic number, or the core charge (class 1)
  std::vector<int32_t> atomicNumber;   // [N] as read, 1..86
  std::vector<float> coordinates;      // [3N] x, y, z of each atom, bohr

  // Atomic charges from the property archive; empty when absent.
  std::vector<float> chelpCharges;
  std::vector<float> mullikenCharges;
  std::vector<float> naturalCharges;
  std::vector<float> mechanicsCharges;
  std::vector<float> mechanicsVdwRadii;

  std::vector<BasisShell> shells;         // [S], class 1 only
  std::vector<AtomShellRange> atomShells; // [N]
  std::vector<float> exponents;           // [P], bohr^-2
  std::vector<PrimitiveRow> coefficients; // [P]

  std::vector<float> alphaEnergies;  // [F]: the J read, the rest 0
  std::vector<float> alphaMO;        // [J*F]: orbital m, function k at m*F + k (from 0)
  std::vector<float> betaEnergies;   // [F] or empty
  std::vector<float> betaMO;         // [J*F] or empty

  std::vector<float> postHFDensity;      // [F(F+1)/2 + 4] or empty
  std::vector<float> postHFBetaDensity;  // same, or empty

  // Named density matrices, in creation order; never removed during a run.
  std::vector<std::unique_ptr<DensityMatrix>> densities;

  // Caches of the surface drivers; empty at load, built on first use.
  std::unique_ptr<SortedGrid, SortedGridDeleter> atomGrid;
  std::unique_ptr<SortedGrid, SortedGridDeleter> marbleGrid;
  std::vector<float> marblePositions;  // x, y, z of each marble

  int32_t maxReducedCoreZ = 0;  // largest Z whose nuclear charge was reduced; 0 if none
  int32_t printLevel = 0;       // PRINTLEV= of the input when above 0
  char method[32] = {};         // first word of the method field
  char basis[32] = {};          // second word of the method field
};

// Slots (basis functions) of one shell: 1 s; 4 combined s+p; 3 p;
// 6 Cartesian d; 5 spherical d.
inline int shell_slot_count(const BasisShell& shell) {
  switch (shell.type) {
    case 0: return 1;
    case 1: return shell.variant == 0 ? 4 : 3;
    case 2: return shell.variant == 0 ? 6 : 5;
    default: return shell.variant == 0 ? 10 : 7;
  }
}

// Number of elements of a packed F x F triangle, in 64 bits.
inline int64_t packed_triangle_size(int64_t basisCount) {
  return basisCount * (basisCount + 1) / 2;
}
