// The numerical frozen-core basis of density-functional archives and its
// set-up. Each basis function is u(r)/r times a real spherical harmonic,
// with u tabulated on the element's logarithmic radial grid. serdft fills,
// once per run, the process-wide tables below from the archive's molecule
// and the basis file $ORVA_DFT/ov_dft_basis/frz/BASIS.99au; the point
// kernels and the potential only read them afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveMolecule;

constexpr int NMATOM = 200;            // most atoms of a molecule
constexpr int NMBAS = 12;              // most distinct elements
constexpr int kDftMaxGrid = 300;       // most radial grid points of an element
constexpr int kDftMaxRadial = 15;      // most radial functions of an element
constexpr int kDftMaxZ = 54;           // largest atomic number of the basis
constexpr int kDftMaxBasisL = 2;       // basis functions reach d
constexpr int kDftRadialSize = kDftMaxGrid + 1;

// Environment variable naming the calculation engine's installation.
constexpr const char* kDftBasisEnv = "ORVA_DFT";

// States of a radial function; the report prints their names.
enum DftFunctionState { kDftInBasis = 0, kDftFrozen = 1, kDftEliminated = 2 };

// One radial function of an element, in basis-file order.
struct DftRadialFunction {
  int32_t state = kDftInBasis;  // DftFunctionState; kDftFrozen is never set here
  int32_t nq = 0;               // principal quantum number
  int32_t l = 0;                // angular momentum, 0..2
  double occ = 0;               // free-atom occupation; 0 for unoccupied functions
  double e = 0;                 // orbital energy, hartree
  double u[kDftRadialSize] = {};   // u(r) = r R(r) at the grid points
  double u2[kDftRadialSize] = {};  // spline second derivatives of u
};

// The basis of one element of the molecule.
struct DftAtomBasis {
  char name[17] = {};  // label from the file (16 bytes, terminated here)
  int32_t ndim = 0;    // radial functions: the table count, lowered to those read
  int32_t n = 0;       // radial grid points, 2..300
  int32_t lmax = 0;    // largest l of the functions not eliminated
  double Eatom = 0;    // free-atom total energy, hartree
  double reserved = 0; // kept from the file, unused by the graphics run
  double diadl = 0;    // 1/h of the logarithmic grid
  double grid[2 * kDftMaxGrid - 1] = {};  // r[0..n-1], bohr; 1/(r[k+1]-r[k]) at n + k
  double Z = 0;        // atomic number
  double rho[kDftRadialSize] = {};   // free-atom radial density; the density is rho/r^2
  double rho2[kDftRadialSize] = {};  // its spline second derivatives
  double rV[kDftRadialSize] = {};    // r times the free atom's electrostatic potential
  double rV2[kDftRadialSize] = {};   // its spline second derivatives
  DftRadialFunction functions[kDftMaxRadial];  // ndim used, file order
};

// One archive basis function (iso) or one term of an atom's potential
// expansion (jso): (l, m) of the harmonic, the radial function within the
// element (iso only) and the 0-based atom.
struct DftIndexEntry {
  int32_t l = 0;
  int32_t m = 0;
  int32_t radial = 0;
  int32_t atom = 0;
};

// A row of the frozen-core table: which radial functions of the basis file
// belong to each basis class.
struct FrozenCoreRow {
  int32_t z;            // atomic number
  int32_t count;        // radial functions of the element in the basis file
  const char* digits;   // one hex digit per function; digit & class mask != 0: in the basis
  const char* shells;   // shell text, kept with the table
};
constexpr int kFrozenCoreRows = 55;
extern const FrozenCoreRow frozenCoreTable[kFrozenCoreRows];

// Everything serdft builds. One per process: g_dft.
struct DftSetup {
  int32_t atomCount = 0;
  int32_t Mcntr = 0;   // potential centres; equals atomCount
  int32_t Nslice = 0;  // potential radial slices; equals atomCount
  int32_t Z[NMATOM] = {};          // atomic number of each atom
  int32_t elemIndex[NMATOM] = {};  // each atom's element record
  int32_t basisClass = -1;         // dft_basis_class of the basis word
  int32_t Nbas = 0;                // element records used
  DftAtomBasis basis[NMBAS];       // in increasing atomic number
  int32_t Norbs = 0;               // archive basis functions
  std::vector<DftIndexEntry> iso;  // [Norbs], archive basis order
  std::vector<int32_t> isobegin;   // [atomCount + 1]
  std::vector<DftIndexEntry> jso;  // potential expansion terms
  std::vector<int32_t> jsobegin;   // [atomCount + 1]
};
extern DftSetup g_dft;

// Class of a basis word, exact and case-sensitive: "DN" 2, "DN*" 3,
// "DN**" 4, "DNP+" 5, anything else -1.
int dft_basis_class(const char* text);

// Builds the tables once per run and sets *flag to 2; later calls (flag 2)
// return at once. Every failure ends the run through dft_fatal.
void serdft(const ArchiveMolecule* molecule, int* flag);

// The steps of serdft, in the order it runs them.
void setfrz();
void read_basis();
void screen_basis();
void setsym();
void setlod();

// The basis file's path from $ORVA_DFT; empty (after a message on standard
// error) when the variable is not set.
std::string dft_basis_path();

// The frozen-core report of the loaded elements, on standard output.
void print_frozen_core(int basisClass);

// Clears g_dft so that a new set-up can run (a second molecule in one
// process; the tests).
void dft_reset_setup();
