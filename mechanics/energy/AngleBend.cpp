// EGbend3, EGbend1 and EGbendU: angle bending.
#include "mechanics/energy/AngleBend.h"

#include "kx/KXOutput.h"
#include "mechanics/energy/LocalDerivs.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadToDeg = 57.29577951;
// The square of the rounded kRadToDeg above rather than of the full 180/pi, so second derivatives
// stay consistent with first ones.
constexpr double kRadToDegSq = 3282.806349658536;
constexpr double kMmffBend = 0.021922175;   // 143.9325 / 2 / (180/pi)^2
constexpr double kHarmonicBend = 0.021922;  // as the harmonic fields publish it
constexpr double kMmffCubicPerDeg = 0.006981317007977318;
constexpr double kStretchBend = 2.5121;

// d theta / d cos theta, held finite near linear angles.
double dThetaDCos(double c) {
    const double s2 = 1.0 - c * c;
    if (s2 == 0.0) return 0.0;
    if (s2 < 1e-8) return -10000.0;
    return -1.0 / std::sqrt(s2);
}

// One arm of an angle: the vector from the vertex and its inverse length.
struct Arm {
    double v[3];
    double inv;
};

// Arm from vertex j to atom a, its length taken from the bond's saved value
// when there is one. Returns false for a zero-length arm.
bool atomArm(const double* x, int a, int j, int bond, const BondGeometry* geometry, Arm* arm) {
    double r2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        arm->v[c] = x[3 * a + c] - x[3 * j + c];
        r2 += arm->v[c] * arm->v[c];
    }
    if (r2 == 0.0) return false;
    // A saved inverse length is current only if the bond terms have already run on these
    // coordinates. A negative bond index means there is no saved value, and the arm is measured
    // here.
    arm->inv = bond >= 0 ? geometry[bond].invR : 1.0 / std::sqrt(r2);
    // Also rejects an infinite or NaN inverse, whether saved or computed, so that one bad arm
    // drops its angle instead of spoiling the totals.
    return std::isfinite(arm->inv);
}

// cos theta of two arms.
double cosOf(const Arm& a, const Arm& b) {
    return (a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]) * a.inv * b.inv;
}

// Gradient in the two arm vectors of E(c, |a|, |b|) from its partials.
void armGradient(const Arm& a, const Arm& b, double c, double dEdc, double dEdra, double dEdrb, double gv[6]) {
    for (int m = 0; m < 3; ++m) {
        gv[m] = dEdc * (b.v[m] * a.inv * b.inv - c * a.v[m] * a.inv * a.inv) + dEdra * a.v[m] * a.inv;
        gv[3 + m] = dEdc * (a.v[m] * a.inv * b.inv - c * b.v[m] * b.inv * b.inv) + dEdrb * b.v[m] * b.inv;
    }
}

// The closed-form derivatives in the two arm vectors (6 variables: a, then
// b) of q = (cos theta, |a|, |b|): gradient g[q] and Hessian h[q] (6 x 6,
// row-major) of each; d|a|/da = a/|a|, d2|a|/da2 = (I - a a^T/|a|^2)/|a|.
struct ArmDerivs {
    double g[3][6];
    double h[3][36];
};

void armDerivs(const Arm& a, const Arm& b, double c, int count, ArmDerivs* d) {
    cosineDerivatives(a.v, a.inv, b.v, b.inv, c, d->g[0], d->h[0]);
    // With a count of 1 the length entries g[1], g[2], h[1] and h[2] stay uninitialised, so the
    // caller must not read past count.
    if (count < 3) return;
    for (int q = 1; q < 3; ++q) {
        // Each length depends on its own arm alone, so the other arm's entries have to be zero.
        std::fill(d->g[q], d->g[q] + 6, 0.0);
        std::fill(d->h[q], d->h[q] + 36, 0.0);
    }
    const double al = a.inv, be = b.inv;
    for (int m = 0; m < 3; ++m) {
        d->g[1][m] = al * a.v[m];
        d->g[2][3 + m] = be * b.v[m];
    }
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
            const double I = r == s ? 1.0 : 0.0;
            // The block has no curvature along the arm: for a = (2,0,0), al is 0.5 and the
            // diagonal is 0.5 - 0.125 * 4 = 0, then 0.5 and 0.5.
            d->h[1][6 * r + s] = al * I - al * al * al * a.v[r] * a.v[s];
            d->h[2][6 * (3 + r) + 3 + s] = be * I - be * be * be * b.v[r] * b.v[s];
        }
}

// Adds the gradient and Hessian of E(q) over arms i-j and k-j, from its
// partials Eq and Eqq (count x count) in the first count quantities q.
void addAngle(const Arm& a, const Arm& b, double c, int count, const double* Eq, const double* Eqq,
              const LocalScatter& map, double* grad, double* hessian, MerckPars* pars) {
    ArmDerivs d;
    armDerivs(a, b, c, count, &d);
    double gv[6] = {}, hv[36] = {};
    // Chain rule: the Hessian is the sum of Eq[k] times the second derivatives of q[k], plus
    // Eqq[k,l] times the outer product of the two gradients.
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 6; ++i) gv[i] += Eq[k] * d.g[k][i];
        for (int i = 0; i < 36; ++i) hv[i] += Eq[k] * d.h[k][i];
        // Both (k,l) and (l,k) are visited, so Eqq must be filled on both sides of its diagonal;
        // with one side missing, hv would lose its symmetry.
        for (int l = 0; l < count; ++l) {
            const double w = Eqq[k * count + l];
            if (w == 0.0) continue;
            for (int i = 0; i < 6; ++i)
                for (int j = 0; j < 6; ++j) hv[6 * i + j] += w * d.g[k][i] * d.g[l][j];
        }
    }
    map.addGradient(grad, gv, 1.0);
    map.addHessian(pars, hessian, hv, 1.0);
}

// Vector 0 is x_i - x_j and vector 1 is x_k - x_j. The weights of each vector sum to zero, so the
// forces on the three atoms cancel.
LocalScatter plainArms(int i, int j, int k) {
    LocalScatter map(2);
    map.add(0, i, 1.0);
    map.add(0, j, -1.0);
    map.add(1, k, 1.0);
    map.add(1, j, -1.0);
    return map;
}

// ---- EGbend3 -------------------------------------------------------------

template <bool H>
void mmffBend(const double* x, const AngleTerm& t, const MmffAngleParams& p, const double* bondR0,
              const BondGeometry* geometry, bool wantGradient, double* eBend, double* eSb, double* grad,
              double* hessian, MerckPars* pars) {
    // A non-positive ka drops the stretch-bend part along with the bend.
    const double S = kMmffBend * p.ka;
    if (S <= 0.0) return;
    Arm a, b;
    if (!atomArm(x, t.i, t.j, t.bondIJ, geometry, &a) || !atomArm(x, t.k, t.j, t.bondKJ, geometry, &b)) return;
    // Keeps acos defined when rounding pushes the cosine past 1 or -1.
    const double c = std::clamp(cosOf(a, b), -1.0, 1.0);
    // theta0 is in radians and delta in degrees: 0.1 rad above theta0 gives about 5.73.
    const double delta = kRadToDeg * (std::acos(c) - p.theta0);
    // Both bond indices must be valid here. The -1 that atomArm accepts would index before the
    // start of the array.
    const double ra = geometry[t.bondIJ].r, rb = geometry[t.bondKJ].r;
    const double kI = kStretchBend * p.kbaIJK, kK = kStretchBend * p.kbaKJI;
    // The stretch-bend energy is u * delta, so u is also its derivative with respect to delta and
    // is simply added to dBend below.
    const double u = kI * (ra - bondR0[t.bondIJ]) + kK * (rb - bondR0[t.bondKJ]);
    // The cubic factor softens opening and stiffens closing: about 0.930 at delta = 10 and 1.070
    // at delta = -10.
    const double bend = S * delta * delta * (1.0 - kMmffCubicPerDeg * delta);
    *eBend += bend;
    *eSb += u * delta;
    if (!wantGradient) return;

    // E(c, ra, rb) with Delta a function of c.
    const double dt = dThetaDCos(c);
    const double dBend = S * delta * (2.0 - 3.0 * kMmffCubicPerDeg * delta);
    // dBend is still per degree, while d2Bend already carries the squared conversion to radians.
    const double d2Bend = S * (2.0 - 6.0 * kMmffCubicPerDeg * delta) * kRadToDegSq;
    const double Eq[3] = {(dBend + u) * kRadToDeg * dt, kI * delta, kK * delta};
    if constexpr (H) {
        double Eqq[9] = {};
        // The second term comes from the curvature of theta in c, which is c * dt^3. At 90 degrees
        // c is 0 and the term vanishes.
        Eqq[0] = d2Bend * dt * dt + (dBend + u) * kRadToDeg * c * dt * dt * dt;
        // Cosine and length are coupled through u * delta. The length-length entries stay zero
        // because the energy is linear in each length.
        Eqq[1] = Eqq[3] = kI * kRadToDeg * dt;
        Eqq[2] = Eqq[6] = kK * kRadToDeg * dt;
        // The clamp serves acos alone; the derivative formulas take the cosine just as the arms
        // give it.
        addAngle(a, b, cosOf(a, b), 3, Eq, Eqq, plainArms(t.i, t.j, t.k), grad, hessian, pars);
    } else {
        double gv[6];
        armGradient(a, b, cosOf(a, b), Eq[0], Eq[1], Eq[2], gv);
        plainArms(t.i, t.j, t.k).addGradient(grad, gv, 1.0);
    }
}

// Working in the cosine avoids 1/sin theta, which diverges at the very angle these terms favour.
// The energy is 0 at 180 degrees and K at 90. Unlike mmffBend there is no test on ka, and the
// stretch-bend total is not touched.
template <bool H>
void linearBend(const double* x, const AngleTerm& t, const MmffAngleParams& p, const BondGeometry* geometry,
                bool wantGradient, double* eBend, double* grad, double* hessian, MerckPars* pars) {
    Arm a, b;
    if (!atomArm(x, t.i, t.j, t.bondIJ, geometry, &a) || !atomArm(x, t.k, t.j, t.bondKJ, geometry, &b)) return;
    const double K = kMdynAToKcal * p.ka;
    const double c = cosOf(a, b);
    *eBend += K * (1.0 + c);
    if (!wantGradient) return;
    if constexpr (H) {
        const double zero = 0.0;
        // dE/dc is the constant K, so the second partial is zero and only the curvature of the
        // cosine itself reaches the Hessian.
        addAngle(a, b, c, 1, &K, &zero, plainArms(t.i, t.j, t.k), grad, hessian, pars);
    } else {
        double gv[6];
        armGradient(a, b, c, K, 0.0, 0.0, gv);
        plainArms(t.i, t.j, t.k).addGradient(grad, gv, 1.0);
    }
}

template <bool H>
void bend3(int nBends, int nLinear, int capacity, const double* x, const AngleTerm* terms,
           const MmffAngleParams* par, const double* bondR0, bool wantGradient, const BondGeometry* geometry,
           double* eBend, double* eSb, double* grad, double* hessian, MerckPars* pars) {
    for (int n = 0; n < nBends; ++n)
        mmffBend<H>(x, terms[n], par[n], bondR0, geometry, wantGradient, eBend, eSb, grad, hessian, pars);
    // Linear entries fill the same arrays from the top down: capacity 10 with nLinear 2 visits 9
    // and then 8. The two ranges must not overlap, or an entry would be evaluated under both
    // forms.
    for (int n = capacity - 1; n >= capacity - nLinear && n >= 0; --n)
        linearBend<H>(x, terms[n], par[n], geometry, wantGradient, eBend, grad, hessian, pars);
}

// ---- EGbend1 -------------------------------------------------------------

template <bool H>
void harmonicBend(const double* x, const AngleTerm& t, const HarmonicAngleParams& p,
                  const BondGeometry* geometry, bool wantGradient, double* energy, double* grad, double* hessian,
                  MerckPars* pars) {
    const double k = kHarmonicBend * p.k;
    if (k <= 0.0) return;
    Arm a, b;
    if (!atomArm(x, t.i, t.j, t.bondIJ, geometry, &a) || !atomArm(x, t.k, t.j, t.bondKJ, geometry, &b)) return;
    const double c = std::clamp(cosOf(a, b), -1.0, 1.0);
    const double delta = kRadToDeg * (std::acos(c) - p.theta0);
    *energy += k * delta * delta;
    if (!wantGradient) return;
    const double dt = dThetaDCos(c);
    // The derivative per radian: one conversion factor is already inside delta, and this is the
    // second.
    const double dE = 2.0 * k * delta * kRadToDeg;
    const double Eq = dE * dt;
    if constexpr (H) {
        // The same chain rule as in mmffBend. At 90 degrees dt is -1 and c is 0, leaving 2 k times
        // the squared conversion.
        const double Eqq = 2.0 * k * kRadToDegSq * dt * dt + dE * c * dt * dt * dt;
        addAngle(a, b, cosOf(a, b), 1, &Eq, &Eqq, plainArms(t.i, t.j, t.k), grad, hessian, pars);
    } else {
        double gv[6];
        armGradient(a, b, cosOf(a, b), Eq, 0.0, 0.0, gv);
        plainArms(t.i, t.j, t.k).addGradient(grad, gv, 1.0);
    }
}

// ---- EGbendU -------------------------------------------------------------

// One end of a cosine-series angle: an atom or the centroid of a record.
// Adds the end's atoms to vector m of the map.
bool seriesArm(const double* x, int end, int j, int bond, const CentroidRecord* centroids,
               const BondGeometry* geometry, int m, LocalScatter* map, Arm* arm) {
    if (end >= 0) {
        map->add(m, end, 1.0);
        map->add(m, j, -1.0);
        return atomArm(x, end, j, bond, geometry, arm);
    }
    // Negative ends count from -1, so -1 is record 0 and -3 is record 2; atom 0 thus remains a
    // valid plain end.
    const CentroidRecord& rec = centroids[-end - 1];
    const int n = rec.memberCount;
    if (n <= 0 || n > kCentroidMaxMembers) return false;
    const double w = 1.0 / n;
    double r2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        double s = 0.0;
        for (int p = 0; p < n; ++p) s += x[3 * rec.members[p] + c];
        arm->v[c] = s * w - x[3 * j + c];
        r2 += arm->v[c] * arm->v[c];
    }
    // Each of n members carries 1/n of the arm's gradient, 0.25 for four, and the vertex carries
    // -1, so the forces still sum to zero.
    for (int p = 0; p < n; ++p) map->add(m, rec.members[p], w);
    map->add(m, j, -1.0);
    // A centroid lying on the vertex gives no direction. The map is already filled by then, but
    // the caller returns without using it.
    if (r2 == 0.0) return false;
    arm->inv = 1.0 / std::sqrt(r2);
    return true;
}

template <bool H>
void seriesBend(const double* x, const AngleTerm& t, const CosineAngleParams& p, const CentroidRecord* centroids,
                const BondGeometry* geometry, bool wantGradient, double* energy, double* grad, double* hessian,
                MerckPars* pars) {
    const double K = kMdynAToKcal * p.k;
    if (K <= 0.0) return;
    LocalScatter map(2);
    Arm a, b;
    if (!seriesArm(x, t.i, t.j, t.bondIJ, centroids, geometry, 0, &map, &a) ||
        !seriesArm(x, t.k, t.j, t.bondKJ, centroids, geometry, 1, &map, &b))
        return;
    // No clamp is needed, because the series is a polynomial in c and takes no acos.
    const double c = cosOf(a, b);
    const double cos2 = 2.0 * c * c - 1.0;
    // The extra cubic raises the energy of small angles: at c = 1 with c3 = 1 it adds 5 K. Its
    // value and first two derivatives are zero at c = 0, so switching it on there leaves no jump
    // in energy, gradient or Hessian.
    const double P = (p.c3 > 0.0 && c >= 0.0) ? 5.0 * p.c3 : 0.0;
    *energy += K * (p.c0 + p.c1 * c + p.c2 * cos2 - p.c3 * cos2 * cos2 + P * c * c * c);
    if (!wantGradient) return;
    // cos2 has derivative 4 c, which yields the factors 4 c2 c and 8 c3 c cos2.
    const double Eq = K * (3.0 * P * c * c + p.c1 + 4.0 * p.c2 * c - 8.0 * p.c3 * c * cos2);
    if constexpr (H) {
        const double Eqq = K * (6.0 * P * c + 4.0 * p.c2 - 8.0 * p.c3 * (6.0 * c * c - 1.0));
        addAngle(a, b, c, 1, &Eq, &Eqq, map, grad, hessian, pars);
    } else {
        double gv[6];
        armGradient(a, b, c, Eq, 0.0, 0.0, gv);
        map.addGradient(grad, gv, 1.0);
    }
}

}  // namespace

void EGbend3(int nBends, int nLinear, int capacity, const double* x, const AngleTerm* terms,
             const MmffAngleParams* par, const double* bondR0, int wantGradient, int wantHessian,
             const BondGeometry* geometry, double* bendEnergy, double* stretchBendEnergy, double* grad,
             double* hessian, MerckPars* pars) {
    double eBend = 0.0, eSb = 0.0;
    // The Hessian needs the gradient flag too; wantHessian alone gives energies only.
    if (wantGradient && wantHessian) {
        bend3<true>(nBends, nLinear, capacity, x, terms, par, bondR0, true, geometry, &eBend, &eSb, grad, hessian,
                    pars);
    } else {
        bend3<false>(nBends, nLinear, capacity, x, terms, par, bondR0, wantGradient != 0, geometry, &eBend, &eSb,
                     grad, hessian, pars);
    }
    *bendEnergy = eBend;
    *stretchBendEnergy = eSb;
}

void EGbend1(int count, const double* x, const AngleTerm* terms, const HarmonicAngleParams* par,
             int wantGradient, int wantHessian, const BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        if (wantGradient && wantHessian)
            harmonicBend<true>(x, terms[n], par[n], geometry, true, &e, grad, hessian, pars);
        else
            harmonicBend<false>(x, terms[n], par[n], geometry, wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}

// Member indices are used here without a range check, so checkCentroids has to have accepted the
// records and angles first.
void EGbendU(int count, const double* x, const AngleTerm* terms, const CosineAngleParams* par,
             const CentroidRecord* centroids, int wantGradient, int wantHessian, const BondGeometry* geometry,
             double* energy, double* grad, double* hessian, MerckPars* pars) {
    double e = 0.0;
    for (int n = 0; n < count; ++n) {
        if (wantGradient && wantHessian)
            seriesBend<true>(x, terms[n], par[n], centroids, geometry, true, &e, grad, hessian, pars);
        else
            seriesBend<false>(x, terms[n], par[n], centroids, geometry, wantGradient != 0, &e, grad, hessian, pars);
    }
    *energy = e;
}

int checkCentroids(const MerckPars* pars) {
    const int n = pars->nAtoms;
    for (int c = 0; c < pars->nLigPts; ++c) {
        const CentroidRecord& rec = pars->ligPts[c];
        // The count is tested before the loop below, whose !bad condition then keeps it from
        // reading past the members array.
        bool bad = rec.memberCount <= 0 || rec.memberCount > kCentroidMaxMembers || rec.tethered < 0 ||
                   rec.tethered >= n;
        for (int p = 0; !bad && p < rec.memberCount; ++p) {
            const int a = rec.members[p];
            bad = a < 0 || a >= n || a == rec.tethered;
            for (int q = 0; !bad && q < p; ++q) bad = rec.members[q] == a;
        }
        if (bad) {
            KX_printf("Centroid %d is not usable: its members must be distinct atoms other than atom %d\n", c + 1,
                      rec.tethered + 1);
            return -22;
        }
    }
    // Angle restraints start at ubRestrBase, so the scan runs to whichever range ends later: 3
    // angles with 2 restraints from 10 on gives 12.
    const int last = std::max(pars->nUbAngles, pars->ubRestrBase + pars->nAngleRestr);
    for (int t = 0; pars->ubTerms != nullptr && t < last; ++t) {
        const AngleTerm& e = pars->ubTerms[t];
        // Room for the vertex and two full centroids; the member loop below stops at the same
        // maximum.
        int atoms[2 * kCentroidMaxMembers + 1];
        int nAt = 0;
        atoms[nAt++] = e.j;
        bool bad = false;
        for (int end : {e.i, e.k}) {
            // Atoms before first belong to the vertex and any earlier end. With j = 5, i = 4 and a
            // centroid of atoms 4 and 7 as k, the list is 5, 4, 4, 7, and the second 4 is caught.
            // Plain atom ends go through the same test.
            const int first = nAt;
            if (end >= 0) {
                atoms[nAt++] = end;
            } else if (-end - 1 >= pars->nLigPts) {
                bad = true;
            } else {
                const CentroidRecord& rec = pars->ligPts[-end - 1];
                for (int p = 0; p < rec.memberCount && p < kCentroidMaxMembers; ++p) atoms[nAt++] = rec.members[p];
            }
            // An end may not share an atom with the vertex or the other end.
            for (int p = first; !bad && p < nAt; ++p)
                for (int q = 0; !bad && q < first; ++q) bad = atoms[p] == atoms[q];
        }
        if (bad) {
            KX_printf("Angle %d has a centroid end that is unknown or holds its vertex or its other end\n", t + 1);
            return -22;
        }
    }
    return 0;
}
