// EGnb1_4, EGnb3, EGnb4, EGnb4A and fswitching: the explicit-list route of
// the non-bonded terms.
#include "mechanics/energy/ExplicitList.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairRecords.h"
#include "mechanics/energy/VerletList.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sums van der Waals and Coulomb energies over listed pairs and adds their gradient to the
// caller's array. Two entry points run one shared pass over charge groups, which folds and
// switches by group centres and then loops over the atoms. The atom-list route repeats the steps
// per atom pair without a switch, and the 1-4 route has its own short loop. The list routes share
// the molecule's explicitNb state: they refill its contact and hydrogen bond lists, and those with
// a soft start clear its flag once the ramp is complete. The Verlet refresh test comes last, so a
// rebuild cannot affect the sums just made.
constexpr double kCoulomb = 332.0716;
constexpr double kElecBuffer = 0.05;
constexpr double kDefaultContact = 7.0;
constexpr double kDefaultSkin = 2.0;
constexpr int kHistogramBins = 200;
constexpr int kRampSteps = 1000;
constexpr double kHbondMin2 = 1.5;
constexpr double kHbondMax2 = 6.760000000000001;  // 2.6 Angstrom squared
// Both angle limits are in radians, since they are compared with acos: 0.523 is about 30 degrees
// and 1.5 about 86.
constexpr double kHbondAngle = 0.523;
constexpr double kHbondAngleWide = 1.5;
constexpr double kHbondWeightGap = 16.25;

// Selects the energy form and the side effects of a pass. Sybyl gives no Coulomb energy, soft
// start, histogram or hydrogen bonds; Groups has them all; Atoms uses a plain 6-12 form and its
// own list builder.
enum class Term { Sybyl, Groups, Atoms };

struct Context {
    MerckPars* pars;
    MmMolecule* mol;
    MmExplicitNb* st;
    const double* x;
    const double* box;  // null outside a periodic box
    // Squares of the switch-on and cut-off distances, so that squared separations can be compared
    // without a root.
    double ron2, rc2;
};

// Tolerates a null molecule, leaving mol, st and box null. Only EGnb1_4 can go on from there; the
// list routes dereference st at once.
Context contextOf(MerckPars* pars, const double* x) {
    Context c{pars, pars->mol, pars->mol != nullptr ? &pars->mol->explicitNb : nullptr, x, nullptr, 0.0, 0.0};
    if (c.mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox) c.box = c.mol->box;
    c.ron2 = pars->nbRanges[4] * pars->nbRanges[4];
    c.rc2 = pars->nbRanges[5] * pars->nbRanges[5];
    return c;
}

// The box test comes first and guards st: box is set only when there is a molecule. An axis of
// zero length or one marked open is not folded.
bool wraps(const Context& c, int m) { return c.box != nullptr && c.box[m] > 0.0 && !c.st->openAxes[m]; }

// Without a weight table each atom counts 1, so group centres become plain averages.
double weightOf(const Context& c, int a) { return c.st->atomWeight != nullptr ? c.st->atomWeight[a] : 1.0; }

// The tables are read only where the smaller type is the row, so the order of i and j does not
// matter. With 100 types, types 5 and 3 both ways give 3 * 100 + 5 = 305.
int typePair(const MerckPars* pars, const int32_t* types, int i, int j) {
    const int ti = types[i], tj = types[j];
    return ti < tj ? ti * pars->nVdwTypes + tj : tj * pars->nVdwTypes + ti;
}

// Group centres and the largest coordinate change since the reference.
double groupCentres(const Context& c, double* centres) {
    const MmChargeGroups& g = c.mol->groups;
    for (int k = 0; k < g.count; ++k) {
        double w = 0.0, s[3] = {0.0, 0.0, 0.0};
        for (int a = g.first[k]; a <= g.last[k]; ++a) {
            const double wa = weightOf(c, a);
            w += wa;
            for (int m = 0; m < 3; ++m) s[m] += wa * c.x[3 * a + m];
        }
        // A group without positive total weight gets its centre at the origin instead of a
        // division by zero.
        for (int m = 0; m < 3; ++m) centres[3 * k + m] = w > 0.0 ? s[m] / w : 0.0;
    }
    double largest = 0.0;
    if (c.st->refCoords != nullptr) {
        // This is the largest change of a single x, y or z, not of a distance; refreshTest allows
        // for that. Without reference coordinates it stays 0.
        for (int i = 0; i < 3 * c.pars->nAtoms; ++i) largest = std::max(largest, std::fabs(c.x[i] - c.st->refCoords[i]));
    }
    return largest;
}

// Adds the largest displacement of this evaluation and rebuilds the list
// when 12 times its square passes the square of the skin.
void refreshTest(const Context& c, double largest, double* displacement, Term term) {
    if (c.st->refCoords == nullptr || displacement == nullptr) return;
    const double skin = c.st->skin > 0.0 ? c.st->skin : kDefaultSkin;
    const double sum = *displacement + largest;
    // If no coordinate moved by more than sum, an atom moved at most sqrt(3) * sum and two atoms
    // approached by at most 2 * sqrt(3) * sum, whose square is 12 * sum * sum. With a skin of 2.0
    // the list is rebuilt once sum passes about 0.577.
    if (12.0 * sum * sum > skin * skin) {
        if (term == Term::Atoms) {
            verletlist1(c.mol, c.pars, c.x);
        } else {
            verletlist(c.mol, c.pars, c.x);
        }
        *displacement = 0.0;
    } else {
        *displacement = sum;
    }
}

// A hydrogen bond between an acceptor and a donor hydrogen whose heavy
// atom P sees both under a narrow angle.
void hydrogenBond(const Context& c, int k, int l, const double d[3], double r2, int g, int h, const int shift[3],
                  char acceptor, char donor) {
    const char* roles = c.mol->hbRoles;
    if (roles == nullptr || c.mol->hbParents == nullptr) return;
    int don = -1;
    // The role codes come from the caller because the two routes use different ones: 'A' and 'D'
    // in the group pass, 2 and 1 in EGnb4A.
    if (roles[k] == acceptor && roles[l] == donor) don = l;
    if (roles[k] == donor && roles[l] == acceptor) don = k;
    // The window is on the squared distance, so the hydrogen and acceptor must be about 1.22 to
    // 2.6 Angstrom apart.
    if (don < 0 || !(r2 > kHbondMin2 && r2 < kHbondMax2)) return;
    const int p = c.mol->hbParents[don];
    if (p < 0) return;
    // P->k and P->l through the donor: the pair separation d = x_k - x_l
    // already carries the image shift.
    const int other = don == k ? l : k;
    double a[3], b[3];
    for (int m = 0; m < 3; ++m) {
        a[m] = c.x[3 * don + m] - c.x[3 * p + m];
        // d points from l to k, so its sign is turned when the donor is k. Adding it to P->donor
        // gives P->acceptor in the same image as the pair.
        const double toOther = don == k ? -d[m] : d[m];
        b[m] = a[m] + toOther;
    }
    (void)other;
    const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    if (na == 0.0 || nb == 0.0) return;
    // Rounding can push the quotient slightly past 1 for a straight bond, where acos would return
    // NaN; the clamp prevents that.
    const double cosine = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb), -1.0, 1.0);
    // A large weight difference between the two atoms widens the limit: weights 1 and 32 differ by
    // 31 and take 1.5, while 1 and 16 differ by 15 and keep 0.523.
    const double limit = std::fabs(weightOf(c, k) - weightOf(c, l)) > kHbondWeightGap ? kHbondAngleWide : kHbondAngle;
    if (std::acos(cosine) < limit) Add_Array(&c.st->hbondList, g, h, k, l, shift[0], shift[1], shift[2], 0.0);
}

// Energy (electrostatic, vdW) and F = E'/r of one pair of EGnb4/EGnb4A.
struct PairE {
    // The gradient on atom k is f times the vector from l to k, and atom l gets the opposite. A
    // negative f means repulsion.
    double eq, ev, f;
};

// Gives the unswitched pair; the group pass applies its switch afterwards. The ramp multiplies
// energies and f alike, so they stay consistent during a soft start. r2 must not be zero, which
// the callers check.
PairE otherFieldPair(const Context& c, Term term, int k, int l, double r2, double scale, double ramp,
                     const double* charges, const int32_t* vdwTypes, const double* r0Table, const double* epsTable) {
    const double r = std::sqrt(r2);
    const double q = c.st->noElectrostatics ? 0.0 : scale * kCoulomb * ramp * charges[k] * charges[l];
    PairE out{0.0, 0.0, 0.0};
    // Per-atom parameters replace the type tables here: the mean of the two radii and the
    // geometric mean of the wells. This form crosses zero at r = R, and Coulomb has no buffer.
    if (c.st->vdwForm >= 1) {
        const double R = 0.5 * (c.st->atomRadius[k] + c.st->atomRadius[l]);
        const double w = 4.0 * std::sqrt(c.st->atomWell[k] * c.st->atomWell[l]) * ramp;
        const double s = std::pow(R * R / r2, 3);
        out.eq = q / r;
        out.ev = w * s * (s - 1.0);
        out.f = -q / (r2 * r) - 12.0 * w * s * (s - 0.5) / r2;
        return out;
    }
    const int tp = typePair(c.pars, vdwTypes, k, l);
    const double R = r0Table[tp], eps = epsTable[tp] * ramp;
    const double rho = 1.0 / (r + 1e-16 + kElecBuffer);
    out.eq = q * rho;
    out.f = -q * rho * rho / r;
    if (term == Term::Atoms) {
        // Here R is the distance of the minimum: at r = R, s is 1, the energy is -eps and the van
        // der Waals part of f vanishes.
        const double s = std::pow(R * R / r2, 3);
        out.ev = eps * s * (s - 2.0);
        out.f += -12.0 * eps * s * (s - 1.0) / r2;
    } else {
        double v[3];
        mmffBuffered147(eps, R, r, v);
        out.ev = v[0];
        // v[1] is used as the derivative by r, so dividing by r brings it to the same E'/r form as
        // the Coulomb part.
        out.f += v[1] / r;
    }
    return out;
}

void addPairGradient(double* grad, int k, int l, const double d[3], double f) {
    for (int m = 0; m < 3; ++m) {
        grad[3 * k + m] += f * d[m];
        grad[3 * l + m] -= f * d[m];
    }
}

// The group pass shared by EGnb3 and EGnb4.
void groupPass(Term term, const double* x, double* centres, double scale, const double* charges,
               const int32_t* vdwTypes, const double* r0Table, const double* epsTable, const int32_t* verletStart,
               const int32_t* verletList, double* eCoulomb, double* eVdw, double* grad, double* atomEnergies,
               double* displacement, double* virial, MerckPars* pars) {
    const Context c = contextOf(pars, x);
    MmExplicitNb& st = *c.st;
    Free_Array(&st.hbondList);
    Free_Array(&st.contactList);
    const double largest = groupCentres(c, centres);
    const MmChargeGroups& groups = c.mol->groups;

    double ramp = 1.0;
    if (term == Term::Groups && st.softStart != 0) {
        // The ramp is 0 at step 0, 0.5 at step 500 and 1 from step 1000, the step at which the
        // flag is cleared, so turning it off causes no jump.
        ramp = fswitching(st.step, kRampSteps);
        if (st.step > kRampSteps - 1) st.softStart = 0;
    }
    const double contact = st.contactDistance > 0.0 ? st.contactDistance : kDefaultContact;
    const double c2 = contact * contact, i2 = st.innerContact * st.innerContact;
    // If both ranges are equal this is 0, but no S can then lie between them, so the divisions by
    // it are not reached.
    const double span3 = std::pow(c.rc2 - c.ron2, 3);
    double eq = 0.0, ev = 0.0;

    for (int g = 0; g < groups.count; ++g) {
        for (int idx = verletStart[g]; idx < verletStart[g + 1]; ++idx) {
            const int h = verletList[idx];
            // A pair of groups listed from both sides is taken once, from the lower index. h equal
            // to g passes and gives the pairs inside the group.
            if (h < g) continue;
            double D[3];
            int shift[3] = {0, 0, 0};
            for (int m = 0; m < 3; ++m) {
                D[m] = centres[3 * g + m] - centres[3 * h + m];
                if (!wraps(c, m)) continue;
                const double L = c.box[m];
                const double folded = minimumImage612(D[m], L);
                // Records on which axes the group pair was folded; the atom loop folds only on
                // those axes.
                if (folded != D[m]) shift[m] = folded < D[m] ? -1 : 1;
                D[m] = folded;
            }
            const double S = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
            // Written as a negation so that a NaN distance is skipped too.
            if (!(S < c.rc2)) continue;
            const bool inSwitch = S > c.ron2;
            // Falls smoothly from 1 at R_on to 0 at R_c. With ranges 8 and 10, ron2 is 64 and rc2
            // is 100; at S = 82 it gives 18 * 18 * 72 / 46656 = 0.5.
            const double Sw = inSwitch ? (c.rc2 - S) * (c.rc2 - S) * (c.rc2 + 2.0 * S - 3.0 * c.ron2) / span3 : 1.0;
            if (term == Term::Groups && S > 0.0 && st.histogramRange > 0.0) {
                // The factor 0.005 is 1 / kHistogramBins, so the two must change together. With a
                // range of 10 each bin is 0.05 wide, and a distance of 3.02 falls in bin 60.
                const double bin = std::sqrt(S) / (0.005 * st.histogramRange);
                if (bin < kHistogramBins) ++st.histogram[static_cast<int>(bin)];
            }
            double unswitched = 0.0;
            bool contactRecorded = false;
            for (int k = groups.first[g]; k <= groups.last[g]; ++k) {
                for (int l = groups.first[h]; l <= groups.last[h]; ++l) {
                    if (k >= l || isPair(&pars->shortPairs, k, l)) continue;
                    double d[3];
                    for (int m = 0; m < 3; ++m) {
                        d[m] = x[3 * k + m] - x[3 * l + m];
                        if (shift[m] != 0) {
                            const double L = c.box[m];
                            if (d[m] > 0.5 * L) d[m] -= L;
                            else if (d[m] < -0.5 * L) d[m] += L;
                        }
                    }
                    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                    if (r2 == 0.0) continue;
                    PairE p{0.0, 0.0, 0.0};
                    if (term == Term::Sybyl) {
                        if (st.contactFlag == 1 && r2 < c2) {
                            // The contact weight falls linearly in r2 from 1 at the inner distance
                            // to 0 at the contact distance. With 4 and 7, r2 = 32.5 gives 16.5 /
                            // 33 = 0.5.
                            const double w = (st.innerContact < contact && r2 > i2) ? (c2 - r2) / (c2 - i2) : 1.0;
                            Add_Array(&st.contactList, g, h, k, l, shift[0], shift[1], shift[2], w);
                        }
                        const int tp = typePair(pars, vdwTypes, k, l);
                        const double s = std::pow(r0Table[tp] * r0Table[tp] / r2, 3);
                        // In this form the table distance is where the energy crosses zero, and
                        // the minimum, at s = 0.5, is -eps / 4. The tables therefore mean
                        // something different from those of the s * (s - 2) form.
                        p.ev = epsTable[tp] * s * (s - 1.0);
                        p.f = -12.0 * epsTable[tp] * s * (s - 0.5) / r2;
                    } else {
                        // Only the first close atom pair of a group pair is recorded here, whereas
                        // the Sybyl branch records each one with its weight.
                        if (st.contactFlag == 1 && !contactRecorded && r2 < c2) {
                            Add_Array(&st.contactList, g, h, k, l, shift[0], shift[1], shift[2], 1.0);
                            contactRecorded = true;
                        }
                        hydrogenBond(c, k, l, d, r2, g, h, shift, 'A', 'D');
                        p = otherFieldPair(c, term, k, l, r2, scale, ramp, charges, vdwTypes, r0Table, epsTable);
                    }
                    // Collected without Sw, because the derivative of the switch multiplies the
                    // plain energy of the group pair.
                    unswitched += p.eq + p.ev;
                    eq += Sw * p.eq;
                    ev += Sw * p.ev;
                    const double f = Sw * p.f;
                    addPairGradient(grad, k, l, d, f);
                    if (term == Term::Groups) {
                        if (atomEnergies != nullptr) {
                            // Both atoms get the full pair energy, so these entries add up to
                            // twice the pair total. They are added to what the caller passed in.
                            atomEnergies[k] += Sw * (p.eq + p.ev);
                            atomEnergies[l] += Sw * (p.eq + p.ev);
                        }
                        if (virial != nullptr) *virial += f * r2;
                    }
                }
            }
            // The switch moves with the group centres: its derivative over
            // the evaluated (non-excluded) pairs of the group pair.
            if (inSwitch && unswitched != 0.0) {
                // The derivative of Sw by S is 6 (ron2 - S)(rc2 - S) / span3, and S changes by 2 D
                // with the centre, which gives the factor 12. Leaving this out would make the
                // gradient disagree with the switched energy.
                const double G = 12.0 * (c.ron2 - S) * (c.rc2 - S) / span3 * unswitched;
                const int ends[2] = {g, h};
                for (int e = 0; e < 2; ++e) {
                    const int grp = ends[e];
                    double W = 0.0;
                    for (int a = groups.first[grp]; a <= groups.last[grp]; ++a) W += weightOf(c, a);
                    const double sign = e == 0 ? 1.0 : -1.0;
                    for (int a = groups.first[grp]; a <= groups.last[grp]; ++a) {
                        // A centre is a weighted mean, so moving atom a shifts it by weight / W.
                        // The weights must be those used in groupCentres.
                        const double share = sign * G * weightOf(c, a) / W;
                        for (int m = 0; m < 3; ++m) grad[3 * a + m] += share * D[m];
                    }
                }
            }
        }
    }
    *eCoulomb = eq;
    *eVdw = ev;
    if (term == Term::Groups) refreshTest(c, largest, displacement, term);
}

}  // namespace

// The early returns also keep b = 0 from being divided by: any a is then either <= 0 or >= b.
double fswitching(int a, int b) {
    if (a <= 0) return 0.0;
    if (a >= b) return 1.0;
    const double c = static_cast<double>(a) / b;
    const double c2 = c * c;
    return c2 * c2 * c * (126.0 - 420.0 * c + 540.0 * c2 - 315.0 * c2 * c + 70.0 * c2 * c2);
}

// Sums over all listed pairs without cut-off, switch or soft start. It is the one route here that
// accepts a null pars->mol; electrostatics are then on and nothing is folded.
void EGnb1_4(const PairList* pairs14, const double* x, double s, const double* charges, const int32_t* vdwTypes,
             const double* r0Table, const double* epsTable, int, int, int, double* eCoulomb, double* eVdw,
             double* grad, double*, void*, double* virial, MerckPars* pars) {
    const Context c = contextOf(pars, x);
    const bool electrostatics = c.st == nullptr || !c.st->noElectrostatics;
    double eq = 0.0, ev = 0.0;
    const int stride = pairs14->stride;
    for (int k = 0; k < pairs14->count; ++k) {
        // A key packs both atoms as i * stride + j: with stride 100, key 307 is the pair 3, 7.
        const int i = pairs14->keys[k] / stride, j = pairs14->keys[k] % stride;
        double d[3];
        for (int m = 0; m < 3; ++m) {
            d[m] = x[3 * i + m] - x[3 * j + m];
            if (c.box != nullptr && wraps(c, m)) d[m] = minimumImage612(d[m], c.box[m]);
        }
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (r2 == 0.0) continue;
        const double r = std::sqrt(r2);
        const int tp = typePair(pars, vdwTypes, i, j);
        const double eps = epsTable[tp];
        const double S = std::pow(r0Table[tp] * r0Table[tp] / r2, 3);
        ev += eps * S * (S - 2.0);
        // The factor s scales Coulomb only; van der Waals enters at full table strength.
        const double q = electrostatics ? kCoulomb * s * charges[i] * charges[j] : 0.0;
        const double rho = 1.0 / (r + 1e-16 + kElecBuffer);
        eq += q * rho;
        const double F = -12.0 * eps * S * (S - 1.0) / r2 - q * rho * rho / r;
        addPairGradient(grad, i, j, d, F);
        if (virial != nullptr) *virial += F * r2;
    }
    *eCoulomb = eq;
    *eVdw = ev;
}

void EGnb3(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, int, const int32_t* verletStart, const int32_t* verletList,
           double* eCoulomb, double* eVdw, double* grad, MerckPars* pars) {
    // The null arguments mean no per-atom energies, refresh test or virial in the Sybyl term. The
    // charges are not used, and *eCoulomb comes back 0.
    groupPass(Term::Sybyl, x, centres, scale, charges, vdwTypes, r0Table, epsTable, verletStart, verletList, eCoulomb,
              eVdw, grad, nullptr, nullptr, nullptr, pars);
}

void EGnb4(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, int, const int32_t* verletStart, const int32_t* verletList,
           double* eCoulomb, double* eVdw, double* grad, double* atomEnergies, double* displacement, double* virial,
           MerckPars* pars) {
    groupPass(Term::Groups, x, centres, scale, charges, vdwTypes, r0Table, epsTable, verletStart, verletList,
              eCoulomb, eVdw, grad, atomEnergies, displacement, virial, pars);
}

void EGnb4A(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
            const double* r0Table, const double* epsTable, int, const int32_t* verletStart, const int32_t* verletList,
            double* eCoulomb, double* eVdw, double* grad, double* atomEnergies, double* displacement, double* virial,
            MerckPars* pars) {
    const Context c = contextOf(pars, x);
    MmExplicitNb& st = *c.st;
    Free_Array(&st.hbondList);
    Free_Array(&st.contactList);
    const int n = pars->nAtoms;
    // The centres play no part in the pair sum here; the call is needed for the displacement it
    // returns.
    const double largest = groupCentres(c, centres);
    // Unlike EGnb4, this route clears the per-atom energies itself, even when it returns early
    // below.
    if (atomEnergies != nullptr) std::fill(atomEnergies, atomEnergies + n, 0.0);
    double eq = 0.0, ev = 0.0;
    // A negative step gives zero energies and leaves the gradient, the virial and the displacement
    // sum untouched.
    if (st.step < 0) {
        *eCoulomb = eq;
        *eVdw = ev;
        return;
    }
    double ramp = 1.0;
    if (st.softStart != 0) {
        ramp = fswitching(st.step, kRampSteps);
        if (st.step > kRampSteps - 1) st.softStart = 0;
    }
    const double contact = st.contactDistance > 0.0 ? st.contactDistance : kDefaultContact;
    const int zero[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
        for (int idx = verletStart[k]; idx < verletStart[k + 1]; ++idx) {
            const int l = verletList[idx];
            if (k >= l || isPair(&pars->shortPairs, k, l)) continue;
            double d[3];
            for (int m = 0; m < 3; ++m) {
                d[m] = x[3 * k + m] - x[3 * l + m];
                // Each atom pair is folded by itself, with no group shift to follow, so the
                // contact and hydrogen bond entries carry zero groups and shifts.
                if (wraps(c, m)) d[m] = minimumImage612(d[m], c.box[m]);
            }
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (r2 == 0.0) continue;
            if (st.contactFlag == 1 && r2 < contact * contact)
                Add_Array(&st.contactList, 0, 0, k, l, 0, 0, 0, 1.0);
            hydrogenBond(c, k, l, d, r2, 0, 0, zero, 2, 1);
            const PairE p = otherFieldPair(c, Term::Atoms, k, l, r2, scale, ramp, charges, vdwTypes, r0Table, epsTable);
            // Every listed pair counts in full, however far apart, so the list alone decides the
            // range.
            eq += p.eq;
            ev += p.ev;
            addPairGradient(grad, k, l, d, p.f);
            if (atomEnergies != nullptr) {
                atomEnergies[k] += p.eq + p.ev;
                atomEnergies[l] += p.eq + p.ev;
            }
            if (virial != nullptr) *virial += p.f * r2;
        }
    }
    *eCoulomb = eq;
    *eVdw = ev;
    refreshTest(c, largest, displacement, Term::Atoms);
}
