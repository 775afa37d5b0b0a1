// EGcent and EGpin1: centroid springs and position pins.
#include "mechanics/energy/Restraints.h"

#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/energy/LocalDerivs.h"

#include <cmath>

// Takes one record at a time, with k[r] the constant of records[r]. A record with more than
// kCentroidMaxMembers members is skipped whole, not cut short.
void EGcent(int count, const double* x, const double* k, const CentroidRecord* records, int wantGradient,
            int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars) {
    double total = 0.0;
    for (int r = 0; r < count; ++r) {
        const CentroidRecord& rec = records[r];
        const int n = rec.memberCount;
        const double c = kMdynAToKcalHalf * k[r];
        if (n <= 0 || n > kCentroidMaxMembers || c <= 0.0) continue;
        // v = x_t - (1/n) sum of members, as one weighted sum of atoms, so
        // that an atom named twice still gets its exact derivative.
        LocalScatter map(1);
        map.add(0, rec.tethered, 1.0);
        for (int p = 0; p < n; ++p) map.add(0, rec.members[p], -1.0 / n);
        double v[3] = {0.0, 0.0, 0.0};
        for (int p = 0; p < map.nAtoms; ++p)
            for (int d = 0; d < 3; ++d) v[d] += map.coef[0][p] * x[3 * map.atoms[p] + d];
        total += 0.5 * c * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!wantGradient) continue;
        map.addGradient(grad, v, c);
        if (wantHessian) {
            const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            map.addHessian(pars, hessian, identity, c);
        }
    }
    *energy = total;
}

void EGpin1(int count, const int32_t* atoms, const PinTarget* targets, const double* x, int wantGradient,
            int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars) {
    double total = 0.0;
    for (int p = 0; p < count; ++p) {
        const int a = atoms[p];
        const PinTarget& t = targets[p];
        const double d3[3] = {x[3 * a] - t.x, x[3 * a + 1] - t.y, x[3 * a + 2] - t.z};
        const double d = std::sqrt(d3[0] * d3[0] + d3[1] * d3[1] + d3[2] * d3[2]);
        if (d <= 0.95 * t.tolerance || t.k <= 0.0) continue;
        // The stretch counts from 0.95 of the tolerance: tolerance 1 and d = 1.45 give s = 0.5 and
        // e = 0.25 kMdynAToKcalHalf k.
        const double s = d - 0.95 * t.tolerance;
        double e, de, d2e;
        if (s <= 1.0) {
            e = kMdynAToKcalHalf * t.k * s * s;
            de = kMdynAToKcal * t.k * s;
            d2e = kMdynAToKcal * t.k;
        } else {
            // Beyond s = 1 the energy is a straight line, so the pull stops growing with distance.
            // At s = 1 both forms agree, as s * s = 2 s - 1 = 1 and de is the same; only d2e
            // jumps.
            e = kMdynAToKcalHalf * t.k * (2.0 * s - 1.0);
            de = kMdynAToKcal * t.k;
            d2e = 0.0;
        }
        total += e;
        // A negative tolerance could pin an atom sitting on its target:
        // no direction there, energy only.
        if (!wantGradient || d == 0.0) continue;
        const double f = de / d;
        for (int c = 0; c < 3; ++c) grad[3 * a + c] += f * d3[c];
        if (wantHessian) {
            // The block has curvature d2e along the line to the target and f across it; 1 / d^2
            // normalises the product of d3 with itself. On the straight part d2e is 0, which
            // leaves -f / d^2. The target does not move, so the diagonal block is enough.
            const double radial = (d2e - f) / (d * d);
            double B[9];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) B[3 * r + c] = radial * d3[r] * d3[c] + (r == c ? f : 0.0);
            hessAddDiagonal(pars, hessian, a, B);
        }
    }
    *energy = total;
}
