// Named density matrices of a molecule: the standard ones made at load
// ("total"; for unrestricted wave functions "alpha", "beta", "spin"; each
// also in a post-HF form) and those that requests define (moved electrons,
// post-HF corrections, combinations of densities already made).
#pragma once

#include "graphics/ArchiveMolecule.h"

constexpr int kTransitionSlots = 10;

// Result codes.
enum DensityStatus { kDensityOk = 0, kDensityNoMemory = 2, kDensityInvalid = 17 };

// Appends a new DensityMatrix to the molecule's list.
//   name        the record's name ("total", a request's name ...)
//   definition  null: a standard density chosen by name; with "=": the
//               words after it name one density, or combine several with
//               the operators + - * /; without "=": "total"
//   postHF      add the post-HF correction
//   transitions use the four lists (1-based orbital numbers; 0 marks an
//               empty slot): electrons added to / removed from orbitals
// 0; 2 out of memory; 17 invalid transitions or definition. A failed record
// is not appended.
int select_density_matrix(const char* name, const char* definition, ArchiveMolecule* molecule,
                          int postHF, int transitions, const int* alphaAdd, const int* alphaRemove,
                          const int* betaAdd, const int* betaRemove);

// values(r,c) = factor * (values(r,c) + sum_{m<=occupied} C(m,r) C(m,c)), over
// the packed triangle; then, with postHF, the correction is added.
void density_from_orbitals(int occupied, int basisCount, float factor, float* values,
                           const float* coefficients, int postHF, const float* correction);

// values(r,c) += sum_{m<=orbitalCount} w(m) C(m,r) C(m,c); then the correction
// as above. Sums over the orbitals the archive stores.
void density_from_weights(const float* weights, int orbitalCount, int basisCount, float* values,
                          const float* coefficients, int postHF, const float* correction);
