// The archive reader of ov_graphics: loads the job's orbital archive
// (logical file ARCHIVE), the few settings of its input (INPUT) and the
// atomic charges of its property archive (PROPARC) into one ArchiveMolecule,
// checks every count and index once, and builds the standard densities.
//
// ARCHIVE, a text file (lines end at LF, CR, CR LF or form feed):
//   line 1, 2      ignored
//   line 3         eight 4-column integers: N F S P charge multiplicity J
//                  ErrFlag; from column 33 the method and basis words
//   GEOMETRY       (ErrFlag -88 without it: abbreviated archive, atoms
//                  from INPUT in Angstrom)
//   N lines        Z x y z (bohr)
//   1 line         ignored
//   S lines        type primitives first-primitive atom variant
//   P pairs        exponent line; s p d f coefficient line
//   ENERGY         then a line with two reals, then one ignored line
//   J energies     four per line; then J orbitals of F coefficients, four
//                  per line, each orbital starting on a new line
//   optional       BETA (energies and orbitals as above), MP2DENS or
//                  POSTHFDENS (packed triangle, four per line, optionally
//                  followed by BETA and the beta triangle)
// Reals may be written with D exponents (1.0D-03).
#pragma once

#include <cstdio>
#include <memory>

#include "graphics/ArchiveMolecule.h"

// Result codes of the reader.
enum ArchiveStatus {
  kArchiveOk = 0,
  kArchiveBad = 1,            // missing file, missing line, value not read, damaged
  kArchiveNoMemory = 2,
  kArchiveBadElement = 4,     // atomic number outside 1..86
  kArchiveBadDensity = 7,     // a standard density could not be built
  kArchiveMissingEnergy = 101 // the line after the primitives is not ENERGY
};

// Limits that keep a damaged header from asking for absurd allocations.
constexpr int kArchiveMaxAtoms = 100000;
constexpr int kArchiveMaxBasis = 10000;
constexpr int kArchiveMaxShells = 1000000;
constexpr int kArchiveMaxPrimitives = 1000000;

// Reads ARCHIVE, INPUT and PROPARC of the current job. On success *molecule
// receives the new record (owned by the caller); on failure it is untouched.
int read_structure_and_archive(const char* moleculeName, ArchiveMolecule** molecule);

// The reader proper, on open streams: the archive text and the input text
// (inputPath only for messages). Does not read the property archive.
int read_archive_streams(const char* moleculeName, std::FILE* archive, std::FILE* input,
                         const char* inputPath, std::unique_ptr<ArchiveMolecule>* molecule);

// The four characters at column (0-based) of line, converted with atoi.
int read_archive_field(const char* line, int column);

// Replaces every D and d of the line by e, so 1.0D-03 scans as a float.
void convert_d_exponents(char* line);
