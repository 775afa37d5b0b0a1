// Constants of the switching functions that bring cut-off non-bonded
// interactions smoothly to zero between a switch-on radius and the cut-off.
#pragma once

struct MerckPars;

// Smoothed electrostatics, pair energy qq (1/rho + A s^3 (B s + 1) - C)
// for r_on < r <= r_off with s = r - r_on; qq (1/rho - C) below r_on.
// Stores A, B, C in pars->elecSwitch. seteqsm_ is for the buffered form
// (rho = r + 0.05), seteqsm_ub for the plain form. A switch-on radius above
// 1e32 (no cut-off) sets only C = 0.
void seteqsm_(const double* rOn, const double* rOff, MerckPars* pars);
void seteqsm_ub(const double* rOn, const double* rOff, MerckPars* pars);

// The smoothed electrostatic energy factor of one pair (the qq factor is
// the caller's); 0 beyond r_off.
double smoothedCoulombFactor(const double elecSwitch[3], double rOn, double rOff, double r, double rho);

// Van der Waals switching polynomial on [r_on, r_off]:
//   E = -c0 s^3 (1 + c1 s (1 + c2 s)), s = r_off - r,
// fitted to target = (value, dE/dr, d2E/dr2) at r_on. Writes (c0, c1, c2);
// returns 1 when the polynomial or its slope has an extremum inside the
// range, else 0. A degenerate fit writes zeros and returns 0.
int fitSmooth(double rOn, double rOff, const double target[3], double coefficients[3], int printLevel);

// Which of the fit's faults fitSmoothExtrema reports.
enum SwitchExtremum { kSwitchValueExtremum = 1, kSwitchSlopeExtremum = 2 };
// fitSmooth, telling the faults apart: kSwitchValueExtremum when the
// polynomial has an extremum inside the range, kSwitchSlopeExtremum when
// its slope has one, both, or 0.
int fitSmoothExtrema(double rOn, double rOff, const double target[3], double coefficients[3], int printLevel);

// The switched van der Waals energy of the polynomial at r (r_on..r_off).
double switchPolynomial(const double coefficients[3], double rOff, double r);
