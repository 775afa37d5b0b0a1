// Mechanics reports written through KX_printf: the energy components, the
// step lines of a minimization, the convergence tests, the constraint
// report and the block Hessian dump. Energies, gradients and lengths are
// shown in the unit that DEFUNITS chose (getUnitCnv).
#pragma once

#include <cstdint>

struct MerckPars;
struct MmMolecule;

// Report factors per kcal/mol, kcal/mol/A and A.
constexpr double kKJPerKcal = 4.184;
constexpr double kHartreePerKcal = 0.0015936012188902426;
constexpr double kHartreeBohrPerKcalA = 0.0008432975090153853;
constexpr double kBohrPerAngstrom = 1.8897259885789233;

// Factors of the DEFUNITS bits of flags (engineFlags); each output may be
// null. Returns the DEFUNITS bits.
int getUnitCnv(int flags, double* energy, double* gradient, double* length);

// The energy-components report of a record; nothing at print level 0.
void merckpre_(const MerckPars* record);

// One line of the minimization table. kind 0 step line, 1 first line (with
// header), 2 summary, 3 header only. tests points to six flags.
void tnprstep_(const int* kind, const int* printLevel, const int* cycle, const double* energy, const double* gmax,
               const double* gAverage, const double* absX, const double* unused, const double* maxDist,
               const double* dxAverage, const double* angAverage, const double* extraAngle, const double* maxTors,
               const double* maxAng, const int* cgSteps, const int* M, const int* thirdCount, const double* rNorm,
               const double* fraction, const int* lineCount, const int* lineCount2, const int* tests,
               const int* digit, const int* letterCode, const int* unitFlags);

// The seven convergence tests (print level 2 and above).
void reporttests_(const int* printLevel, const double* dE, const double* tolE, const double* dX,
                  const double* tolESqrt, const double* gOverE, const double* tolECbrt, const double* gmax,
                  const double* tolG, const double* g, const double* tolGHalf, const double* dXmax,
                  const double* tolB, const double* dXavg, const double* tolBSmall, const int* unitFlags);

// Reports the constraints and pins and, during the passes of a partial or
// thaw minimization, stiffens the violated ones. mode holds the run mode
// bits (0x20000 thaw). Returns the number of constraints of unknown kind.
int testConstraints(MmMolecule* mol, const MerckPars* record, int mode, int stepCount, int passKind, int step,
                    int nCons, int kept, int* violations, int* failedDihedrals);

// Dump of the block Hessian: per atom its blocks (ia, ja as in MerckPars:
// ja[ia[a]] is a itself), packed as hessBlocks holds them.
void printSparse(int nAtoms, const double* blocks, const int32_t* ia, const int32_t* ja);

// The geometry table of a run (p_geomMerck with the arrays the record's
// force field has): types, charges and groups for the MMFF94, X and AMBER
// fields, types and partial charges for CHARMM, types only for the others.
void p_geomG(const MerckPars* record, const double* coordinates);
