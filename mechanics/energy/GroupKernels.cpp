/*
 * Sums non-bonded energies, gradients and second derivatives over pairs of atom groups. Each
 * public kernel picks a Form and a source of group pairs: a walk over grid cells, cell chains, a
 * stored list or a key list. The source hands each pair to PairEval::run, which does the physics
 * for every form and adds to the sums the kernel returns. Gradient, shares and Hessian blocks are
 * added to the caller's arrays, which are not cleared here. The group view must match the
 * coordinates in use, and the sorting walk must fill a GridPairStore before the stored-list
 * kernels read it.
 */
#include "mechanics/energy/GroupKernels.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kCoulomb = 332.0716;

// Only Switched looks at the group distance. Shifted and Plain pairs are evaluated however far
// apart they are, and differ only in the constant sigma.
enum class Elec { Switched, Shifted, Plain };
enum class Vdw { LJ, SwitchedLJ, TwelveOnly, None };

// The kernels fill this by position, so the field order matters: {Switched, SwitchedLJ, false,
// true, false, true} asks for shares and Hessian. A new field belongs at the end, with a default.
struct Form {
    Elec elec;
    Vdw vdw;
    bool skipUncharged;
    bool shares;
    bool ownSide = false;  // half energies, gradient on the atoms of I only
    bool hessian = false;  // a Hessian kernel
};

// One evaluator serves one kernel call. It keeps references to the GroupCall and its GroupView, so
// both must outlive it, and it reads the ranges and flags of pars once, so later changes to them
// go unnoticed.
class PairEval {
public:
    PairEval(const GroupCall& call, Form form) : c_(call), g_(*call.groups), form_(form) {
        const MerckPars* pars = call.pars;
        periodic_ = pars->mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
        frozen_ = (pars->runFlags & kRunPartial) && pars->freeFlags != nullptr;
        on_ = pars->nbRanges[6];
        off_ = pars->nbRanges[7];
        vdwOn_ = pars->nbRanges[4];
        vdwOff_ = pars->nbRanges[5];
        n_ = pars->nAtoms;
        // Second derivatives need the gradient request as well, and a one-sided form never has
        // them, since the Hessian blocks are written for both atoms of a pair.
        hess_ = form.hessian && !form.ownSide && call.wantHessian && call.wantGradient;
    }

    // The skips of the walk and the cell pairs.
    bool excluded(int I, int J) const {
        if (g_.elsewhere != nullptr && I != J && isPair(g_.elsewhere, I, J)) return true;
        const bool sameFragment = g_.fragment == nullptr ? I == J : g_.fragment[I] == g_.fragment[J];
        return sameFragment && (I == J || (g_.exclusions != nullptr && isPair(g_.exclusions, I, J)));
    }

    // One group pair; returns whether any atom pair has r < closeFactor R*.
    bool run(int I, int J, double closeFactor = 0.0) {
        // The first atom stands for its whole group, so a group must be frozen or free as a unit.
        // A pair skipped here does not enter the atom pair count.
        if (frozen_ && c_.pars->freeFlags[g_.first[I]] == 0 && c_.pars->freeFlags[g_.first[J]] == 0) return false;
        const double* x = c_.x;
        double D[3], shift[3];
        // The shift found for the centres is applied to every atom of I, so a group is never split
        // between images. With a box of 30 and centres at 1 and 29, raw is -28, D is 2 and the
        // shift is 30.
        for (int m = 0; m < 3; ++m) {
            const double raw = g_.centres[3 * I + m] - g_.centres[3 * J + m];
            D[m] = raw;
            if (periodic_) D[m] = minimumImage612(D[m], c_.pars->mol->box[m]);
            shift[m] = D[m] - raw;
        }
        const double R = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        double S = 1.0, dS = 0.0, d2S = 0.0;
        if (form_.elec == Elec::Switched) {
            // This leaves before the atom loop, so van der Waals terms and the pair count are
            // dropped as well. At R equal to the cut-off the pair is still visited, with S = 0.
            if (R > off_) return false;
            groupSwitch(R, on_, off_, &S, &dS, &d2S);
        }
        // In the switching region the whole group pair couples through R:
        // its second derivatives are gathered in a local matrix first.
        const bool local = hess_ && dS != 0.0 && c_.switchHessian && I != J;
        // With a flat switch each atom pair depends on its own distance only, and its blocks can
        // go straight to the Hessian. When the switch has a slope and the local matrix is not in
        // use, neither branch runs and the group pair leaves the Hessian untouched.
        const bool radialOnly = hess_ && dS == 0.0;
        const int nI = g_.last[I] - g_.first[I] + 1, nAll = nI + g_.last[J] - g_.first[J] + 1;
        if (local) {
            // Every atom of both groups couples with every other: groups of 3 and 4 atoms give 7
            // local atoms and a 21 x 21 matrix of 441 doubles. assign also clears what the
            // previous group pair left.
            localH_.assign(9 * static_cast<size_t>(nAll) * nAll, 0.0);
            localG_.assign(3 * static_cast<size_t>(nAll), 0.0);
        }
        // The group constant is spread evenly over the atom pairs. With charges 0.5 and -0.5, a
        // cut-off of 12 and 2 x 3 atoms, sigma is 332.0716 * -0.25 / 12 / 6, about -1.153. The
        // plain form uses no cut-off and does not divide by it.
        const double sigma = form_.elec == Elec::Plain
                                 ? 0.0
                                 : kCoulomb * g_.charge[I] * g_.charge[J] * g_.invCount[I] * g_.invCount[J] / off_;
        const int nTypes = c_.pars->nVdwTypes;
        double uSum = 0.0;
        bool close = false;
        // Atom a's position, charge and gradient stay in locals over its
        // partners: the compiler cannot prove that the gradient array does
        // not alias the coordinates and charges it reads.
        const double weight = form_.ownSide ? 0.5 : 1.0;
        double eCoulomb = 0.0, eVdw = 0.0;
        const int nJ = g_.last[J] - g_.first[J] + 1;
        for (int a = g_.first[I]; a <= g_.last[I]; ++a) {
            // Counted before the charge test, so partners of a skipped uncharged atom are
            // included.
            sums.atomPairs += nJ;
            const double qa = kCoulomb * c_.charges[a];
            if (form_.skipUncharged && qa == 0.0) continue;
            const double xa[3] = {x[3 * a] + shift[0], x[3 * a + 1] + shift[1], x[3 * a + 2] + shift[2]};
            double ga[3] = {0.0, 0.0, 0.0};
            for (int b = g_.first[J]; b <= g_.last[J]; ++b) {
                double d[3];
                for (int m = 0; m < 3; ++m) d[m] = xa[m] - x[3 * b + m];
                // The tiny addend keeps 1/r finite when two atoms coincide, and is negligible at
                // ordinary distances.
                const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-16, u = 1.0 / r;
                const double qq = qa * c_.charges[b];
                // U stays without S because the slope of the switch multiplies the plain sum of U
                // over the group pair. Only the energy takes the factor S.
                const double U = qq * u - sigma;
                const double eq = S * U;
                double v[2] = {0.0, 0.0}, vd2 = 0.0;
                if (form_.vdw != Vdw::None) {
                    const int ta = c_.vdwTypes[a], tb = c_.vdwTypes[b];
                    // The smaller type picks the row, so only the upper triangle of a full nTypes
                    // x nTypes table is read. With 5 types, types 3 and 1 give entry 1 * 5 + 3 =
                    // 8, in either order.
                    const int tp = ta < tb ? ta * nTypes + tb : tb * nTypes + ta;
                    const double Rs = c_.r0Table[tp], eps = c_.epsTable[tp];
                    if (closeFactor > 0.0 && r < closeFactor * Rs) close = true;
                    if (form_.vdw == Vdw::LJ) {
                        lennardJones612(eps, Rs, r, v, &vd2);
                    } else if (form_.vdw == Vdw::SwitchedLJ) {
                        // Most pairs of distant cells lie past the switch: no call for them.
                        if (r < vdwOff_)
                            switchedLennardJones612(eps, Rs, r, c_.switchCoefs + 3 * tp, vdwOn_, vdwOff_, v, &vd2);
                    } else {
                        const double ratio = Rs * u, r2 = ratio * ratio, xs = r2 * r2 * r2;
                        v[0] = eps * (xs * xs + xs * xs * xs / 30.0);
                        v[1] = -(12.0 * eps * xs * xs + 0.6 * eps * xs * xs * xs) * u;
                        vd2 = (156.0 * eps * xs * xs + 11.4 * eps * xs * xs * xs) * u * u;
                    }
                }
                eCoulomb += eq;
                eVdw += v[0];
                uSum += U;
                if (form_.shares && c_.atomEnergies != nullptr) {
                    // Shares take S but not the one-sided weight, so over all atoms they add up to
                    // the same energies as the sums of a two-sided form.
                    c_.atomEnergies[a] += 0.5 * eq;
                    c_.atomEnergies[b] += 0.5 * eq;
                    c_.atomEnergies[n_ + a] += 0.5 * v[0];
                    c_.atomEnergies[n_ + b] += 0.5 * v[0];
                }
                // Derivatives at fixed S: sigma is constant and drops out, and the van der Waals
                // part carries no S. The change of S itself is added after the atom loops.
                const double de = -S * qq * u * u + v[1], d2e = 2.0 * S * qq * u * u * u + vd2;
                if (radialOnly) {
                    hessAddRadialPair(c_.pars, c_.hessian, c_.diagBlocks, c_.packed, a, b, d, u, de, d2e);
                    if (!c_.packed && (c_.groupBlocks != nullptr || c_.crossBlocks != nullptr)) {
                        double B[9];
                        radialPairBlock(d, u, de, d2e, B);
                        // The energy depends on x_a - x_b alone, so the coupling block is the
                        // negative of the block on the diagonal.
                        for (double& v : B) v = -v;
                        addCoupling(I, a, J, b, B);
                    }
                } else if (local) {
                    const int ka = a - g_.first[I], kb = nI + b - g_.first[J];
                    addLocalRadial(ka, kb, nAll, d, u, de, d2e);
                    for (int m = 0; m < 3; ++m) {
                        // Gradient of the unswitched sum U, without S and without van der Waals,
                        // as the product rule in addSwitchTerms needs it.
                        localG_[3 * ka + m] -= qq * u * u * u * d[m];
                        localG_[3 * kb + m] += qq * u * u * u * d[m];
                    }
                }
                if (!c_.wantGradient) continue;
                const double f = de * u;
                for (int m = 0; m < 3; ++m) {
                    ga[m] += f * d[m];
                    if (!form_.ownSide) c_.grad[3 * b + m] -= f * d[m];
                }
            }
            if (c_.wantGradient)
                for (int m = 0; m < 3; ++m) c_.grad[3 * a + m] += ga[m];
        }
        sums.eCoulomb += weight * eCoulomb;
        sums.eVdw += weight * eVdw;
        // The switch moves with the group centres, the mean of their atoms.
        if (c_.wantGradient && dS != 0.0 && R > 0.0) {
            // Chain rule through R: each atom moves its centre by 1/n of its own step, so the
            // atoms of a group share this force equally, whatever their charges. It needs the
            // complete uSum and so cannot be moved into the atom loop.
            const double T = dS * uSum / R;
            for (int a = g_.first[I]; a <= g_.last[I]; ++a)
                for (int m = 0; m < 3; ++m) c_.grad[3 * a + m] += T * g_.invCount[I] * D[m];
            if (!form_.ownSide)
                for (int b = g_.first[J]; b <= g_.last[J]; ++b)
                    for (int m = 0; m < 3; ++m) c_.grad[3 * b + m] -= T * g_.invCount[J] * D[m];
        }
        // Must follow the atom loops, because it uses the finished uSum, localG_ and radial
        // blocks.
        if (local) addSwitchTerms(I, J, nAll, D, R, uSum, dS, d2S);
        return close;
    }

    // Grows over all calls of run; the kernels read it once their walk is done.
    GroupSums sums;

private:
    // The radial block of one atom pair at local atoms ka, kb.
    void addLocalRadial(int ka, int kb, int nAll, const double d[3], double u, double de, double d2e) {
        const double f = de * u, radial = (d2e - f) * u * u;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const double B = radial * d[r] * d[c] + (r == c ? f : 0.0);
                at(ka, ka, r, c, nAll) += B;
                at(kb, kb, r, c, nAll) += B;
                at(ka, kb, r, c, nAll) -= B;
                at(kb, ka, r, c, nAll) -= B;
            }
    }

    // Row-major place of component r of atom k against component c of atom l. With 7 atoms, k = 1,
    // r = 2, l = 3 and c = 0 give 5 * 21 + 9 = 114. nAll must be the size run allocated for.
    double& at(int k, int l, int r, int c, int nAll) {
        return localH_[(static_cast<size_t>(3 * k + r) * 3 * nAll) + 3 * l + c];
    }

    // The terms of S(R) times the sum U of the group pair's shifted
    // electrostatics, with R = |c_I - c_J| and each centre the mean of its
    // atoms: S' (G r^T + r G^T) + U S'' r r^T + U S' dr/dx; then the blocks
    // leave for the Hessian.
    void addSwitchTerms(int I, int J, int nAll, const double D[3], double R, double U, double dS, double d2S) {
        const int nI = g_.last[I] - g_.first[I] + 1;
        double Dh[3];
        for (int m = 0; m < 3; ++m) Dh[m] = D[m] / R;
        auto side = [&](int k) { return k < nI ? g_.invCount[I] : -g_.invCount[J]; };
        // Runs over pairs inside one group too, since two atoms of the same group both move its
        // centre and so couple through S.
        for (int k = 0; k < nAll; ++k)
            for (int l = 0; l < nAll; ++l) {
                const double sk = side(k), sl = side(l);
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) {
                        at(k, l, r, c, nAll) += dS * (localG_[3 * k + r] * sl * Dh[c] + sk * Dh[r] * localG_[3 * l + c]) +
                                                U * d2S * sk * sl * Dh[r] * Dh[c] +
                                                U * dS * sk * sl * ((r == c ? 1.0 : 0.0) - Dh[r] * Dh[c]) / R;
                    }
            }
        auto atom = [&](int k) { return k < nI ? g_.first[I] + k : g_.first[J] + k - nI; };
        // The local matrix is symmetric, so the diagonal blocks and those with l > k carry all of
        // it.
        for (int k = 0; k < nAll; ++k) {
            double B[9];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) B[3 * r + c] = at(k, k, r, c, nAll);
            if (c_.packed) {
                hessAddDiagonal(c_.pars, c_.hessian, atom(k), B);
                for (int l = k + 1; l < nAll; ++l) {
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) B[3 * r + c] = at(k, l, r, c, nAll);
                    hessAddCoupling(c_.pars, c_.hessian, atom(k), atom(l), B, 1.0);
                }
            } else {
                // Entries 0, 1, 2, 4, 5 and 8 of the row-major block are xx, xy, xz, yy, yz and
                // zz; the other three repeat them by symmetry.
                const double six[6] = {B[0], B[1], B[2], B[4], B[5], B[8]};
                for (int m = 0; m < 6; ++m) c_.diagBlocks[6 * atom(k) + m] += six[m];
                if (c_.groupBlocks == nullptr && c_.crossBlocks == nullptr) continue;
                for (int l = k + 1; l < nAll; ++l) {
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) B[3 * r + c] = at(k, l, r, c, nAll);
                    addCoupling(k < nI ? I : J, atom(k), l < nI ? I : J, atom(l), B);
                }
            }
        }
    }

    // The block d2E / dx_a dx_b of atom a of group G and atom b of group H
    // into the group block store or the cross-group list.
    void addCoupling(int G, int a, int H, int b, const double B[9]) {
        // Blocks are stored for the lower atom first. Swapping the atoms transposes the block: for
        // a = 12 and b = 5, B[1] (x of 12, y of 5) lands in dst[3] (y of 5, x of 12).
        const bool swap = a > b;
        double* dst = nullptr;
        if (G == H) {
            // A negative start marks a group without block storage, whose inner couplings are left
            // out.
            if (c_.groupBlocks == nullptr || c_.groupBlockStart == nullptr || c_.groupBlockStart[G] < 0) return;
            dst = c_.groupBlocks + 9 * groupBlockIndex(c_.groupBlockStart[G], g_.first[G], g_.last[G],
                                                       std::min(a, b), std::max(a, b));
        } else {
            if (c_.crossBlocks == nullptr) return;
            CrossBlocks& x = *c_.crossBlocks;
            // Entries are appended and never merged, so an atom pair met twice has two entries
            // that a reader must add.
            x.a.push_back(std::min(a, b));
            x.b.push_back(std::max(a, b));
            x.blocks.resize(x.blocks.size() + 9, 0.0);
            // Taken after the resize, which may move the storage.
            dst = x.blocks.data() + x.blocks.size() - 9;
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) dst[3 * r + c] += swap ? B[3 * c + r] : B[3 * r + c];
    }


    const GroupCall& c_;
    const GroupView& g_;
    Form form_;
    bool periodic_, frozen_, hess_;
    // Kept between calls of run so that their memory is reused.
    std::vector<double> localH_, localG_;  // the switched group pair's Hessian and dU/dx
    double on_, off_, vdwOn_, vdwOff_;
    int n_;
};

// Calls visit(I, J) for every pair of neighbouring cells once (wrapped in a
// periodic box, each distinct cell once however small the grid) and for
// the groups of each cell among themselves (J >= I).
template <typename F>
void walkGrid(const SortGrid* grid, bool periodic, F&& visit) {
    const int nx = grid->nx, ny = grid->ny, nz = grid->nz;
    for (int c = 0; c < grid->cellCount; ++c) {
        // A negative head is an empty cell, and a negative next index ends a chain.
        if (grid->cellHead[c] < 0) continue;
        // Undoes cell = ix + nx * (iy + ny * iz). With nx = 4 and ny = 3, cell 17 is (1, 1, 1).
        const int ix = c % nx, iy = (c / nx) % ny, iz = c / (nx * ny);
        int partners[27], count = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int p[3] = {ix + dx, iy + dy, iz + dz};
                    const int dims[3] = {nx, ny, nz};
                    bool inside = true;
                    for (int m = 0; m < 3; ++m) {
                        if (p[m] < 0 || p[m] >= dims[m]) {
                            if (!periodic) inside = false;
                            // Wraps one step past either edge: with 5 cells, -1 becomes 4 and 5
                            // becomes 0.
                            p[m] = (p[m] + dims[m]) % dims[m];
                        }
                    }
                    if (!inside) continue;
                    const int cell = p[0] + nx * (p[1] + ny * p[2]);
                    // Taking only higher-numbered cells meets each pair of cells once. The search
                    // drops repeats from wrapping: with two cells along an axis, steps -1 and +1
                    // reach the same neighbour. With one cell both lead back to c, which the first
                    // test drops.
                    if (cell <= c || std::find(partners, partners + count, cell) != partners + count) continue;
                    partners[count++] = cell;
                }
        for (int I = grid->cellHead[c]; I >= 0; I = grid->nextInCell[I]) {
            for (int J = grid->cellHead[c]; J >= 0; J = grid->nextInCell[J])
                if (J >= I) visit(std::min(I, J), std::max(I, J));
            for (int k = 0; k < count; ++k)
                for (int J = grid->cellHead[partners[k]]; J >= 0; J = grid->nextInCell[J]) visit(I, J);
        }
    }
}

// Same test as in the PairEval constructor. The two must agree, or the walk would wrap cells while
// distances are not folded, or the reverse.
bool periodicOf(const GroupCall& call) {
    return call.pars->mol != nullptr && (call.pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
}

// Every chain in cellHeads is met in full, so a chain that is also the one from head gives each of
// its pairs in both orders. Only the one-sided form, with its half energies, counts such pairs
// once.
GroupSums cellPairs(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells, const GroupCall& call,
                    Form form) {
    PairEval eval(call, form);
    for (int I = head; I >= 0; I = grid->nextInCell[I])
        for (int k = 0; k < nCells; ++k)
            for (int J = cellHeads[k]; J >= 0; J = grid->nextInCell[J])
                if (!eval.excluded(I, J)) eval.run(I, J);
    return eval.sums;
}

// The list fixes only which groups meet. Distances, images, the switch and the frozen test come
// from the present call, so a list can serve moved atoms as long as its pairs still suffice.
// Exclusions were applied when it was made and are not tested again.
GroupSums storedList(int selection, const GridPairStore& store, const GroupCall& call, Form form) {
    PairEval eval(call, form);
    const int entries = static_cast<int>(store.entryGroup.size());
    for (int e = 0; e < entries; ++e)
        for (int p = store.entryStart[e]; p < store.entryStart[e + 1]; ++p) {
            if ((selection == 1 && store.close[p]) || (selection == 2 && !store.close[p])) continue;
            eval.run(store.entryGroup[e], store.partner[p]);
        }
    return eval.sums;
}

GroupSums groupList(const PairList* pairs, const GroupCall& call, Form form) {
    PairEval eval(call, form);
    for (int k = 0; k < pairs->count; ++k) {
        // A key is I * stride + J: with stride 100, key 304 is the pair (3, 4). Listed pairs are
        // evaluated without the excluded test.
        const int I = pairs->keys[k] / pairs->stride, J = pairs->keys[k] - I * pairs->stride;
        eval.run(I, J);
    }
    return eval.sums;
}

}  // namespace

// x runs from -1 at on to 1 at off, where S reaches 1 and 0 with zero first and second
// derivatives, so energy and forces join smoothly. For on = 8, off = 12 and R = 10, x is 0, S is
// 0.5 and dS is -15 / 32 = -0.46875. Equal on and off give a plain step, and the division by w is
// never reached.
void groupSwitch(double R, double on, double off, double* S, double* dS, double* d2S) {
    double second = 0.0;
    if (R <= on) {
        *S = 1.0;
        *dS = 0.0;
    } else if (R > off) {
        *S = *dS = 0.0;
    } else {
        const double w = off - on, x = 2.0 * (R - 0.5 * (on + off)) / w, x2 = x * x;
        *S = 0.5 - (3.0 * x2 * x2 * x - 10.0 * x2 * x + 15.0 * x) / 16.0;
        *dS = -15.0 * (x2 - 1.0) * (x2 - 1.0) / (8.0 * w);
        second = 15.0 * (x - x2 * x) / (w * w);
    }
    if (d2S != nullptr) *d2S = second;
}

// The view points into store and into the arrays of groups, so both must stay alive and unchanged
// while it is used. Call it again after atoms move, since run takes the centres from here and not
// from x. The elsewhere list stays null for the caller to set.
GroupView makeGroupView(const MmChargeGroups& groups, const double* x, const double* charges,
                        const PairList* exclusions, GroupTables* store) {
    const int n = groups.count;
    store->centres.assign(3 * static_cast<size_t>(n), 0.0);
    store->charge.assign(n, 0.0);
    store->invCount.assign(n, 0.0);
    for (int g = 0; g < n; ++g) {
        const int count = groups.last[g] - groups.first[g] + 1;
        // An empty group keeps zero centre, charge and 1/n, which avoids a division by zero.
        if (count <= 0) continue;
        for (int a = groups.first[g]; a <= groups.last[g]; ++a) {
            store->charge[g] += charges[a];
            for (int m = 0; m < 3; ++m) store->centres[3 * g + m] += x[3 * a + m];
        }
        store->invCount[g] = 1.0 / count;
        for (int m = 0; m < 3; ++m) store->centres[3 * g + m] /= count;
    }
    GroupView view;
    view.count = n;
    view.first = groups.first;
    view.last = groups.last;
    view.fragment = groups.fragmentOfGroup;
    view.centres = store->centres.data();
    view.charge = store->charge.data();
    view.invCount = store->invCount.data();
    view.exclusions = exclusions;
    return view;
}

GroupSums EGnb6_12s_e_GridNear_noH(const SortGrid* grid, const GroupCall& call) {
    PairEval eval(call, {Elec::Switched, Vdw::SwitchedLJ, false, false});
    walkGrid(grid, periodicOf(call), [&](int I, int J) {
        if (!eval.excluded(I, J)) eval.run(I, J);
    });
    return eval.sums;
}

GroupSums EGnb6_12s_e_GridNear_sort(const SortGrid* grid, const GroupCall& call, int mark, double closeFactor,
                                    GridPairStore* store) {
    // Plain electrostatics has no distance test, so no pair is lost from the list for being far
    // away.
    PairEval eval(call, {Elec::Plain, Vdw::LJ, false, false});
    store->entryGroup.clear();
    store->entryStart.clear();
    store->partner.clear();
    store->blockStart.clear();
    store->close.clear();
    store->atomPairs = 0;
    const GroupView& g = *call.groups;
    try {
        int open = -1;  // group of the open entry
        walkGrid(grid, periodicOf(call), [&](int I, int J) {
            if (eval.excluded(I, J)) return;
            if (open != I) {
                // An entry that received no pairs is reused.
                if (!store->entryGroup.empty() &&
                    store->entryStart.back() == static_cast<int32_t>(store->partner.size())) {
                    store->entryGroup.back() = I;
                } else {
                    store->entryGroup.push_back(I);
                    store->entryStart.push_back(static_cast<int32_t>(store->partner.size()));
                }
                open = I;
            }
            // The pair is stored whatever run returns. A pair of frozen groups is kept as not
            // close and counts in store->atomPairs, though not in the returned count.
            const bool close = eval.run(I, J, mark ? closeFactor : 0.0);
            store->partner.push_back(J);
            // Index before this pair's atoms are added: if the first stored pair has 3 x 4 atoms,
            // it starts at 0 and the next at 12.
            store->blockStart.push_back(static_cast<int32_t>(store->atomPairs));
            store->close.push_back(mark && close ? 1 : 0);
            store->atomPairs += static_cast<int64_t>(g.last[I] - g.first[I] + 1) * (g.last[J] - g.first[J] + 1);
        });
        if (!store->entryGroup.empty() && store->entryStart.back() == static_cast<int32_t>(store->partner.size())) {
            store->entryGroup.pop_back();
            store->entryStart.pop_back();
        }
        // Closing bound, so that storedList can read entryStart[e + 1] for the last entry as well.
        store->entryStart.push_back(static_cast<int32_t>(store->partner.size()));
    } catch (const std::bad_alloc&) {
        KX_printf("No memory for the stored grid pair list\n");
        OV_GLB_EXIT(12);
    }
    return eval.sums;
}

GroupSums EGnb6_12s_e_GridPair_noH(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                   const GroupCall& call) {
    return cellPairs(grid, head, cellHeads, nCells, call, {Elec::Switched, Vdw::SwitchedLJ, false, false});
}

GroupSums EGnb6_12s_e_GridPair_own(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                   const GroupCall& call) {
    Form form{Elec::Switched, Vdw::SwitchedLJ, false, false};
    form.ownSide = true;
    return cellPairs(grid, head, cellHeads, nCells, call, form);
}

// Without van der Waals terms the atom types and the radius and well-depth tables are not read.
GroupSums EGnb_e_GridPair_noH(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                              const GroupCall& call) {
    return cellPairs(grid, head, cellHeads, nCells, call, {Elec::Switched, Vdw::None, true, false});
}

GroupSums EGnb_e_GridPair_noH_partE(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                                    const GroupCall& call) {
    return cellPairs(grid, head, cellHeads, nCells, call, {Elec::Switched, Vdw::None, true, true});
}

GroupSums EGnb6_12s_e_GridPairList_noH(int selection, const GridPairStore& store, const GroupCall& call) {
    return storedList(selection, store, call, {Elec::Switched, Vdw::SwitchedLJ, false, false});
}

// No switch acts here, so the selected pairs contribute at any group distance.
GroupSums EGnb12s_e_GridPairList_noH(int selection, const GridPairStore& store, const GroupCall& call) {
    return storedList(selection, store, call, {Elec::Shifted, Vdw::TwelveOnly, false, true});
}

GroupSums EGnb6_12_eg_GroupPairList_noH(const PairList* pairs, const GroupCall& call) {
    return groupList(pairs, call, {Elec::Shifted, Vdw::LJ, false, false});
}

// Uses the same Form as EGnb6_12_eg_GroupPairList, so both give the same results for the same
// call.
GroupSums EGnb6_12_eg_GroupPairList_save(const PairList* pairs, const GroupCall& call) {
    return groupList(pairs, call, {Elec::Shifted, Vdw::LJ, false, true, false, true});
}

GroupSums EGnb12_eg_GroupPairList_noH(const PairList* pairs, const GroupCall& call) {
    return groupList(pairs, call, {Elec::Shifted, Vdw::TwelveOnly, false, true});
}

GroupSums EGnb6_12_e_GridNear(const SortGrid* grid, const GroupCall& call) {
    PairEval eval(call, {Elec::Switched, Vdw::LJ, false, true, false, true});
    walkGrid(grid, periodicOf(call), [&](int I, int J) {
        if (!eval.excluded(I, J)) eval.run(I, J);
    });
    return eval.sums;
}

// With wantHessian or wantGradient unset this does the work of the _noH walk, plus shares when
// atomEnergies is set.
GroupSums EGnb6_12s_e_GridNear(const SortGrid* grid, const GroupCall& call) {
    PairEval eval(call, {Elec::Switched, Vdw::SwitchedLJ, false, true, false, true});
    walkGrid(grid, periodicOf(call), [&](int I, int J) {
        if (!eval.excluded(I, J)) eval.run(I, J);
    });
    return eval.sums;
}

GroupSums EGnb6_12s_e_GridPair(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                               const GroupCall& call) {
    return cellPairs(grid, head, cellHeads, nCells, call, {Elec::Switched, Vdw::SwitchedLJ, false, true, false, true});
}

GroupSums EGnb_e_GridPair(const SortGrid* grid, int head, const int32_t* cellHeads, int nCells,
                          const GroupCall& call) {
    return cellPairs(grid, head, cellHeads, nCells, call, {Elec::Switched, Vdw::None, true, true, false, true});
}

GroupSums EGnb6_12s_e_GridPairList(int selection, const GridPairStore& store, const GroupCall& call) {
    return storedList(selection, store, call, {Elec::Switched, Vdw::SwitchedLJ, false, true, false, true});
}

GroupSums EGnb6_12_eg_GroupPairList(const PairList* pairs, const GroupCall& call) {
    return groupList(pairs, call, {Elec::Shifted, Vdw::LJ, false, true, false, true});
}
