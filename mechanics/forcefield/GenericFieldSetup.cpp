// The generic (X) field set-up: fillX and its stages fXb2, fXb3, fXb4.
#include "mechanics/forcefield/GenericFieldSetup.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Estimates are divided by this before they are stored and multiplied by it when printed: a single
// bond's 640 is stored as about 4.4465.
constexpr double kMdynToKcal = 143.9325;
constexpr double kDegToRad = 0.01745329252;
constexpr double kRadToDeg = 57.29577951308232;
// The reciprocal of the 0.043844 used in fXb3's print, so an angle constant of 0.02 is stored as
// about 0.456 and printed as 0.0200 again. Change the two together.
constexpr double kAngleKToMdyn = 22.80813794361828;

// A count of zero or less still allocates one element, so a null result means failure and not an
// empty list. The memory is cleared by bytes, so T must be plain data.
template <class T>
T* allocArray(int64_t count) {
    T* p = static_cast<T*>(mallocR(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
    if (p != nullptr) std::memset(p, 0, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
    return p;
}

// Print level of the job's flag word, 0 to 7. It is read separately from pars->printLevel, which
// governs the switching warnings.
int levelOf(const uint32_t* flags) { return static_cast<int>(*flags & 7u); }

// Coordination-geometry code of each atom, from its type.
std::vector<int> atomCodes(const MerckPars* pars) {
    // Entries are numbered from 0 like the atoms of the record, although the field routines count
    // from 1.
    std::vector<int> codes(static_cast<size_t>(pars->nAtoms));
    for (int a = 0; a < pars->nAtoms; ++a) codes[a] = isyb2x_(&pars->atomTypes[a]);
    return codes;
}

}  // namespace

// Replaces the bond lists of the record, so pointers taken from it earlier are no longer valid.
// nBondsQ must still hold the expected number of bonds: 12 bonds and 3 restraints give room for
// 16. Returns 12 on failure, with whatever was allocated left in the record.
int allocFieldBondLists(MerckPars* pars) {
    // Room for the distance restraints appended after the bonds.
    const int room = std::max(pars->nBondsQ, 1) + 1 + (pars->mol != nullptr ? pars->mol->nCons : 0);
    std::free(pars->bondAtoms);
    std::free(pars->bondK);
    std::free(pars->bondR0);
    std::free(pars->firstBondOfAtom);
    pars->bondCapacity = room;
    pars->bondAtoms = allocArray<BondTerm>(room);
    pars->bondK = allocArray<double>(room);
    pars->bondR0 = allocArray<double>(room);
    pars->firstBondOfAtom = allocArray<int32_t>(pars->nAtoms);
    if (pars->bondAtoms == nullptr || pars->bondK == nullptr || pars->bondR0 == nullptr ||
        pars->firstBondOfAtom == nullptr)
        return 12;
    // The value -1 marks an atom that is not the lower-numbered end of a bond; fXb2 overwrites it
    // at the first such bond.
    for (int a = 0; a < pars->nAtoms; ++a) pars->firstBondOfAtom[a] = -1;
    return 0;
}

// Sizes the lists from nBends and oopCapacity, which fXb2 has counted, so it must run after that
// stage. The angle list gets extra room for constraints of kind 1 and one spare entry.
int allocFieldAngleLists(MerckPars* pars) {
    const int angleCap = std::max(pars->nBends + pars->consKindCount[1] + 1, 1);
    const int oopCap = std::max(pars->oopCapacity, 1);
    std::free(pars->angle1Terms);
    std::free(pars->angle1Par);
    std::free(pars->oopTerms);
    std::free(pars->oopPar);
    pars->nAngles1Capacity = angleCap;
    pars->angle1Terms = allocArray<AngleTerm>(angleCap);
    pars->angle1Par = allocArray<HarmonicAngleParams>(angleCap);
    pars->oopTerms = allocArray<OopTerm>(oopCap);
    pars->oopPar = allocArray<double>(oopCap);
    return (pars->angle1Terms == nullptr || pars->angle1Par == nullptr || pars->oopTerms == nullptr ||
            pars->oopPar == nullptr) ? 12 : 0;
}

// On entry nTors is the upper bound counted by fXb2, not yet a number of terms. A torsion takes
// seven integers (four atoms, three bond rows), four coefficients and one offset.
int allocFieldTorsionLists(MerckPars* pars) {
    const int estimate = std::max(pars->nTors, 0);
    std::free(pars->torsionTerms);
    std::free(pars->torsionPar);
    std::free(pars->torsionOffsets);
    const int64_t room = std::max(estimate + 1, 2);
    pars->torsionTerms = allocArray<int32_t>(7 * room);
    pars->torsionPar = allocArray<double>(4 * room);
    pars->torsionOffsets = allocArray<double>(room);
    if (pars->torsionTerms == nullptr || pars->torsionPar == nullptr || pars->torsionOffsets == nullptr) {
        KX_printf("Unable to allocate space to read in Torsion tables\n");
        return 12;
    }
    pars->torsEnergyOffset = 0.0;
    // A return of 0 from initPairList means failure, the opposite of the 0 or 12 used by the
    // functions here.
    if (initPairList(&pars->pairs14, pars->nAtoms, estimate + 3) == 0) {
        KX_printf("Could not allocate memory for list of 14 interactions\n");
        return 12;
    }
    return 0;
}

// Only makes the cleared array; the class numbers are filled in by the caller, which must do so
// before the class tables are used.
int allocFieldVdwTypes(MerckPars* pars) {
    std::free(pars->vdwType);
    pars->vdwType = allocArray<int32_t>(pars->nAtoms);
    return pars->vdwType == nullptr ? 12 : 0;
}

// The tables are full squares indexed p * classCount + q, with three switching coefficients per
// pair. Setting nVdwTypes here keeps the row length and the allocation in step.
int allocFieldVdwTables(MerckPars* pars, int classCount) {
    std::free(pars->vdwR0);
    std::free(pars->vdwEps);
    std::free(pars->vdwSwitch);
    pars->nVdwTypes = classCount;
    // Widened before the multiplication, so the product is not formed in 32 bits.
    const int64_t pairs = static_cast<int64_t>(classCount) * classCount;
    pars->vdwR0 = allocArray<double>(pairs);
    pars->vdwEps = allocArray<double>(pairs);
    pars->vdwSwitch = allocArray<double>(3 * pairs);
    return (pars->vdwR0 == nullptr || pars->vdwEps == nullptr || pars->vdwSwitch == nullptr) ? 12 : 0;
}

// Needs the finished bond, angle and pair lists. In a four-membered ring the ends of i-j-k-l are
// bonded; in a five-membered one they share a neighbour, so the pair already has an angle. Both
// kinds are removed.
void pruneFieldPairs14(MerckPars* pars) {
    // 1-4 pairs that are also 1-2 or 1-3 pairs (small rings) are left to those terms.
    for (int b = 0; b < pars->nBondsH; ++b) delPair(&pars->pairs14, pars->bondAtoms[b].i, pars->bondAtoms[b].j);
    for (int a = 0; a < pars->nAngles1; ++a) delPair(&pars->pairs14, pars->angle1Terms[a].i, pars->angle1Terms[a].k);
}

// Angle at v between a and b, with atoms numbered from 0. Coincident atoms give 0 degrees instead
// of a division by zero.
double fieldAngleDegrees(const double* x, int a, int v, int b) {
    double u[3], w[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = x[3 * a + c] - x[3 * v + c];
        w[c] = x[3 * b + c] - x[3 * v + c];
    }
    const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (nu == 0.0 || nw == 0.0) return 0.0;
    double c = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (nu * nw);
    // Rounding can push the cosine of a straight angle just past 1 or -1, where acos has no
    // result.
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c) * kRadToDeg;
}

// The print level above which an extremum of the fit's slope is reported.
constexpr int kSlopeExtremumLevel = 2;

// Fits the function that takes the 6-12 energy to its end between the switching distances. Returns
// 1 if the fit has an extremum, else 0, also when there is nothing to fit; the coefficients are
// then all zero.
int fitVdwSwitch612(const MerckPars* pars, double rStar, double eps, int keyA, int keyB, int degenerateLevel,
                    int extremumLevel, double coefs[3]) {
    coefs[0] = coefs[1] = coefs[2] = 0.0;
    const double on = pars->nbRanges[4], off = pars->nbRanges[5];
    // Written as negated comparisons so that a NaN distance also counts as no cut-off.
    if (!(on > 0.0 && on < 1e32) || !(off > on)) return 0;   // no cut-off: nothing to switch
    const double x = std::pow(rStar / on, 6);
    const double A = eps * x;
    // Energy, slope and curvature of eps * (x^2 - 2x) at the distance on, with x = (rStar / on)^6.
    // If rStar equals on, x is 1 and they become -eps, 0 and 72 * eps / on^2.
    const double target[3] = {A * (x - 2.0), -12.0 * A * (x - 1.0) / on, 12.0 * A * (13.0 * x - 7.0) / (on * on)};
    int extremum = 0;
    // A zero eps, as for ligand points, has nothing to fit; the coefficients stay zero and the
    // next block returns.
    if (A != 0.0) extremum = fitSmoothExtrema(on, off, target, coefs, 0);
    // A zero first coefficient stands for no usable fit, so the other two are cleared as well and
    // no partial function is left behind.
    if (coefs[0] == 0.0) {
        coefs[1] = coefs[2] = 0.0;
        if (pars->printLevel > degenerateLevel) {
            KX_printf("WARNING: Switching function is degenerate for atom type %d-%d\n", keyA, keyB);
            KX_printf("         Derivatives will be discontinous\n");
        }
        return 0;
    }
    // A fit whose slope alone turns inside the range keeps the energy's
    // shape: it is told apart from one whose energy turns.
    if ((extremum & kSwitchValueExtremum) && pars->printLevel > extremumLevel)
        KX_printf("WARNING: Switching function has extrema for atom type %d-%d\n", keyA, keyB);
    if ((extremum & kSwitchSlopeExtremum) && pars->printLevel > kSlopeExtremumLevel)
        KX_printf("WARNING: Switching derivatives have extrema for atom type %d-%d\n", keyA, keyB);
    // Either kind of extremum gives 1, whether or not the print level let a warning through.
    return extremum != 0 ? 1 : 0;
}

int fillMM4ext(const int*, const int32_t*, int32_t*, const int32_t*, const double*, const uint32_t*, int*,
               MerckPars*) {
    KX_printf("\n\n ERROR: MM4 not implmented in this build\n");
    return 1;
}

// First stage: builds the bond list and the van der Waals class tables, and counts the angles,
// out-of-plane centres and torsions that size the lists of fXb3 and fXb4. nBondsQ must hold the
// expected bond count on entry. Returns 0, or 12 when room runs out.
int fXb2(const uint32_t* flags, const double* xTable, const double* coordinates, MerckPars* pars) {
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const std::vector<int> code = atomCodes(pars);
    const auto nb = mmffNeighbours(pars);

    if (allocFieldBondLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    const int room = pars->bondCapacity;
    int nBonds = 0, angles = 0, oops = 0, torsions = 0;
    for (int a = 0; a < n; ++a) {
        int heavy = 0;
        for (const MmffNeighbour& k : nb[a])
            if (Z[k.atom] != 0) ++heavy;
        // Mirrors the test in fXb3: a centre with exactly three real (non-dummy) neighbours can
        // carry one out-of-plane term. Geometry is not checked yet, so this is an upper bound.
        if (heavy == 3) ++oops;
        const int na = static_cast<int>(nb[a].size());
        for (const MmffNeighbour& nbb : nb[a]) {
            const int b = nbb.atom;
            // A bond is taken from its lower-numbered atom only, so it is listed once.
            if (b <= a) continue;
            // These two loops must match the h > d rule of fXb3, or its list is too short. With
            // neighbours 1 and 2 on atom 0, bond 0-1 counts the angle 1-0-2 and bond 0-2 does not
            // count it again.
            for (const MmffNeighbour& k : nb[b])
                if (k.atom > a) ++angles;
            for (const MmffNeighbour& k : nb[a])
                if (k.atom > b) ++angles;
            // Each end offers its neighbours less the other end: 3 * 3 = 9 for the central bond of
            // ethane. Paths closing a three-membered ring are counted too, so the sum is an upper
            // bound.
            torsions += (na - 1) * (static_cast<int>(nb[b].size()) - 1);
            // Stops while one entry is still free, so writing below stays inside the arrays even
            // if the neighbour lists hold more bonds than expected.
            if (nBonds >= room - 1) {
                KX_printf("Unable to allocate space to read in bond tables\n");
                return 12;
            }
            // bondKindBetween and getxbond_ take atom numbers from 1, while the record's lists
            // count from 0; hence the shifted copies.
            const int order = bondKindBetween(pars->bondTable, a + 1, b + 1);
            const int i1 = a + 1, j1 = b + 1;
            double r0 = 0.0, k = 0.0;
            getxbond_(&i1, &j1, Z, &code[a], &code[b], &order, coordinates, &r0, &k, xTable);
            // Bonds are appended in order of their lower atom, so those of one atom lie together
            // and the first row is enough to find the group.
            if (pars->firstBondOfAtom[a] < 0) pars->firstBondOfAtom[a] = nBonds;
            pars->bondAtoms[nBonds] = {a, b};
            pars->bondR0[nBonds] = r0;
            pars->bondK[nBonds] = k / kMdynToKcal;
            ++nBonds;
        }
    }
    // All bonds of this field are harmonic and counted in nBondsH. nBondsQ has served as the size
    // estimate and is cleared; nBends, oopCapacity and nTors now hold upper bounds for the next
    // stages.
    pars->nBondsQ = 0;
    pars->nBondsH = nBonds;
    pars->nBends = angles;
    pars->oopCapacity = oops;
    pars->nTors = torsions;

    // One van der Waals class per element, in order of first occurrence.
    if (allocFieldVdwTypes(pars) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    // The position in this list is the class number: atoms C, H, H, O, H get classes 0, 1, 1, 2,
    // 1.
    std::vector<int> classElement;
    for (int a = 0; a < n; ++a) {
        const auto it = std::find(classElement.begin(), classElement.end(), Z[a]);
        if (it != classElement.end()) {
            pars->vdwType[a] = static_cast<int32_t>(it - classElement.begin());
        } else {
            pars->vdwType[a] = static_cast<int32_t>(classElement.size());
            classElement.push_back(Z[a]);
        }
    }
    // A record without atoms still gets tables for one class.
    const int nc = std::max(static_cast<int>(classElement.size()), 1);
    if (allocFieldVdwTables(pars, nc) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    bool extremum = false;
    for (int p = 0; p < static_cast<int>(classElement.size()); ++p) {
        // Only entries with q >= p are filled; the mirrored ones stay zero from the allocation, so
        // a reader must put the smaller class first.
        for (int q = p; q < static_cast<int>(classElement.size()); ++q) {
            const int zp = classElement[p], zq = classElement[q];
            // getxvdw_ only asks whether a code is that of a ligand point. Element 0 is passed as
            // one (7), and 1 stands for an ordinary atom.
            const int cp = zp == 0 ? 7 : 1, cq = zq == 0 ? 7 : 1;
            double r = 0.0, e = 0.0;
            getxvdw_(&zp, &zq, &cp, &cq, &r, &e);
            const int at = p * nc + q;
            pars->vdwR0[at] = r;
            pars->vdwEps[at] = e;
            if (fitVdwSwitch612(pars, r, e, zp, zq, 2, 1, &pars->vdwSwitch[3 * at]) != 0) extremum = true;
        }
    }
    if (extremum && pars->printLevel > 1) {
        KX_printf("WARNING: switching function does not accurately represent the\n");
        KX_printf("         VdW function.  You may need to expand the range.\n");
    }

    // Constants are turned back into kcal/mol for the print, and atoms are shown from 1.
    if (levelOf(flags) > 2) {
        KX_printf("\nBond-Stretch Terms Used: (Hookian)\n");
        for (int b = 0; b < nBonds; ++b)
            KX_printf("%5d : %3d -%3d -> %8.3f * (Rij - %8.4f)^2 \n", b + 1, pars->bondAtoms[b].i + 1,
                      pars->bondAtoms[b].j + 1, pars->bondK[b] * kMdynToKcal, pars->bondR0[b]);
        KX_printf("\nPossible Vdw-Type Pairs:  eps*       Rij* (6-12)\n");
        for (int p = 0; p < static_cast<int>(classElement.size()); ++p)
            for (int q = p; q < static_cast<int>(classElement.size()); ++q)
                KX_printf("%5d : %3d -%3d => %10.5f , %8.4f A\n", p * nc + q + 1, classElement[p], classElement[q],
                          pars->vdwEps[p * nc + q], pars->vdwR0[p * nc + q]);
    }
    return 0;
}

// Second stage: walks the bonds from fXb2 to build the angle and out-of-plane lists. It relies on
// that stage's bond rows, first-bond index and counts, and fXb4 reads the ideal angles it leaves.
int fXb3(const uint32_t* flags, const double* coordinates, MerckPars* pars) {
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const std::vector<int> code = atomCodes(pars);
    const auto nb = mmffNeighbours(pars);
    if (allocFieldAngleLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in Angle/Oop tables\n");
        return 12;
    }
    const int angleCap = pars->nAngles1Capacity;
    const int oopCap = std::max(pars->oopCapacity, 1);
    const BondTerm* bonds = pars->bondAtoms;
    const int nBonds = pars->nBondsH;
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    // Marks centres whose out-of-plane term has been tried, since one centre is met once for every
    // angle on it.
    std::vector<char> central(static_cast<size_t>(n), 0);
    int nAngles = 0, nOops = 0;
    for (int t = 0; t < nBonds; ++t) {
        // Both ends of the bond serve in turn as the centre e, with the other end d as the first
        // outer atom.
        for (int side = 0; side < 2; ++side) {
            const int d = side == 0 ? bonds[t].i : bonds[t].j;
            const int e = side == 0 ? bonds[t].j : bonds[t].i;
            for (const MmffNeighbour& nh : nb[e]) {
                const int h = nh.atom;
                // Drops the bond's own far end and lets an angle in only from its lower outer
                // atom, so it is listed once.
                if (h <= d) continue;
                const int m = bondIndex(e, h);
                const double theta = fieldAngleDegrees(coordinates, d, e, h);
                double theta0 = 0.0, k = 0.0;
                getxbend_(&Z[d], &Z[e], &Z[h], &code[d], &code[e], &code[h], &theta, &theta0, &k, &pars->runFlags);
                // An ideal angle of 0 means no term. The capacity test protects the arrays, which
                // also hold room for constraints.
                if (theta0 != 0.0 && nAngles < angleCap) {
                    pars->angle1Terms[nAngles] = {t, m, d, e, h};
                    // Stored in radians and in the converted constant; a trigonal centre keeps
                    // about 2.0944 for 120 degrees.
                    pars->angle1Par[nAngles] = {theta0 * kDegToRad, k * kAngleKToMdyn};
                    ++nAngles;
                }
                if (Z[d] == 0 || Z[e] == 0 || Z[h] == 0 || central[e]) continue;
                int heavy = 0, v = -1;
                for (const MmffNeighbour& k3 : nb[e]) {
                    if (Z[k3.atom] == 0) continue;
                    ++heavy;
                    if (v < 0 && k3.atom != d && k3.atom != h) v = k3.atom;
                }
                // Of exactly three real neighbours, d and h are two, so v is the remaining one.
                if (heavy != 3 || v < 0) continue;
                central[e] = 1;
                const int ev = bondIndex(e, v);
                if (ev < 0) {
                    KX_printf("Unable to find bond connecting '%s' and '%s' in OOP\n", setupLabel(pars, e).text,
                              setupLabel(pars, v).text);
                    continue;
                }
                // Outer atoms ascending, each with the bond from the centre.
                std::pair<int, int> outer[3] = {{d, t}, {h, m}, {v, ev}};
                // Sorting by atom number makes the stored term independent of the bond from which
                // the centre was reached; each bond row travels with its atom.
                std::sort(std::begin(outer), std::end(outer));
                double kOop = 0.0;
                getxoop_(&Z[outer[0].first], &Z[e], &Z[outer[1].first], &Z[outer[2].first], &code[e], &kOop, &pars->runFlags);
                // getxoop_ gives 0 for a centre that is not trigonal. The centre is already
                // marked, so its other angles do not try again.
                if (kOop != 0.0 && nOops < oopCap) {
                    pars->oopTerms[nOops] = {outer[0].first, e, outer[1].first, outer[2].first, outer[0].second, outer[1].second,
                                             outer[2].second, 0};
                    // Half the constant is stored, 240 for 480, and the print below doubles it
                    // again.
                    pars->oopPar[nOops] = 0.5 * kOop;
                    ++nOops;
                }
            }
        }
    }
    pars->nAngles1 = nAngles;
    pars->nOops = nOops;
    if (levelOf(flags) > 2) {
        KX_printf("\nAngle Terms Used: ");
        KX_printf("%21s  F2      Angle\n", "k*(theta - theta0)^2");
        for (int a = 0; a < nAngles; ++a) {
            const AngleTerm& at = pars->angle1Terms[a];
            KX_printf("%5d : %3d -%3d -%3d (%3d -%3d ) =>", a + 1, at.i + 1, at.j + 1, at.k + 1, at.bondIJ + 1,
                      at.bondKJ + 1);
            KX_printf(" %8.4f , %7.3f\n", pars->angle1Par[a].k * 0.043844, pars->angle1Par[a].theta0 * kRadToDeg);
        }
        KX_printf("\nOOP Terms Used:  k*dist(j, plane(i,k,l))^2\n");
        for (int o = 0; o < nOops; ++o) {
            const OopTerm& ot = pars->oopTerms[o];
            KX_printf("%5d : %3d -%3d -%3d;%3d => %8.4f *dist(j-plane(i,k,l))^2\n", o + 1, ot.a + 1, ot.centre + 1,
                      ot.c + 1, ot.d + 1, 2.0 * pars->oopPar[o]);
        }
    }
    return 0;
}

// Last stage: lists the torsions around each bond and the 1-4 pairs. It needs the angles of fXb3,
// because the test for straight chains uses their ideal values, not the present geometry.
int fXb4(const uint32_t* flags, MerckPars* pars) {
    const std::vector<int> code = atomCodes(pars);
    const auto nb = mmffNeighbours(pars);
    // Taken before nTors is overwritten with the real count at the end; it is the limit for the
    // writes below.
    const int estimate = std::max(pars->nTors, 0);
    const int status = allocFieldTorsionLists(pars);
    if (status != 0) return status;
    const BondTerm* bonds = pars->bondAtoms;
    const int nBonds = pars->nBondsH;
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    // theta0 (degrees) of the harmonic angle a-v-b, 0 without one.
    auto angleTheta0 = [&](int a, int v, int b) {
        // Searches the whole angle list for every call and accepts the end atoms in either order.
        for (int t = 0; t < pars->nAngles1; ++t) {
            const AngleTerm& at = pars->angle1Terms[t];
            if (at.j == v && ((at.i == a && at.k == b) || (at.i == b && at.k == a)))
                return pars->angle1Par[t].theta0 * 57.29577951;
        }
        return 0.0;
    };
    int count = 0;
    for (int t = 0; t < nBonds; ++t) {
        const int j = bonds[t].i, k = bonds[t].j;
        const int order = bondKindBetween(pars->bondTable, j + 1, k + 1);
        for (const MmffNeighbour& ni : nb[j]) {
            const int i = ni.atom;
            if (i == k) continue;
            for (const MmffNeighbour& nl : nb[k]) {
                const int l = nl.atom;
                // Where l equals i the path closes a three-membered ring and has no torsion.
                if (l == j || l == i) continue;
                // Added before the barrier is known, so the ends count as a 1-4 pair even when the
                // torsion itself gets no term.
                addPair(&pars->pairs14, i, l);
                const double thetaJ = angleTheta0(i, j, k), thetaK = angleTheta0(j, k, l);
                int mult = 0;
                double V = 0.0;
                getxtor_(&code[i], &code[j], &code[k], &code[l], &thetaJ, &thetaK, &order, &mult, &V);
                if (V == 0.0) continue;
                if (count >= estimate + 1) continue;   // the estimate bounds every path; never reached
                // Four atoms, then the rows of the bonds i-j, j-k and k-l; the middle row is the
                // loop's own bond t.
                int32_t* e = pars->torsionTerms + 7 * count;
                e[0] = i, e[1] = j, e[2] = k, e[3] = l;
                e[4] = bondIndex(i, j), e[5] = t, e[6] = bondIndex(k, l);
                double* c = pars->torsionPar + 4 * count;
                c[0] = c[1] = c[2] = c[3] = 0.0;
                // The multiplicity table holds 0 for one-neighbour codes; this turns it into 3 and
                // keeps the index below inside the four coefficients.
                if (mult < 1 || mult > 4) mult = 3;
                // The slot is the multiplicity less one: a single bond between two tetrahedral
                // atoms has multiplicity 3 and puts 0.2 into c[2].
                c[mult - 1] = V;
                ++count;
            }
        }
    }
    pars->nTors = count;
    // Must wait until the loop is done, since a later path could add a removed pair again.
    pruneFieldPairs14(pars);
    if (levelOf(flags) > 2) {
        KX_printf("\nTorsion Terms Used:\n");
        for (int t = 0; t < count; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            const double* c = pars->torsionPar + 4 * t;
            int m = 0;
            // A term has one non-zero coefficient, so its slot gives back the multiplicity.
            for (int q = 0; q < 4; ++q)
                if (c[q] != 0.0) m = q;
            KX_printf("%5d: %3d - %3d - %3d - %3d (%3d- %3d- %3d) ==> %8.3f (%d)\n", t + 1, e[0] + 1, e[1] + 1,
                      e[2] + 1, e[3] + 1, e[4] + 1, e[5] + 1, e[6] + 1, c[m], m + 1);
        }
        KX_printf("\n1-4 Charge Interactions:\n");
        const PairList& p = pars->pairs14;
        for (int q = 0; q < p.count; ++q) {
            // A key packs two atoms as a * stride + b: with a stride of 10, key 27 is atoms 2 and
            // 7, printed as 3 and 8.
            const int a = p.keys[q] / p.stride, b = p.keys[q] % p.stride;
            KX_printf("%5d: %3d - %3d \n", q + 1, a + 1, b + 1);
        }
    }
    return 0;
}

// Runs the whole set-up: labels, charges, then fXb2, fXb3 and fXb4 in that order, since each stage
// uses counts or lists of the one before. A failure in a stage returns 6 and leaves the lists
// built so far in the record. xTable must have been filled by init_x_tble_.
int fillX(const double* xTable, const uint32_t* flags, const double* coordinates, MerckPars* pars) {
    const int n = pars->nAtoms;
    std::vector<int> codes = atomCodes(pars);
    if (pars->hintCodes != nullptr)
        for (int a = 0; a < n; ++a) pars->hintCodes[a] = codes[a];
    if (pars->typeSymbols == nullptr) {
        // Eight bytes per atom as labelX writes them, plus one. An array already in the record is
        // reused and must be at least that large.
        pars->typeSymbols = static_cast<char*>(mallocR(8 * static_cast<size_t>(std::max(n, 1)) + 1));
        if (pars->typeSymbols == nullptr) {
            KX_printf("Error in X\n");
            return 6;
        }
    }
    labelX(&n, codes.data(), pars->atomicNumbers, pars->typeSymbols);
    // The generic field has no partial charges.
    if (pars->charges == nullptr) {
        pars->charges = static_cast<double*>(mallocR(sizeof(double) * static_cast<size_t>(std::max(n, 1))));
        if (pars->charges == nullptr) {
            KX_printf("Error in X\n");
            return 6;
        }
        // Only a newly made array is zeroed; charges already in the record stay as they are.
        std::memset(pars->charges, 0, sizeof(double) * static_cast<size_t>(std::max(n, 1)));
    }
    if (fXb2(flags, xTable, coordinates, pars) != 0) {
        KX_printf("Error in X\n");
        return 6;
    }
    // Adds room for constraints of kind 3 to the out-of-plane list. It has to stand here: fXb2
    // sets oopCapacity afresh, and fXb3 allocates from it.
    pars->oopCapacity += pars->consKindCount[3];
    int status = fXb3(flags, coordinates, pars);
    if (status == 0) {
        // fXb3 has used this count for its capacity; the actual terms are counted in nAngles1, so
        // the estimate must not remain as a number of terms.
        pars->nBends = 0;
        status = fXb4(flags, pars);
    }
    if (status != 0) {
        KX_printf("Error finding parameters\n");
        return 6;
    }
    return 0;
}
