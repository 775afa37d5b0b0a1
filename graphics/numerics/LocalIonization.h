// The average local ionization potential and its variants at points:
//   value(p) = sum_k w_k psi_k(p)^2 / rho(p)
// over a range of alpha orbitals with weights from their energies; points
// where the density is below 2e-5 get the fill value.
#pragma once

#include "graphics/ArchiveMolecule.h"

constexpr float kLocalIpDensityFloor = 2e-5f;

// Orbital range and weights of a variant (orbitals 1-based, inclusive;
// first > last for an empty range). m occupied, orbital_count stored:
//   0, 3, 5-9: 1 ... m        1, 2: m+1 ... orbital_count   4: 1 ... orbital_count
// w_k = 2 |e_k| (times 27.212 when semiempiricalClass is -1: hartree to eV);
// then 1: 1/w; 2, 3: 1/(w + 0.5); 4: +-1/(w + 0.5) (occupied +, virtual -).
void local_ip_weights(int variant, int occupied, int orbital_count, int semiempiricalClass,
                      const float* energies, float* weights, int* first, int* last);

// values[i] = (values[i] + S(i)) / rho(i), or the fill value where rho < 2e-5.
// Shells are screened per atom and batch (a shell whose largest radial
// factor at the batch's nearest point, times r^2 for p and d shells beyond
// 1 bohr, is below 5e-7 is left out); the density and orbitals are then
// contracted over the active functions: the full form when the molecule's
// pairRule is -1, the diagonal terms only for orbitals of an orthogonal
// semi-empirical basis.
//   molecule       IN  atomCount, orbitalCount and pairRule are read
//   coordinates    IN  [3 * atomCount] bohr
//   pointCount     IN  n (nothing happens when n < 1)
//   x, y, z        IN  [n] points
//   values         IN/OUT [n] zero on entry
//   basisCount     IN  N
//   density        IN  [N(N+1)/2] packed
//   orbitals       IN  [orbital_count * N] alpha orbitals
//   shells, exponents, rows, ranges IN  the basis
//   workspace      OUT [N * 128] basis batch scratch
//   semiempiricalClass, occupied, energies, variant IN
//   weights        OUT [N]
//   activeOrbitals OUT [N * N]
//   functionFlags  OUT [N]
//   activeDensity  OUT [N(N+1)/2]
//   fill           IN  the value of points below the density floor
void local_ip_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                     const int* pointCount, const float* x, const float* y, const float* z,
                     float* values, const int* basisCount, const float* density,
                     const float* orbitals, const BasisShell* shells, const float* exponents,
                     const PrimitiveRow* rows, const AtomShellRange* ranges, float* workspace,
                     const int* semiempiricalClass, const int* occupied, const float* energies,
                     const int* variant, float* weights, float* activeOrbitals,
                     int* functionFlags, float* activeDensity, const float* fill);
