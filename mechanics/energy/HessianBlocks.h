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
