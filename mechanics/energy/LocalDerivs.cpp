#include "mechanics/energy/LocalDerivs.h"

#include "mechanics/energy/HessianBlocks.h"

void LocalScatter::addHessian(const MerckPars* pars, double* hessian, const double* hv, double scale) const {
    const int n = 3 * nVectors;
    for (int p = 0; p < nAtoms; ++p) {
        for (int q = p; q < nAtoms; ++q) {
            double B[9] = {};
            for (int m = 0; m < nVectors; ++m) {
                const double cp = coef[m][p];
                if (cp == 0.0) continue;
                for (int k = 0; k < nVectors; ++k) {
                    const double w = scale * cp * coef[k][q];
                    if (w == 0.0) continue;
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) B[3 * r + c] += w * hv[(3 * m + r) * n + 3 * k + c];
                }
            }
            if (q == p) {
                hessAddDiagonal(pars, hessian, atoms[p], B);
            } else {
                hessAddCoupling(pars, hessian, atoms[p], atoms[q], B, 1.0);
            }
        }
    }
}
