// The mechanics archive: geometry, energy and (after a frequency run) the
// Hessian of a run, in the line layout of the calculation engines'
// archives, so the application's archive reader loads it.
//
//   line   content                                   format
//   1      title, cut to 72 characters               "%s\n"
//   2      free text                                  "%s\n"
//   3      counts: real atoms, 0, 0, 0, job value, 1, 0, kind (0 final,
//          2 checkpoint), "MECH", force-field name (8 characters: the
//          name's first word, cut after 8),
//          NOOPT/XOPT/OPT, FREQ or blank, point group (3 characters)
//          "%4d%4d%4d%4d%4d%4d%4d%4d %-8s %-15s %8s %4s %3s\n"
//   4      "GEOMETRY"
//   5..    atomic number, x, y, z in bohr            "%3d%14.7f%14.7f%14.7f\n"
//   next   "ENERGY  ", then the energy (kcal/mol)    "%19.10f           0.0\n"
//   [FREQ] "HESSIAN  <name>", "%4d" 3n, the lower triangle row by row
//          in hartree/bohr^2, "%19.10E" four to a line
//   [final] "GEOMETRY2 ", per atom                   "%3d %23.14lf %23.14lf %23.14lf\n"
// Real atoms have an atomic number above 0; dummies are left out.
#pragma once

#include <cstdio>

// kcal/mol/A^2 into hartree/bohr^2.
constexpr double kHessianToAtomicUnits = 4.4625351458523377e-4;

// Writes one archive to an open file. Returns 0, or -1 when a write failed.
int write_mm2(std::FILE* file, int n, const int* atomicNumbers, const double* xyz, int runFlags, double energy,
              int jobValue, const double* hessian, const char* title, const char* text, const char* pointGroup,
              const char* ffName, int kind);
// The final archive (kind 0).
int write_mm(std::FILE* file, int n, const int* atomicNumbers, const double* xyz, int runFlags, double energy,
             int jobValue, const double* hessian, const char* title, const char* text, const char* pointGroup,
             const char* ffName);

// Writes the archive to path through a temporary file in the same folder,
// flushed and renamed over the target (a link at the target is replaced,
// never followed), so an interrupted run leaves the previous archive
// whole. Returns 0, or a negative errno.
int writeMmArchiveFile(const char* path, int n, const int* atomicNumbers, const double* xyz, int runFlags,
                       double energy, int jobValue, const double* hessian, const char* title, const char* text,
                       const char* pointGroup, const char* ffName, int kind);

// Writes text produced by write(FILE*) through a temporary file and a
// rename; the common path of every file of a run. 0 or a negative errno.
int writeFileAtomically(const char* path, int (*write)(std::FILE* file, void* context), void* context);
