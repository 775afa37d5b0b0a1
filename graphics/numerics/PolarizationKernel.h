// The polarization potential: the second-order energy of the wave function
// in the field of a unit positive charge at each point,
//   E(C) = 2 sum_occ o sum_virt t (c_t^T V(C) c_o)^2 / (e_o - e_t),
// V(C) the potential-energy matrix of an electron over the basis.
#pragma once

#include <cstdint>

#include "graphics/ArchiveMolecule.h"

// values[p] += E(C_p) (hartree) for the nb points of one batch.
//   molecule       IN  orbitalCount (the orbitals stored) is read
//   coordinates    IN  [3 * atoms] bohr
//   shellCount, shells, exponents, rows IN  the basis
//   firstFunction  IN  [s] first basis function of each shell
//   basisCount     IN  N
//   scale          IN  not read
//   nb, x, y, z    IN  the points
//   values         IN/OUT [nb] added to
//   pairRule       IN  -1 every shell pair, else one-atom pairs (the
//                      molecule's pairRule); energies are in eV when the
//                      molecule's semiEmpiricalFamily is not -1, else hartree
//   sphericalFlag  IN  not read: each d shell follows its own pure flag
//   orbitals       IN  [orbital_count * N] alpha orbitals
//   energies       IN  [N] alpha orbital energies
//   occupied       IN  doubly occupied orbitals
void polpot_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                   const int* shellCount, const BasisShell* shells, const float* exponents,
                   const PrimitiveRow* rows, const int* firstFunction, const int* basisCount,
                   const float* scale, const int* nb, const float* x, const float* y,
                   const float* z, float* values, const int* pairRule, const int* sphericalFlag,
                   const float* orbitals, const float* energies, const int* occupied);

// F[5k + m] = F_m(T[k]) for m = 0 ... 4 and the count arguments (at most
// 200; more ends the run with code 12).
void RYSPOL(const float* T, float* F, const int* unused, const int* count);

// Makes sure the shared Boys tables are built (they are built once per run).
void polpot_boys_tables();
