// Numerical Hessian, its checks and third derivatives; see NumHessian.h.
#include "mechanics/driver/NumHessian.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/PropArchive.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Debye per e Angstrom.
constexpr double kDebye = 4.80256555632;
// Bohr per Angstrom.
constexpr double kBohr = 1.8897259885789233;
// Angstrom per bohr, for the stored dipole derivatives.
constexpr double kAngstromPerBohr = 0.529177249;

// Turns analytic gradients into a numerical Hessian: calcNumHessian moves one minimization
// variable at a time by plus and minus a step, calls tnEvaluate at both points and divides the
// gradient difference by twice the step. The rows are symmetrised and scattered from variables to
// Cartesian atoms. The same evaluations feed the checks of the analytic gradient, the sparse
// blocks read by analyticBlock and the calcHD products, with compareHessBlock judging the blocks.
// calcNumThirdDerivs calls calcNumHessian again with all checks off, so the nesting stops there.
// Coordinates and force field number are changed in place on the way and set back.
int forceFieldOf(const MmMolecule* mol) { return mol != nullptr ? mol->options.forceField : 0; }

// Atom of variable i.
int atomOfVariable(const MerckPars* pars, int i) {
    // Variables come in threes per mapped atom, and the second integer of each crdMap record is
    // the atom. With ni3 = 0 the variables are the Cartesian coordinates themselves, so variable 7
    // belongs to atom 7 / 3 = 2 and is its y.
    return pars->ni3 > 0 ? pars->crdMap[3 * (i / 3) + 1] : i / 3;
}

// The analytic 3x3 block between atoms i and k from the sparse map.
bool analyticBlock(const MerckPars* pars, int i, int k, double* block) {
    // Cleared before any test, so a caller that gets false, or ignores the result, reads a block
    // of zeros.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) block[3 * r + c] = 0.0;
    const int n = pars->nAtoms;
    if (pars->hessBlocks == nullptr) return false;
    if (i == k) {
        // The segment of an atom with w partners holds three rows: 3 own values and 3w partner
        // values, then 2 + 3w because yx is left out, then 1 + 3w. The rows start at 0, 3w + 3 and
        // 6w + 5; for w = 2 that is 0, 9 and 17, with 24 values in all.
        const int w = pars->w[i];
        const double* seg = pars->hessBlocks + pars->aA[i];
        const double own[6] = {seg[0], seg[1], seg[2], seg[3 * w + 3], seg[3 * w + 4], seg[6 * w + 5]};
        double sum[6];
        // The diagonal is kept in parts: the segment's own values, midDiag, and the farDiag
        // slices, which lie 6n + 9 values apart. A part left out here would show up as a
        // difference from the numerical diagonal, which contains them together.
        const int slices = hessSlices(pars);
        for (int s = 0; s < 6; ++s) {
            sum[s] = own[s];
            if (pars->midDiag != nullptr) sum[s] += pars->midDiag[6 * i + s];
            for (int q = 0; q < slices && pars->farDiag != nullptr; ++q)
                sum[s] += pars->farDiag[static_cast<long>(q) * (6 * n + 9) + 6 * i + s];
        }
        // The six values are xx, xy, xz, yy, yz, zz; the lower triangle reuses the upper one, so
        // yx takes index 1 and zy index 4.
        const int idx[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
        for (int q = 0; q < 9; ++q) block[q] = sum[idx[q]];
        return true;
    }
    // An off-diagonal block is stored once, in the segment of the lower-numbered atom, so the
    // search runs there whichever way round the pair is named.
    const int a = std::min(i, k), b = std::max(i, k);
    const int w = pars->w[a];
    const double* seg = pars->hessBlocks + pars->aA[a];
    for (int m = 1; m <= w; ++m) {
        if (pars->ja[pars->ia[a] + m] != b) continue;
        double B[9];
        // The own values of each row come before the partner values. With w = 2 the first partner
        // (m = 1) therefore occupies 3 to 5, 11 to 13 and 18 to 20.
        for (int c = 0; c < 3; ++c) {
            B[c] = seg[3 * m + c];
            B[3 + c] = seg[3 * w + 2 + 3 * m + c];
            B[6 + c] = seg[6 * w + 3 + 3 * m + c];
        }
        // For i > k the stored block is transposed, because H(i,k) is the transpose of H(k,i).
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) block[3 * r + c] = i < k ? B[3 * r + c] : B[3 * c + r];
        return true;
    }
    return false;
}

// The gradient listing of the check: the analytic gradient and the header
// before the pass, then the numerical values as the pass makes them, six
// (two atoms) a line.
class GradientListing {
public:
    GradientListing(bool on, const double* g0, int count, double delta) : on_(on) {
        if (!on_) return;
        KX_printf("\n\nAnalytical Gradient\n");
        for (int i = 0; i < count; ++i) {
            KX_printf("%14.8g ", g0[i]);
            if (i % 6 == 5) KX_printf("\n");
        }
        KX_printf("\n\nNumerical Gradient  (delta = %8.2e)\n", delta);
    }
    // Values are gathered until six are there and then printed as one line, so a warning printed
    // during the pass does not land in the middle of it. A count that is no multiple of six needs
    // the final flush after the loop.
    void add(int i, double value) {
        if (!on_) return;
        char text[32];
        std::snprintf(text, sizeof text, "%14.8g ", value);
        line_ += text;
        if (i % 6 == 5) flush();
    }
    void flush() {
        if (!on_ || line_.empty()) return;
        KX_printf("%s\n", line_.c_str());
        line_.clear();
    }

private:
    bool on_;
    std::string line_;
};

}  // namespace

void getDipole(int n, const double* xyz, const double* charges, double* netCharge, double* dipole) {
    dipole[0] = dipole[1] = dipole[2] = 0.0;
    *netCharge = 0.0;
    if (charges == nullptr) return;
    for (int i = 0; i < n; ++i) {
        *netCharge += charges[i];
        // The sum is taken about the coordinate origin, so with a non-zero net charge the dipole
        // depends on where the molecule lies.
        for (int c = 0; c < 3; ++c) dipole[c] += charges[i] * xyz[3 * i + c];
    }
    for (int c = 0; c < 3; ++c) dipole[c] *= kDebye;
}

double compareHessBlock(MerckPars* pars, const double* xyz, int tag, int i, int k, const double* numBlock,
                        const double* anaBlock, int print, double* err) {
    double worst = 0.0, diff[9];
    char mark[9];
    bool any = false;
    for (int q = 0; q < 9; ++q) {
        diff[q] = anaBlock[q] - numBlock[q];
        const double d2 = diff[q] * diff[q];
        const double n2 = numBlock[q] * numBlock[q];
        // The tolerance is 0.005, relative for numerical values of size 1 or more and absolute
        // below that; 2.5e-5 is its square. For 200 against 200.9 the square 0.81 is under 2.5e-5
        // * 40000 = 1, so it passes; 0.50 against 0.51 gives 1e-4 and is marked.
        const bool bad = n2 >= 1.0 ? d2 > 2.5e-5 * n2 : d2 > 2.5e-5;
        mark[q] = bad ? '*' : ' ';
        any = any || bad;
        worst = std::max(worst, d2);
    }
    worst = std::sqrt(worst);
    *err = worst;
    // Only the text depends on print; the largest difference is returned and stored either way, so
    // callers can collect statistics silently.
    if (any && print) {
        double r2 = 0.0;
        for (int c = 0; c < 3; ++c) r2 += (xyz[3 * i + c] - xyz[3 * k + c]) * (xyz[3 * i + c] - xyz[3 * k + c]);
        char b1[16], b2[16];
        KX_printf(" HESSIAN WARNING: %4s x %4s  < %d > r= %8.4f ( %8.1e )\n", atomLabelOf(pars, i, b1, static_cast<int>(sizeof b1)),
                  atomLabelOf(pars, k, b2, static_cast<int>(sizeof b2)), tag, r2 < 1e-30 ? 0.0 : std::sqrt(r2), worst);
        for (int r = 0; r < 3; ++r) {
            const double* nb = numBlock + 3 * r;
            const double* ab = anaBlock + 3 * r;
            KX_printf(r == 0 ? "n [ %#12.6f %#12.6f %#12.6f ] A [ %#12.6f %#12.6f %#12.6f ]  < %6.0e%c %6.0e%c %6.0e%c >  \n"
                             : "  [ %#12.6f %#12.6f %#12.6f ]   [ %#12.6f %#12.6f %#12.6f ]  < %6.0e%c %6.0e%c %6.0e%c >  \n",
                      nb[0], nb[1], nb[2], ab[0], ab[1], ab[2], diff[3 * r], mark[3 * r], diff[3 * r + 1],
                      mark[3 * r + 1], diff[3 * r + 2], mark[3 * r + 2]);
        }
        KX_printf("\n");
    }
    return worst;
}

int calcNumHessian(MmMolecule* mol, MerckPars* pars, int check1, int check2, int check3, const double* g0,
                   double* hessian) {
    const int n = pars->nAtoms;
    const int n3 = 3 * n;
    const int ni3 = pars->ni3 > 0 ? pars->ni3 : n3;
    const int printLevel = pars->printLevel;
    // The highest check asked for sets the level, and later tests use >=, so check3 alone also
    // brings the gradient and block checks.
    const int checkLevel = check3 ? 3 : (check2 ? 2 : (check1 ? 1 : 0));
    std::vector<double> H, HD, x, x0, gp, gm, unit, dipDeriv;
    try {
        // H has one row per variable but a row length of n3, so the indexing i * n3 + j is the
        // same with and without a coordinate map.
        H.assign(static_cast<size_t>(ni3) * n3, 0.0);
        if (checkLevel >= 2 && printLevel >= 3) HD.assign(static_cast<size_t>(ni3) * n3, 0.0);
        x.assign(n3, 0.0);
        gp.assign(n3, 0.0);
        gm.assign(n3, 0.0);
        unit.assign(n3, 0.0);
        dipDeriv.assign(3 * static_cast<size_t>(n3), 0.0);
    } catch (...) {
        KX_printf("Unable to allocate memory for FREQ calculation.\n");
        return 12;
    }
    // The molecule's coordinates win over refCart. calcNumThirdDerivs picks the array it displaces
    // by the same rule; if the two differed, its displacements would not be seen here.
    if (mol != nullptr && mol->coords != nullptr) {
        if (pars->ni3 > 0)
            catm2intcrd(pars, mol->coords, x.data());
        else
            std::copy(mol->coords, mol->coords + n3, x.begin());
    } else if (pars->refCart != nullptr) {
        if (pars->ni3 > 0)
            catm2intcrd(pars, pars->refCart, x.data());
        else
            std::copy(pars->refCart, pars->refCart + n3, x.begin());
    }
    x0 = x;
    // Step size.
    double s = 0.0;
    for (int i = 0; i < ni3; ++i) s += x[i] * x[i];
    // The step grows with the squared length of the variable vector and is capped at 5e-5. With 30
    // variables, s = 1000 gives about 1.6e-6, while s = 40000 would give 6.6e-5 and is cut to
    // 5e-5.
    double h = 0.01 * 3e-8 * (1.0 + s * std::sqrt(static_cast<double>(ni3)));
    h = std::min(h, 5e-5);
    const int ff = forceFieldOf(mol);
    const bool mm4 = ff >= 128 && ff <= 138;
    // This floor comes after the cap and so overrides it for numbers 128 to 138. A non-zero
    // numGradStep then replaces whatever was worked out.
    if (mm4) h = std::max(h, 5e-4);
    if (mol != nullptr && mol->options.numGradStep != 0.0) h = mol->options.numGradStep;
    const int runPrint = mol != nullptr ? static_cast<int>(mol->runFlags & kRunPrintMask) : printLevel;
    if (runPrint >= 2) {
        KX_printf("\n  Calculating 2nd Derivatives Using Central Differences.\n");
        KX_printf("  With a step size of %f\n\n", h);
    }
    const int savedFF = ff;
    // The changed number is what the evaluations below see through mol; the old one is put back at
    // the end, past which point no early return may be added without restoring it too.
    if (checkLevel == 0 && mm4 && mol != nullptr) mol->options.forceField = ff | 0x100;
    const double E0 = mol != nullptr ? mol->energy : pars->eTotal;
    double E[kTnEnergySlots];
    int status = 0, result = 0;
    double gradSum = 0.0, gradWorst = 0.0;
    double diagMax = 0.0, diagSum = 0.0, offMax = 0.0, offSum = 0.0, uncMax = 0.0, uncSum = 0.0;
    int interval = 0;
    if (ni3 >= 301 && printLevel >= 3) {
        // Progress is reported at multiples of six variables, ten or more reports being avoided
        // for most sizes by the division: 1500 variables give 250, then 25, then an interval of
        // 150, so 10% to 90% are printed.
        interval = ni3 / 6;
        while (interval > 25) interval /= 10;
        interval *= 6;
    }
    // With a coordinate map this writes the displaced geometry into refCart, so refCart does not
    // hold the starting point during the loop.
    auto dipoleAt = [&](const std::vector<double>& v, double* d) {
        double q = 0.0;
        const double* cart = v.data();
        if (pars->ni3 > 0) {
            intcrd2catm(v.data(), pars);
            cart = pars->refCart;
        }
        getDipole(n, cart, pars->charges, &q, d);
    };
    GradientListing listing(checkLevel >= 1 && g0 != nullptr && printLevel >= 4, g0, ni3, h);
    double step = h;
    for (int i = 0; i < ni3; ++i) {
        step = h;
        int doublings = 0;
        bool imprecise = false;
        double Ep = 0.0, Em = 0.0, dp[3], dm[3];
        for (;;) {
            x[i] = x0[i] + step;
            tnEvaluate(ni3, x.data(), E, gp.data(), nullptr, nullptr, nullptr, 1, &status, pars);
            Ep = E[0];
            dipoleAt(x, dp);
            x[i] = x0[i] - step;
            tnEvaluate(ni3, x.data(), E, gm.data(), nullptr, nullptr, nullptr, 1, &status, pars);
            Em = E[0];
            dipoleAt(x, dm);
            x[i] = x0[i];
            // When the two energies differ by less than 0.5% of the reference energy, the energy
            // difference is taken as imprecise. Only the pure gradient check reacts by doubling
            // the step, at most 8 times: 5e-5 can grow to 0.0128. Each variable starts again from
            // h.
            if (checkLevel >= 1 && std::fabs(Ep - Em) < 0.005 * std::fabs(E0)) {
                imprecise = true;
                if (checkLevel == 1 && doublings < 8) {
                    step *= 2.0;
                    ++doublings;
                    if (printLevel >= 3) KX_printf("   Resize Step to %f\n", step);
                    continue;
                }
            }
            break;
        }
        for (int c = 0; c < 3; ++c) dipDeriv[3 * i + c] = (dp[c] - dm[c]) / (2.0 * step * kBohr);
        if (interval > 0 && i > 0 && i % interval == 0) KX_printf("  Frequency calculation %%%5.1f\n", 100.0 * i / ni3);
        const char axis = "xyz"[i % 3];
        char b1[16];
        if (checkLevel >= 1) {
            const double gn = (Ep - Em) / (2.0 * step);
            listing.add(i, gn);
            // The gap between the central and the forward difference serves as the error bar of
            // the numerical gradient.
            const double u = std::fabs(gn - (Ep - E0) / step);
            if (g0 != nullptr) {
                const double d = gn - g0[i];
                gradSum += d * d;
                if (std::fabs(d) > std::fabs(gradWorst)) gradWorst = d;
                // A warning needs three things at once: a deviation above 0.5% of the analytic
                // value, above 0.005 in size, and above the error bar u. For g0 = 10 and gn = 10.2
                // the deviation 0.2 is reported unless u is 0.2 or more. Status 15 does not stop
                // the pass.
                if (std::fabs(d) > 0.005 * std::fabs(g0[i]) && std::fabs(d) > 0.005 && d * d > u * u) {
                    KX_printf(" GRADIENT WARNING: %4s (%c) %#14.8g +-%5.1e <-n|a-> %#14.8g   %8.2e\n",
                              atomLabelOf(pars, atomOfVariable(pars, i), b1, static_cast<int>(sizeof b1)), axis, gn, u, g0[i], d);
                    result = 15;
                }
            }
        }
        if (imprecise && printLevel >= 6)
            KX_printf(" ..Precision problems detected with Energy %4s(%c) [%d]\n",
                      atomLabelOf(pars, atomOfVariable(pars, i), b1, static_cast<int>(sizeof b1)), axis, doublings);
        const int ai = atomOfVariable(pars, i);
        for (int j = 0; j < ni3; ++j) {
            const double v = (gp[j] - gm[j]) / (2.0 * step);
            H[static_cast<size_t>(i) * n3 + j] = v;
            const bool same = atomOfVariable(pars, j) == ai;
            if (same) {
                diagMax = std::max(diagMax, v * v);
                diagSum += v * v;
            } else {
                offMax = std::max(offMax, v * v);
                offSum += v * v;
            }
            if (g0 != nullptr) {
                // Half the gap between the forward and the backward slope, (gp - 2 g0 + gm) / (2
                // step). It vanishes for a gradient linear in the step; without g0 the uncertainty
                // sums stay 0.
                const double unc = ((gp[j] - g0[j]) / step - (g0[j] - gm[j]) / step) / 2.0;
                uncMax = std::max(uncMax, unc * unc);
                uncSum += unc * unc;
            }
        }
        if (!HD.empty()) {
            // The product of the Hessian with a unit vector is one Hessian column, kept as row i
            // of HD. It has to be taken after x[i] went back to x0[i], or the product would belong
            // to a displaced point.
            std::fill(unit.begin(), unit.end(), 0.0);
            unit[i] = 1.0;
            PcgWork* w = pcgWorkOf(pars);
            std::vector<double> scratch(12 * static_cast<size_t>(std::max(n, 1)));
            if (w != nullptr) calcHD(&ni3, unit.data(), HD.data() + static_cast<size_t>(i) * n3, x.data(), scratch.data(), pars);
        }
    }
    listing.flush();
    if (checkLevel >= 1 && g0 != nullptr)
        KX_printf(" Error in Analytical Gradient: worst = %10s, average = %10s\n", dble2eng(2, gradWorst),
                  dble2eng(2, std::sqrt(gradSum / ni3)));
    // Symmetrise (over the variables, which are the square part of H).
    for (int i = 0; i < ni3; ++i)
        for (int j = 0; j < i; ++j) {
            // Both triangles get the mean of the two independent estimates, and means smaller than
            // 1e-6 in size become exactly 0.
            double m = 0.5 * (H[static_cast<size_t>(i) * n3 + j] + H[static_cast<size_t>(j) * n3 + i]);
            if (m * m < 1e-12) m = 0.0;
            H[static_cast<size_t>(i) * n3 + j] = H[static_cast<size_t>(j) * n3 + i] = m;
        }
    // Scatter into the Cartesian Hessian.
    std::fill(hessian, hessian + static_cast<size_t>(n3) * n3, 0.0);
    // Atoms that have no variables of their own keep the zero rows and columns from the fill
    // above.
    for (int i = 0; i < ni3; ++i) {
        const int a = atomOfVariable(pars, i);
        for (int j = 0; j < ni3; ++j) {
            const int b = atomOfVariable(pars, j);
            hessian[static_cast<size_t>(3 * a + i % 3) * n3 + 3 * b + j % 3] = H[static_cast<size_t>(i) * n3 + j];
        }
    }
    // The comma expression first rebuilds refCart from x0, undoing what dipoleAt left there, and
    // then yields it for the distances in the warnings.
    const double* xyz = pars->ni3 > 0 ? (intcrd2catm(x0.data(), pars), pars->refCart) : x0.data();
    if (checkLevel >= 2 && pars->hessBlocks != nullptr) {
        double worst = 0.0, sum = 0.0;
        int blocks = 0;
        auto numBlock = [&](int a, int b, double* blk) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) blk[3 * r + c] = hessian[static_cast<size_t>(3 * a + r) * n3 + 3 * b + c];
        };
        for (int i = 0; i < n; ++i) {
            double nb[9], ab[9], err = 0.0;
            numBlock(i, i, nb);
            analyticBlock(pars, i, i, ab);
            compareHessBlock(pars, xyz, 0, i, i, nb, ab, 1, &err);
            worst = std::max(worst, err);
            sum += err * err;
            ++blocks;
            // The sparse map lists a pair under one of its atoms, so this walk meets stored pairs
            // once. Slot 0 of a run is skipped, the diagonal block having been handled above.
            for (int m = 1; m <= pars->w[i]; ++m) {
                const int k = pars->ja[pars->ia[i] + m];
                numBlock(i, k, nb);
                analyticBlock(pars, i, k, ab);
                compareHessBlock(pars, xyz, pars->pairClass[pars->ia[i] + m], i, k, nb, ab, 1, &err);
                worst = std::max(worst, err);
                sum += err * err;
                ++blocks;
            }
            if (printLevel >= 8) {
                for (int k = i + 1; k < n; ++k) {
                    // Pairs outside the map have an all-zero analytic block, so these warnings
                    // show numerical couplings the map leaves out. They do not enter the worst
                    // value or the average.
                    if (analyticBlock(pars, i, k, ab)) continue;
                    numBlock(i, k, nb);
                    compareHessBlock(pars, xyz, 9, i, k, nb, ab, 1, &err);
                }
            }
        }
        char w1[40], w2[40];
        KX_printf(" Error in Analytical Hessian : worst = %10s, average = %10s (%d blocks)\n", dble2eng_t(w1, 2, worst),
                  dble2eng_t(w2, 7, std::sqrt(2.0 * sum / (static_cast<double>(n3) * (n3 + 1)))), blocks);
        if (!HD.empty()) {
            double hdWorst = 0.0, hdSum = 0.0, igWorst = 0.0, igSum = 0.0;
            int hdBlocks = 0, ignored = 0;
            for (int i = 0; i < ni3 / 3; ++i)
                for (int k = i; k < ni3 / 3; ++k) {
                    const int a = atomOfVariable(pars, 3 * i), b = atomOfVariable(pars, 3 * k);
                    double nb[9], hb[9], err = 0.0;
                    bool zero = true;
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) {
                            // Row 3k + c of HD is column 3k + c of the Hessian, so its entry 3i +
                            // r is element (3i + r, 3k + c), in the order compareHessBlock
                            // expects.
                            hb[3 * r + c] = HD[static_cast<size_t>(3 * k + c) * n3 + 3 * i + r];
                            zero = zero && hb[3 * r + c] == 0.0;
                        }
                    numBlock(a, b, nb);
                    // A block of exact zeros is one the product did not compute. It is counted
                    // apart, so that such omissions do not spoil the error figures of the computed
                    // blocks.
                    if (zero) {
                        compareHessBlock(pars, xyz, 9, a, b, nb, hb, printLevel >= 6, &err);
                        igWorst = std::max(igWorst, err);
                        igSum += err * err;
                        ++ignored;
                    } else {
                        compareHessBlock(pars, xyz, 8, a, b, nb, hb, 1, &err);
                        hdWorst = std::max(hdWorst, err);
                        hdSum += err * err;
                        ++hdBlocks;
                    }
                }
            KX_printf(" Error in Analytical HD-calc : worst = %10s, average = %10s (%d blocks)\n",
                      dble2eng_t(w1, 2, hdWorst), dble2eng_t(w2, 2, std::sqrt(2.0 * hdSum / std::max(hdBlocks, 1))),
                      hdBlocks);
            if (ignored == 0)
                KX_printf(" No ignored blocks in Analytical HD-calc.\n");
            else
                KX_printf(" Error in ignored Hess blocks: worst = %10s, average = %10s (%d blocks)\n",
                          dble2eng_t(w1, 2, igWorst), dble2eng_t(w2, 2, std::sqrt(2.0 * igSum / ignored)), ignored);
        }
        // The 1e-7 under the root makes a vanishing sum print as about 3.2e-4 instead of 0.
        KX_printf(" Block Diagonal Hessian      : Max   = %10s, average = %10s\n", dble2eng_t(w1, 2, std::sqrt(diagMax + 1e-7)),
                  dble2eng_t(w2, 2, std::sqrt((diagSum + 1e-7) / (9.0 * n))));
        KX_printf(" Off Diagonal Hessian        : Max   = %10s, average = %10s\n", dble2eng_t(w1, 2, std::sqrt(offMax + 1e-7)),
                  dble2eng_t(w2, 2, std::sqrt((offSum + 1e-7) / std::max(9.0 * (static_cast<double>(n) * n - n), 1.0))));
        KX_printf(" Unc. in Numerical Hessian   : Max   = %10s, average = %10s\n", dble2eng_t(w1, 2, std::sqrt(uncMax + 1e-7)),
                  dble2eng_t(w2, 2, std::sqrt((uncSum + 1e-7) / (9.0 * n * n))));
        KX_printf("\n");
    }
    // At this level no step was doubled, so step still equals h.
    if (checkLevel >= 3) calcNumThirdDerivs(mol, pars, hessian, step);
    // The nested calls of the third-derivative pass reach this point too, at displaced
    // coordinates. Coming after them makes the undisplaced derivatives the last ones written.
    if (mol != nullptr && (mol->runFlags & kRunPropArchive) && pars->charges != nullptr && mol->propDict != nullptr) {
        // Rows beyond the variables (atoms without coordinates of their own) stay 0.
        std::vector<double> rows(3 * static_cast<size_t>(n3), 0.0);
        for (int i = 0; i < ni3; ++i) {
            const int row = 3 * atomOfVariable(pars, i) + i % 3;
            for (int c = 0; c < 3; ++c) rows[3 * row + c] = dipDeriv[3 * i + c] * kAngstromPerBohr;
        }
        add2propCg(mol->propDict, "DIPDERIV", n3, 3, 4, rows.data(), nullptr);
    }
    if (mol != nullptr) mol->options.forceField = savedFF;
    return result;
}

void calcNumThirdDerivs(MmMolecule* mol, MerckPars* pars, const double* hessian, double step) {
    const int n = pars->nAtoms, n3 = 3 * n;
    KX_printf(" Calculating Numerical 3rd Derivatives\n");
    const int ni3 = pars->ni3 > 0 ? pars->ni3 : n3;
    // The loop below moves Cartesian coordinates one by one and needs each of them to be a
    // variable; with fewer variables the work is refused.
    if (ni3 != n3) {
        KX_printf("Warning! nd3!=nat3, symmetry must be in place.\n");
        KX_printf("Unable to calculatate 3rd derivatives\n");
        return;
    }
    // A Hessian that is itself a difference needs a far larger displacement: a step of 5e-5 gives
    // a delta of 0.25.
    const double delta = 5000.0 * step;
    KX_printf(" New delta = %g\n", delta);
    std::vector<double> Hp, Hm, saved;
    try {
        Hp.assign(static_cast<size_t>(n3) * n3, 0.0);
        Hm.assign(static_cast<size_t>(n3) * n3, 0.0);
    } catch (...) {
        KX_printf("Ran out of memory while calculating numerical 3rd derivatives\n");
        return;
    }
    double* coords = mol != nullptr && mol->coords != nullptr ? mol->coords : pars->refCart;
    const double savedStep = mol != nullptr ? mol->options.numGradStep : 0.0;
    double bMax = 0, bSum = 0, aMax = 0, aSum = 0, cMax = 0, cSum = 0;
    int dots = 0;
    for (int k = 0; k < n3; ++k) {
        const int atom = pars->ni3 > 0 ? pars->crdMap[3 * (k / 3) + 1] : k / 3;
        double& coordinate = coords[3 * atom + k % 3];
        const double x0 = coordinate;
        coordinate = x0 + delta;
        // Each of the n3 coordinates costs two full Hessians of 2 * n3 gradients, so 10 atoms (n3
        // = 30) take 60 * 60 = 3600 gradient evaluations.
        calcNumHessian(mol, pars, 0, 0, 0, nullptr, Hp.data());
        coordinate = x0 - delta;
        calcNumHessian(mol, pars, 0, 0, 0, nullptr, Hm.data());
        coordinate = x0;
        if (pars->printLevel >= 1) {
            KX_printf(".");
            if (++dots % 75 == 0) KX_printf(" (%d/%d)\n", k + 1, n3);
        }
        for (size_t q = 0; q < Hp.size(); ++q) {
            // w and v are the forward and backward slopes, B their mean and A half their gap. For
            // H = 100, Hp = 103, Hm = 98 and delta = 0.25: w = 12, v = 8, B = 10, A = 2 and C = 8.
            const double w = (Hp[q] - hessian[q]) / delta, v = (hessian[q] - Hm[q]) / delta;
            double A = (w - v) / 2.0, B = (w + v) / 2.0;
            // A gap more than ten times the mean is treated as noise and dropped. C is formed only
            // where B is at least about 0.07 in size.
            if (A * A > 100.0 * B * B) A = B = 0.0;
            const double C = B * B >= 0.005 ? A / delta : 0.0;
            bMax = std::max(bMax, B * B);
            bSum += B * B;
            aMax = std::max(aMax, A * A);
            aSum += A * A;
            cMax = std::max(cMax, C * C);
            cSum += C * C;
        }
    }
    if (pars->printLevel >= 1) KX_printf(" (%d/%d)\n", n3, n3);
    if (mol != nullptr) mol->options.numGradStep = savedStep;
    const double cube = static_cast<double>(n3) * n3 * n3;
    KX_printf(" Numerical 3rd Derivatives :   Max   = %15.7g, average = %15.7g\n", std::sqrt(bMax + 1e-7),
              std::sqrt((bSum + 1e-7) / cube));
    KX_printf(" Uncertainty in 3rd Derivs :   Max   = %15.7g, average = %15.7g\n", std::sqrt(aMax + 1e-7),
              std::sqrt((aSum + 1e-7) / cube));
    KX_printf(" Numerical 4th Derivatives :   Max   = %15.7g, average = %15.7g\n", std::sqrt(cMax + 1e-7),
              std::sqrt((cSum + 1e-7) / cube));
}
