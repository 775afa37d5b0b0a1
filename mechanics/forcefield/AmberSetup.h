// The AMBER field (force-field codes 50 to 55; 51 to 55 polarizable): atom
// typing with the AMBER rule tables (xtoAmber_), the term stages famber2
// (bonds, charges, van der Waals tables), famberb3 (angles, 1-3 distance
// terms, impropers) and famberb4 (torsions, 1-4 pairs, key torsions), and
// the entry fillAmber that reads the parameter files once per run (again
// when a job asks for another set or variant).
//
// Statuses: 0; 6 file, rule or typing failure (the force-field choice may
// then fall back to MMFF94); 12 memory.
#pragma once

#include <cstdint>

struct AmberParamFile;
struct MerckPars;

// Types the atoms (new X types for atoms no rule fits). Returns 12, a
// positive ring-search or bond-table status, else 0 or minus the atoms
// X-typed.
int xtoAmber_(AmberParamFile* paramFile, const int* atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
              const uint32_t* runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
              MerckPars* pars);

int famber2(AmberParamFile* paramFile, const uint32_t* runFlags, MerckPars* pars);
int famberb3(AmberParamFile* paramFile, const double* coordinates, const uint32_t* runFlags, MerckPars* pars);
int famberb4(AmberParamFile* paramFile, const uint32_t* runFlags, MerckPars* pars);

// The whole AMBER set-up; *noticeFlag is set when the parameter files
// cannot be read.
int fillAmber(const int* atomCount, const int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
              const double* coordinates, const uint32_t* runFlags, int* noticeFlag, MerckPars* pars);

// What the last failed fillAmber could not do, for the fall-back message
// ("reading the AMBER parameter file", "determining AMBER angle
// parameters", ...); empty after a success.
const char* amberFailure();

// Release: every AMBER table (the next set-up reads the files again), or
// the single stages' rules.
void freeFambers();
void freeAmberb2();
void freeAmber2();
void freeAmberb3();
void freeAmberb4();
