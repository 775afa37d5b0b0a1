/*
 * Sums two kinds of single-atom energy: a C / d^12 repulsion from each box face and a uniform
 * field along z. Both terms take their settings from pars->mol and add to the caller's gradient
 * and the per-atom energies, so neither clears them first. The wall term gets energy and slope per
 * face from faceTerm and turns the slope into gradient and virial; the field term leaves the
 * virial alone.
 */
#include "mechanics/energy/WallField.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>

namespace {

// Energy and dE/dd of one face at signed distance d (positive inside).
void faceTerm(double C, double d, double dLin, double* e, double* dEdd) {
    if (d >= dLin) {
        const double inv = 1.0 / d, p12 = std::pow(inv, 12);
        *e = C * p12;
        *dEdd = -12.0 * C * p12 * inv;
        return;
    }
    // The tangent at dLin replaces the power law, so energy and slope are continuous there and a d
    // of zero or below never reaches 1 / d.
    const double inv = 1.0 / dLin, p12 = std::pow(inv, 12);
    const double slope = -12.0 * C * p12 * inv;
    *e = C * p12 + slope * (d - dLin);
    *dEdd = slope;
}

}  // namespace

double Wallpotential(const double* x, double* grad, MerckPars* pars) {
    MmMolecule* mol = pars->mol;
    if (mol == nullptr) return 0.0;
    const double wallSigma = mol->options.wallSigma, wallEps = mol->options.wallEps;
    double energy = 0.0, virial = 0.0;
    for (int i = 0; i < pars->nAtoms; ++i) {
        double r0 = 0.0;
        if (pars->vdwType != nullptr && pars->vdwR0 != nullptr) {
            const int t = pars->vdwType[i];
            r0 = pars->vdwR0[t * pars->nVdwTypes + t];
        }
        const double sigma = 0.5 * (r0 + wallSigma);
        const double C = wallEps * std::pow(sigma, 12);
        // A zero sigma gives C = 0 and is skipped here, which keeps dLin = 0 out of the 1 / dLin
        // in faceTerm.
        if (C == 0.0) continue;
        const double dLin = kWallLinearFraction * sigma;
        double own = 0.0;
        for (int m = 0; m < 3; ++m) {
            const double h = 0.5 * mol->box[m], xm = x[3 * i + m];
            // The upper face at +h (distance h - x) and the lower at -h
            // (distance x + h): dd/dx is -1 and +1.
            double eU, gU, eL, gL;
            faceTerm(C, h - xm, dLin, &eU, &gU);
            faceTerm(C, xm + h, dLin, &eL, &gL);
            own += eU + eL;
            if (grad != nullptr) grad[3 * i + m] += -gU + gL;
            // Distances below dLin count as dLin, so with a positive C an atom past a face, where
            // d is negative, still adds a positive amount.
            virial -= gU * std::max(h - xm, dLin) + gL * std::max(xm + h, dLin);
        }
        energy += own;
        if (pars->atomEnergies != nullptr) pars->atomEnergies[i] += own;
    }
    mol->explicitNb.virial += virial;
    return energy;
}

double ExternalPotential(const double* x, double* grad, MerckPars* pars) {
    MmMolecule* mol = pars->mol;
    if (mol == nullptr) return 0.0;
    const int kind = mol->options.fieldKind;
    const double a = mol->options.fieldStrength;
    if ((kind != 1 && kind != 2) || a == 0.0) return 0.0;
    if (kind == 2 && pars->charges == nullptr) return 0.0;
    // Puts the zero of height on the lower face: with box[2] = 40 an atom at z = -20 has energy 0.
    const double lift = kind == 1 ? 0.5 * mol->box[2] : 0.0;
    const double* weights = mol->explicitNb.atomWeight;
    double energy = 0.0;
    for (int i = 0; i < pars->nAtoms; ++i) {
        const double w = kind == 1 ? (weights != nullptr ? weights[i] : 1.0) : pars->charges[i];
        const double own = a * w * (x[3 * i + 2] + lift);
        energy += own;
        if (grad != nullptr) grad[3 * i + 2] += a * w;
        if (pars->atomEnergies != nullptr) pars->atomEnergies[i] += own;
    }
    return energy;
}
