// The archive a quantum engine step leaves: header, geometry (bohr), the
// Gaussian basis with radially normalised contraction coefficients, the
// energies and the orbitals, in the layout the application's archive
// reader and ov_graphics read (see graphics/ArchiveReader.h):
//
//   2 title lines
//   "%4d" x 8: atoms, basis functions, shells, primitives, charge,
//              multiplicity, orbitals, job state; then " METHOD BASIS"
//   GEOMETRY, one "Z x y z" line per atom
//   WAVEFUNC <name>   (only with orbitals; then shell and primitive lines)
//   ENERGY, "E1 E2" (E2 the correlated energy, else 0), an orbital label
//   orbital energies and coefficients; BETA and the beta set when unrestricted
//
// Slots of a shell: s; p as x y z; Cartesian d as xx yy zz xy xz yz with
// every slot unit-normalised; spherical d as z2, x2-y2, xy, xz, yz.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ArchiveShell {
    int angular = 0;      // 0 s, 1 p, 2 d
    bool spherical = false;
    int atom = 0;         // 0-based
    std::vector<double> exponents;     // bohr^-2
    std::vector<double> coefficients;  // of x^l exp(-a r^2), radial normalisation included
};

struct OrbitalArchive {
    std::string titleLine;       // line 1
    std::string descriptionLine; // line 2
    std::string method, basis;   // the level words of line 3
    int charge = 0, multiplicity = 1;
    std::vector<int> atomicNumbers;
    std::vector<double> coordinates;  // bohr, x y z per atom
    bool energyKnown = false;
    double energies[2] = {0, 0};
    // Orbitals; empty when the engine gave none the archive can hold.
    std::string orbitalSetName;
    std::vector<ArchiveShell> shells;
    int basisCount = 0;
    std::vector<double> alphaEnergies, alphaOrbitals;  // orbitals: basisCount values each
    std::vector<double> betaEnergies, betaOrbitals;    // empty when restricted
};

// Slots of a shell in the archive.
int ArchiveShellSlots(const ArchiveShell& shell);

// Normalises contraction coefficients given for normalised primitives
// (the formatted-checkpoint convention) so that x^l times the contraction
// has unit norm.
std::vector<double> NormalisedContraction(int angular, const std::vector<double>& exponents,
                                          const std::vector<double>& coefficients);

// The archive text.
std::string WriteOrbitalArchive(const OrbitalArchive& archive);

// A formatted checkpoint file: every field by its name (first 40
// characters, trimmed); integers are kept as doubles.
using FchkFields = std::map<std::string, std::vector<double>>;

// Reads a formatted checkpoint text with bounds. Returns "" or the reason.
std::string ReadFchk(const std::string& text, FchkFields* fields);

// Fills archive (geometry, charge, multiplicity, orbitals) from the
// fields. Orbitals with shells beyond d are left out (the reason goes to
// *note). Returns "" or the reason the fields cannot be used.
std::string ArchiveFromFchk(const FchkFields& fields, OrbitalArchive* archive, std::string* note);

// The molecule's orbital-energy properties from one set of orbitals
// (energies in hartree, lowest first; `occupied` of them filled):
// "MO_ENERGY" (one row per orbital), "HOMO_N" (the HOMO's row), "E_HOMO"
// and "E_LUMO", each name followed by `suffix` ("" or "_BETA"). Nothing
// when the count does not fit the energies.
struct PropDict;
void AddOrbitalEnergies(const std::vector<double>& energies, int occupied, const char* suffix, PropDict* dict);

// The same from a formatted checkpoint's orbital energies and electron
// counts: the alpha set, and the beta set when the checkpoint has one.
void AddFchkOrbitalEnergies(const FchkFields& fields, PropDict* dict);
