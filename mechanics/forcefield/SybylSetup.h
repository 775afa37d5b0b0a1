// Term set-up of the Sybyl field (force-field code 20): Sybyl typing, then
// the generic field's term lists with parameters from the Sybyl parameter
// file. A term the file lacks is estimated by the generic field (extension
// bit 0x800000 of the flags), taken from the present geometry (bit 0x400,
// "DEFZERO") or given a fixed default; every such term sets the extensions
// flag and carries a mark in the printed lists ('1'/'2' wildcard lines,
// 'x' estimate, 'f' present geometry, 'd' default, '0' no van der Waals).
//
// Statuses: 0; 6 file or section missing, malformed line; 12 memory.
#pragma once

#include <cstdint>

struct MerckPars;

int fillSybyl(const double* xTable, const uint32_t* flags, const double* coordinates, int* extensionsFlag,
              MerckPars* pars);
// Opens the parameter file; bonds and van der Waals classes.
int fSyb2(const uint32_t* flags, const double* xTable, const double* coordinates, int* extensionsFlag,
          MerckPars* pars);
// Angles and out-of-plane entries.
int fSyb3(const uint32_t* flags, const double* coordinates, int* extensionsFlag, MerckPars* pars);
// Torsions (with their constant offsets) and the 1-4 pairs.
int fSyb4(const uint32_t* flags, int* extensionsFlag, MerckPars* pars);
// Closes the parameter file the stages share (harmless when closed).
void closeSybylParamFile();
