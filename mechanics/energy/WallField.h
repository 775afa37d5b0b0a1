// Single-atom terms of a boxed run: soft repulsive walls on the six faces of
// the molecule's box (centred on the origin) and a uniform field along z
// acting on the atoms' weights (gravity) or partial charges (electric).
// Both add their gradient to grad (may be null) and each atom's own share of
// the energy to pars->atomEnergies (when present).
#pragma once

struct MerckPars;

// Below this fraction of an atom's wall sigma from a face the wall goes on
// linearly with the slope it has there, so an atom on or past a face is
// pushed back with a finite force.
constexpr double kWallLinearFraction = 0.25;

// Walls with C = WALL_EPS sigma^12, sigma = (R*(t,t) + WALL_SIGMA) / 2, each
// face adding C / d^12 at distance d. The wall virial (sum of F d) is added
// to the molecule's explicit-list virial. 0 without a molecule.
double Wallpotential(const double* x, double* grad, MerckPars* pars);
// The field term: kind 1 a w (z + Lz/2) with w the atom's weight, kind 2
// a q z with q its charge; other kinds, or a = 0, give 0 and touch nothing.
double ExternalPotential(const double* x, double* grad, MerckPars* pars);
