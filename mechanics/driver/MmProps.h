// Results of a mechanics run as named properties of the record's property
// dictionary (doProps), the isomer fingerprint that tells inverted centres
// and flipped double bonds, and the small host calls around them.
#pragma once

#include <cstdint>

struct MmMolecule;
struct MerckPars;

// Per-atom isomer codes (0 none, 1 one neighbour, 6 two, 10/11 planar
// trans/cis, 12/13 amide trans/cis, 14 planar without reference, 15 three
// without multiple bond, 20-22 square planar, 30/31 stereocentre of one or
// the other handedness, 32 two or more hydrogens). Atoms 0-based.
int fingerPrintIsomer(int n, const int32_t* bondTable, const int32_t* atomicNumbers, const double* xyz,
                      int32_t* codes);
// The same with every argument by reference.
int fingprint_(const int* n, const int32_t* bondTable, const int32_t* atomicNumbers, const double* xyz,
               int32_t* codes);
// The record's own atoms, bonds and coordinates.
int fingerPrintIsomer(const MmMolecule* mol, int32_t* codes);

// Stores the run's results in the record's property dictionary (only with
// DO_PROPARC); fingerprint and test label may be null. Returns 0.
int doProps(MerckPars* pars, const double* xyz, const int32_t* fingerprint, const char* label);
int doProps(MmMolecule* mol, const double* xyz, const int32_t* fingerprint);
// Host call: doProps without fingerprint or label. Returns 0.
int doMMprops(MmMolecule* mm);
// Frees the static parameter tables of the force fields (a host calls it
// before it exits).
void freeFFstatics();
