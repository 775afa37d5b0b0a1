// Numerical second derivatives of a mechanics run: the Cartesian Hessian
// by central differences of analytic gradients over the minimization
// variables, with the dipole derivatives, the gradient and Hessian checks
// of "CHECK_HESS" and a numerical third-derivative estimate; and the
// dipole of the atomic charges.
#pragma once

struct MerckPars;
struct MmMolecule;

// Dipole 4.80256555632 x sum q r (Debye from e Angstrom) and the net
// charge; both 0 without charges.
void getDipole(int n, const double* xyz, const double* charges, double* netCharge, double* dipole);

// Compares two 3x3 blocks (row order); prints a warning naming atoms i and
// k (0-based) when they differ; returns (and stores in err) the largest
// element difference.
double compareHessBlock(MerckPars* pars, const double* xyz, int tag, int i, int k, const double* numBlock,
                        const double* anaBlock, int print, double* err);

// Fills hessian ((3n)^2, row-major, kcal/mol/A^2) from the molecule's
// coordinates. check1..3: gradient check, analytic Hessian checks, third
// derivatives. g0: analytic gradient over the variables, or null.
// Returns 0, 15 after a gradient warning, 12 out of memory.
int calcNumHessian(MmMolecule* mol, MerckPars* pars, int check1, int check2, int check3, const double* g0,
                   double* hessian);
void calcNumThirdDerivs(MmMolecule* mol, MerckPars* pars, const double* hessian, double step);
