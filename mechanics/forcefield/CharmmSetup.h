// The CHARMM field (force-field code 40): atom typing with the CHARMM rule
// tables (xtocharmm_), its one term stage (fcharmm2: harmonic bonds and the
// 6-12 van der Waals tables from the NONBONDED values) and the entry
// fillCharmm that loads the parameter file once per run. The field has no
// angle, torsion, out-of-plane or 1-4 terms and no partial charges.
//
// Statuses: 0; 6 file, rule or typing failure (the force-field choice may
// then fall back to the Sybyl field); 12 memory.
#pragma once

#include <cstdint>

struct MerckParamFile;
struct MerckPars;

// Types the atoms. types and labels (8 characters per atom, not
// terminated) are written; charges are cleared. Hints of the job
// (pars->hintCodes, pars->mol's texts) override the rules. Returns 12
// (memory), 6 (an atom no rule and no existing X type fits), a positive
// ring-search status, else 0 or minus the atoms typed by an existing X type.
int xtocharmm_(MerckParamFile* paramFile, const int* atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
               const uint32_t* runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
               MerckPars* pars);

// Bond entries (harmonic, E = Kb (r - b0)^2), van der Waals classes and
// tables, zeroed partial charges. Reads the BONDS rules while the file is
// loading. 0, 6 or 12.
int fcharmm2(MerckParamFile* paramFile, const uint32_t* runFlags, MerckPars* pars);

// The whole CHARMM set-up. *noticeFlag is set when the file cannot be read
// or atoms were typed only by existing X types.
int fillCharmm(const int* atomCount, const int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
               const double* coordinates, const uint32_t* runFlags, int* noticeFlag, MerckPars* pars);

// Drops the bond rules and returns the field to "not loaded": the next
// set-up reads the parameter file again. The dictionary and the van der
// Waals rows stay (a new read refills them).
void freeCharmms();
// The bond rules alone.
void freeCharmm2();
