// Adding 3x3 second-derivative blocks into the packed Hessian of the
// sparse map in MerckPars (layout in MerckPars.h). Shared by every term.
#pragma once

struct MerckPars;

// Adds the symmetric block B (row-major 3x3; only its upper triangle is
// read) to the diagonal block of atom a.
void hessAddDiagonal(const MerckPars* pars, double* hessian, int a, const double B[9]);

// Adds scale * B to the coupling block of atoms a and b (a != b). B is
// row-major with rows belonging to a and columns to b; it is transposed
// when b is the lower-numbered atom. Returns 0, or -1 after a message when
// the pair is not in the map (nothing is added).
int hessAddCoupling(const MerckPars* pars, double* hessian, int a, int b, const double B[9], double scale);

// The block H = (E'' - E' u) d d^T u^2 + E' u I of a radial pair term E(r),
// d = x_i - x_j, u = 1/r (row-major).
void radialPairBlock(const double d[3], double u, double de, double d2e, double B[9]);

// Adds the block of a radial pair term E(r), d = x_i - x_j, u = 1/r:
//   H = (E'' - E' u) d d^T u^2 + E' u I
// to the diagonal blocks of i and j and -H to their coupling block of the
// packed Hessian; without 'packed' only to the diagonal-only store (six
// doubles per atom at 6a: xx xy xz yy yz zz).
void hessAddRadialPair(const MerckPars* pars, double* hessian, double* diagBlocks, int packed, int i, int j,
                       const double d[3], double u, double de, double d2e);
