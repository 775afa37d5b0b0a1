// MMFF94 angles, stretch-bend and out-of-plane set-up (fmerckb3).
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "mechanics/forcefield/RingPerception.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/energy/PairList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The set-up keeps angles in degrees until the cases are settled, then multiplies by this factor
// once. 180 degrees becomes about 3.14159, above kLinearLimit, so a straight angle goes to the
// linear list.
constexpr double kDegToRad = 0.01745329252;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kLinearLimit = 3.1384510609362035;   // 179.82 degrees
constexpr int kDativeStar = -33;
constexpr int kDativePlus = 1;

// End-atom factor of the empirical bend constant. An element not listed gives 0, which makes the
// whole product 0 and sends fmerckb3 to its flat fallback of 0.75 * beta.
double angleZ(int z) {
    switch (z) {
        case 1: return 1.395;
        case 6: return 2.494;
        case 7: return 2.711;
        case 8: return 3.045;
        case 9: return 2.847;
        case 14: return 2.35;
        case 15: return 2.35;
        case 16: return 2.98;
        case 17: return 2.909;
        case 35: return 3.017;
        case 53: return 3.086;
        default: return 0.0;
    }
}

// Centre-atom factor of the same product, with the same meaning of 0. The two lists differ:
// hydrogen has a factor as an end but none as a centre, boron the reverse.
double angleC(int z) {
    switch (z) {
        case 5: return 0.704;
        case 6: return 1.016;
        case 7: return 1.113;
        case 8: return 1.337;
        case 14: return 0.811;
        case 15: return 1.068;
        case 16: return 1.249;
        case 17: return 1.078;
        case 33: return 0.825;
        default: return 0.0;
    }
}

// Angle a-v-b in degrees from the coordinates, used by the geometry rules. If an end coincides
// with the vertex it returns 0 instead of dividing by zero.
double presentAngle(const double* x, int a, int v, int b) {
    double u[3], w[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = x[3 * a + c] - x[3 * v + c];
        w[c] = x[3 * b + c] - x[3 * v + c];
    }
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (uu <= 0 || ww <= 0) return 0.0;
    double c = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / std::sqrt(uu * ww);
    // Rounding can push the cosine of a straight angle just past 1 in size, and acos would then
    // return NaN.
    c = std::max(-1.0, std::min(1.0, c));
    return std::acos(c) * kRadToDeg;
}

// Rule marks of the printout: -1 not found, -2 geometry rule, else the step.
char ruleMark(int step) { return step == -1 ? '*' : step == -2 ? 'x' : step == 0 ? ' ' : static_cast<char>('0' + step); }

void cosineParams(double theta0, double k, CosineAngleParams* p) {
    p->k = k;
    if (theta0 < -0.5) {
        p->c0 = p->c1 = p->c2 = 0.0;
        p->c3 = 1.0;
        p->k = k * 0.125;
        return;
    }
    cosineSeriesMinimum(theta0, k, p);
}

}  // namespace

// An atom's ring slots are filled from the front, so the first negative slot ends the search. A
// gap in the middle would hide the rings behind it.
bool atomInRing(const int32_t* atomRings, int atom, int ring) {
    for (int s = 0; s < kRingSlotsPerAtom; ++s) {
        const int r = atomRings[kRingSlotsPerAtom * atom + s];
        if (r < 0) return false;
        if (r == ring) return true;
    }
    return false;
}

// Expects theta0 in radians. The general coefficients reduce the series to (cos(theta) -
// cos(theta0))^2 / (2 sin^2(theta0)), which is 0 at theta0 and has curvature 1 there, so k acts as
// the harmonic constant near the minimum. For 120 degrees: c2 = 1/3, c1 = 2/3, c0 = 1/2.
void cosineSeriesMinimum(double theta0, double k, CosineAngleParams* p) {
    p->k = k;
    const double s = std::fabs(std::sin(theta0));
    // Within about 0.57 degrees of 0 or 180 the division by s squared would blow up. The fixed
    // series 1 - cos(2 theta) is used there, which is 0 at both ends.
    if (s < 0.01) {
        p->c0 = 1.0;
        p->c1 = 0.0;
        p->c2 = -1.0;
    } else {
        p->c2 = 1.0 / (4.0 * s * s);
        p->c1 = -4.0 * p->c2 * std::cos(theta0);
        p->c0 = p->c2 * (2.0 * std::cos(theta0) * std::cos(theta0) + 1.0);
    }
    p->c3 = 0.0;
}

// Index of the smallest ring holding a, b and c, or -1 when there is none or the ring data is
// absent. Scanning the rings of a is enough, because a shared ring must be among them. On equal
// sizes the earlier slot wins.
int isring(const int32_t* atomRings, const Ring* rings, int a, int b, int c) {
    if (atomRings == nullptr || rings == nullptr || a < 0 || b < 0 || c < 0) return -1;
    int best = -1;
    auto has = [&](int atom, int ring) { return atomInRing(atomRings, atom, ring); };
    for (int s = 0; s < kRingSlotsPerAtom; ++s) {
        const int r = atomRings[kRingSlotsPerAtom * a + s];
        if (r < 0) break;
        if (has(b, r) && has(c, r) && (best < 0 || rings[r].size < rings[best].size)) best = r;
    }
    return best;
}

// Raises the cosine-angle capacity by extra and moves the lists to new arrays. Returns 0, or 12
// when memory runs out, in which case the old arrays stay in place. With a total capacity of 0
// nothing is allocated and the pointers are left as they are.
int getUFFangSpace(int extra, MerckPars* pars) {
    const int oldCount = pars->nUbAngles;
    const int capacity = pars->nUbCapacity + extra;
    pars->nUbCapacity = capacity;
    if (capacity <= 0) return 0;
    // The extra slots beyond the capacity leave room for the constraints counted in
    // consKindCount[1], so nUbCapacity is smaller than what the arrays really hold.
    const int room = capacity + pars->consKindCount[1] + 1;
    auto* terms = static_cast<AngleTerm*>(mallocR(sizeof(AngleTerm) * static_cast<size_t>(room)));
    auto* params = static_cast<CosineAngleParams*>(mallocR(sizeof(CosineAngleParams) * static_cast<size_t>(room)));
    if (terms == nullptr || params == nullptr) {
        std::free(terms);
        std::free(params);
        KX_printf("Unable to allocate space to store in angle tables\n");
        return 12;
    }
    // Just the nUbAngles terms in use are copied. Anything written behind them is lost, so
    // restraints have to be appended after the last growth.
    if (pars->ubTerms != nullptr && oldCount > 0) {
        std::memcpy(terms, pars->ubTerms, sizeof(AngleTerm) * static_cast<size_t>(oldCount));
        std::memcpy(params, pars->ubPar, sizeof(CosineAngleParams) * static_cast<size_t>(oldCount));
    }
    std::free(pars->ubTerms);
    std::free(pars->ubPar);
    pars->ubTerms = terms;
    pars->ubPar = params;
    return 0;
}

// Builds the angle, linear-angle, cosine-angle and out-of-plane lists from the finished bond list.
// It needs bondAtoms, bondTypeIndex, firstBondOfAtom, bondK and bondR0 filled, nBends holding the
// angle estimate and oopCapacity the trigonal centres. On return nBends is the real count. Returns
// 0, 12 for lack of memory or room, or the status of the table reader.
int fmerckb3(MerckParamFile* file, MerckTypeProps* aProps, const double* coordinates, const uint32_t* flags,
             MerckPars* pars) {
    const int printLevel = flagPrintLevel(flags);
    const uint32_t flagWord = flags != nullptr ? *flags : 0u;
    // The rule tables are global and are read just when not already loaded; the end of this
    // function decides whether they are kept.
    if (!gMmffAngles.loaded) {
        const int status = readMmffAngleTables(file, printLevel);
        if (status != 0) return status;
    }
    const bool mmff94s = (pars->engineFlags & 0x4000u) != 0;
    const int n = pars->nAtoms;
    const int32_t* types = pars->atomTypes;
    const int32_t* Z = pars->atomicNumbers;
    auto props = [&](int atom) -> const MerckTypeProps& { return setupProps(aProps, types[atom]); };
    const auto nb = mmffNeighbours(pars);
    const int nBonds = pars->nBondsQ;

    // nBends is read here as an estimate and reset to 0 below, so the capacity has to be taken
    // first. At least one slot is allocated even for a molecule without angles.
    const int capacity = std::max(1, pars->nBends);
    const int oopCap = std::max(1, pars->oopCapacity);
    std::free(pars->angleTerms);
    std::free(pars->anglePar);
    std::free(pars->oopTerms);
    std::free(pars->oopPar);
    pars->angleTerms = static_cast<AngleTerm*>(mallocR(sizeof(AngleTerm) * capacity));
    pars->anglePar = static_cast<MmffAngleParams*>(mallocR(sizeof(MmffAngleParams) * capacity));
    pars->oopTerms = static_cast<OopTerm*>(mallocR(sizeof(OopTerm) * oopCap));
    pars->oopPar = static_cast<double*>(mallocR(sizeof(double) * oopCap));
    if (pars->angleTerms == nullptr || pars->anglePar == nullptr || pars->oopTerms == nullptr ||
        pars->oopPar == nullptr) {
        KX_printf("Unable to allocate space to store in Angle/Oop tables\n");
        return 12;
    }
    // Bends and linear angles share these slots: bends fill from slot 0 upwards, linear angles
    // from the last slot downwards.
    pars->nAngleSlots = capacity;
    pars->nBends = 0;
    pars->nStrBends = 0;
    pars->nOops = 0;
    // The old cosine lists are dropped before the allocation, and with nUbAngles at 0
    // getUFFangSpace copies nothing. nUbCapacity is not reset here, so the value found on entry
    // sets the starting size.
    std::free(pars->ubTerms);
    std::free(pars->ubPar);
    pars->ubTerms = nullptr;
    pars->ubPar = nullptr;
    pars->nUbAngles = 0;
    if (getUFFangSpace(0, pars) != 0) return 12;
    pars->nUbAngles = 0;

    struct AngleNote {
        int rule, sb;
    };
    // Kept for the printout: for each bend slot, the rule step that supplied the angle and the
    // source of its stretch-bend constants. linearNotes is indexed by the same slot numbers,
    // counted from the back.
    std::vector<AngleNote> notes(static_cast<size_t>(capacity));
    std::vector<int> linearNotes(static_cast<size_t>(capacity), 0);
    // One mark per centre, because several angles share a vertex but its out-of-plane term must be
    // entered once.
    std::vector<char> oopDone(static_cast<size_t>(n), 0);
    std::vector<int> oopLevel;
    const int32_t* atomRings = pars->ringData.atomRings;
    const Ring* rings = pars->ringData.rings;

    // Dummy atoms and neighbours whose kind is not positive do not count towards the three arms of
    // an out-of-plane centre.
    auto heavyNeighbours = [&](int v) {
        int count = 0;
        for (const MmffNeighbour& k : nb[v])
            if (Z[k.atom] > 0 && k.kind > 0) ++count;
        return count;
    };

    // Each bond is taken from both ends, with the far atom as vertex. Keeping just third atoms
    // numbered above the first yields each angle once, with i < k. For vertex 5 bonded to 2, 7 and
    // 9, bond 2-5 gives 2-5-7 and 2-5-9, bond 7-5 gives 7-5-9, and bond 9-5 gives nothing.
    for (int b = 0; b < nBonds; ++b) {
        for (int side = 0; side < 2; ++side) {
            const int first = side == 0 ? pars->bondAtoms[b].i : pars->bondAtoms[b].j;
            const int vertex = side == 0 ? pars->bondAtoms[b].j : pars->bondAtoms[b].i;
            for (const MmffNeighbour& nk : nb[vertex]) {
                const int k = nk.atom;
                if (k <= first) continue;
                const int bk = bondRow(k, vertex, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                // Terms refer to bond entries by row, so a neighbour without an entry cannot form
                // one.
                if (bk < 0) continue;
                const int i = first, j = vertex;
                const int bi = b;
                const int bti = pars->bondTypeIndex[bi], btk = pars->bondTypeIndex[bk];
                // The angle type starts as the sum of the two bond-type indices, 0 to 2 for
                // indices of 0 and 1; 9 means that at least one bond has no index.
                int at = (bti < 0 || btk < 0) ? 9 : bti + btk;
                const int ring = isring(atomRings, rings, i, j, k);
                const int ringSize = ring >= 0 ? rings[ring].size : 0;
                bool term = true;
                // In three- and four-membered rings the type is remapped so that ring angles find
                // their own rules: 0, 1, 2 become 3, 5, 6 or 4, 7, 8. Type 9 has no ring form, so
                // such an angle gets no term.
                if (ringSize == 3) {
                    if (at == 9) term = false;
                    else at = at == 0 ? 3 : at == 1 ? 5 : at == 2 ? 6 : at;
                } else if (ringSize == 4) {
                    if (at == 9) term = false;
                    else at = at == 0 ? 4 : at == 1 ? 7 : at == 2 ? 8 : at;
                }
                const MerckTypeProps &pi = props(i), &pj = props(j), &pk = props(k);
                // Out-of-plane centre: the first angle at a vertex with three
                // heavy neighbours.
                auto setupOop = [&]() {
                    // Called on the paths that drop an angle as well as on those that keep it,
                    // since the out-of-plane term does not depend on the angle having parameters.
                    // A new early exit in the loop must call it too.
                    if (Z[i] <= 0 || Z[j] <= 0 || Z[k] <= 0 || oopDone[j] || heavyNeighbours(j) != 3) return;
                    // Marked before the lookup, so a centre without a rule is not searched again,
                    // nor its message repeated, at its next angle.
                    oopDone[j] = 1;
                    int l = -1;
                    for (const MmffNeighbour& m : nb[j])
                        if (m.atom != i && m.atom != k && Z[m.atom] > 0 && m.kind > 0) l = m.atom;
                    const int bl = l >= 0 ? bondRow(l, j, pars->bondAtoms, nBonds, pars->firstBondOfAtom) : -1;
                    if (bl < 0) {
                        KX_printf("Unable to find bond connecting '%.32s' and '%.32s' in OOP\n",
                                  setupLabel(pars, j).text, setupLabel(pars, l >= 0 ? l : j).text);
                        return;
                    }
                    const int outer[3] = {i, k, l};
                    int best = -1, bestScore = 1 << 30;
                    bool full = false;
                    // Level 0 compares the atoms' own types; levels 1 to 3 use the first three
                    // equivalences of the outer atoms and the first equivalence of the centre. The
                    // search ends after the first level with a match free of wildcards.
                    for (int level = 0; level <= 3 && !full; ++level) {
                        const int centre = level == 0 ? types[j] : pj.equiv[0];
                        int t[3];
                        for (int o = 0; o < 3; ++o)
                            t[o] = level == 0 ? types[outer[o]] : props(outer[o]).equiv[level - 1];
                        // Rules are compared position by position, so the outer types must be
                        // ascending. This order serves the lookup alone; the atoms themselves are
                        // sorted by number later.
                        std::sort(t, t + 3);
                        const MmffRuleTable<MmffOopRule>& T = gMmffAngles.oop;
                        for (int s = 0; s < T.sections; ++s) {
                            if (centre < 1 || centre > MM_mxTypes || T.index[s] == nullptr) continue;
                            // The index gives the last rule of a section for this centre. The
                            // rules of one centre lie together, so the walk goes down until the
                            // centre changes or the section begins.
                            const int last = T.index[s][centre];
                            if (last < 0) continue;
                            const int from = s > 0 ? T.sectionEnd[s - 1] : 0;
                            for (int r = last; r >= from && T.rules[r].j == centre; --r) {
                                const MmffOopRule& R = T.rules[r];
                                if ((R.i != 0 && R.i != t[0]) || (R.k != 0 && R.k != t[1]) ||
                                    (R.l != 0 && R.l != t[2]))
                                    continue;
                                // m is 4 without wildcards and 1 when all three outer types are
                                // wild. Lower scores are better: level 0 runs from 0 to 3, level 1
                                // from 4 to 7, so a wildcard match at a later level cannot replace
                                // an earlier one.
                                const int m = 3 + (R.i != 0 ? 1 : 0) - (R.k == 0 ? 1 : 0) - (R.l == 0 ? 1 : 0);
                                const int score = 4 * level + 4 - m;
                                // A match without wildcards wins even over a better score. An
                                // all-wild rule at level 0 scores 3, yet an exact rule at level 1,
                                // score 4, replaces it.
                                if (m == 4 && !full) {
                                    full = true;
                                    best = r;
                                    bestScore = score;
                                } else if (score < bestScore && (!full || m == 4)) {
                                    best = r;
                                    bestScore = score;
                                }
                            }
                        }
                    }
                    if (best < 0) return;
                    const double koop = mmff94s ? gMmffAngles.oop.rules[best].koopS : gMmffAngles.oop.rules[best].koop;
                    // A zero constant would add no energy, so it makes no entry; none is written
                    // past the allocated capacity either.
                    if (koop == 0.0 || pars->nOops >= oopCap) return;
                    int o3[3] = {i, k, l};
                    // Outer atoms are stored in ascending number, and each arm's bond row is
                    // looked up after the sort so that it stays with its atom.
                    std::sort(o3, o3 + 3);
                    OopTerm& e = pars->oopTerms[pars->nOops];
                    e = OopTerm{};
                    e.a = o3[0];
                    e.centre = j;
                    e.c = o3[1];
                    e.d = o3[2];
                    e.bondA = bondRow(o3[0], j, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                    e.bondC = bondRow(o3[1], j, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                    e.bondD = bondRow(o3[2], j, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                    pars->oopPar[pars->nOops] = koop;
                    // Pushed together with the entry, which keeps oopLevel parallel to oopTerms
                    // for the printout.
                    oopLevel.push_back(bestScore);
                    ++pars->nOops;
                };
                if (!term) {
                    setupOop();
                    continue;
                }
                // Rule steps through the equivalence levels.
                const int steps[7][3] = {{types[i], types[j], types[k]},
                                         {pi.equiv[0], pj.equiv[0], pk.equiv[0]},
                                         {pi.equiv[1], pj.equiv[0], pk.equiv[1]},
                                         {pi.equiv[2], pj.equiv[0], pk.equiv[2]},
                                         {pi.equiv[2], pj.equiv[0], pk.equiv[3]},
                                         {pi.equiv[3], pj.equiv[0], pk.equiv[2]},
                                         {pi.equiv[3], pj.equiv[0], pk.equiv[3]}};
                // Seven tries but six printed steps: the fifth and sixth try are mirror images of
                // each other, with the third and fourth equivalences on opposite ends, and both
                // count as step 4.
                const int stepOf[7] = {0, 1, 2, 3, 4, 4, 5};
                int rule = -1, step = -1;
                for (int s = 0; s < 7 && rule < 0; ++s) {
                    rule = findAngleRule(at, steps[s][0], steps[s][1], steps[s][2]);
                    if (rule >= 0) step = stepOf[s];
                }
                double ka = 0.0, theta0 = 0.0;
                bool cosine = false;
                bool empiricalAllowed = false;
                if (rule >= 0) {
                    ka = gMmffAngles.ang.rules[rule].a;
                    theta0 = gMmffAngles.ang.rules[rule].b;
                    // A negative table angle asks for the cosine form. Below -5 the sign is the
                    // mark and the size the angle, so -120 becomes 120; from -5 up to 0 it becomes
                    // -90, which cosineParams reads as the C3 form.
                    if (theta0 < 0) {
                        cosine = true;
                        theta0 = theta0 < -5 ? -theta0 : -90.0;
                    }
                    // A zero constant from steps 0 to 3 is taken as meant. From steps 4 and 5, or
                    // without any rule, it is replaced by the empirical estimate further down.
                    empiricalAllowed = step >= 4;
                } else {
                    empiricalAllowed = true;
                    if (Z[j] == 0) {
                        setupOop();
                        continue;
                    }
                    // Without a bond type on both sides there is nothing to estimate from; the end
                    // pair is recorded as a 1-3 pair whose angle has no term.
                    if (at == 9) {
                        addPair(&pars->noAnglePairs, i, k);
                        setupOop();
                        continue;
                    }
                    // Centres with a geometry code get their reference angle from that code
                    // instead of the tables. Step -2 makes the printout mark them with x.
                    if (pj.geometry != 0) {
                        step = -2;
                        // This flag switches the geometry-rule angles off entirely; the
                        // out-of-plane term is still tried.
                        if (flagWord & 0x400u) {
                            setupOop();
                            continue;
                        }
                        const double present = presentAngle(coordinates, i, j, k);
                        // With this flag the present angle becomes the reference with a fixed
                        // constant, so the input geometry around the centre is held.
                        if (flagWord & 0x1000u) {
                            theta0 = present;
                            ka = 4.0;
                        } else {
                            const int crd = static_cast<int>(nb[j].size());
                            switch (pj.geometry) {
                                case 2: theta0 = 180; break;
                                case 3: theta0 = 120; break;
                                case 4: theta0 = 109.471; break;
                                case 5:
                                    // Five neighbours follow a trigonal bipyramid: type 0 gives
                                    // 120, type 1 gives 90 and type 2 gives 180. Types remapped
                                    // for small rings fall through to 109.
                                    if (crd == 5) {
                                        theta0 = at == 0 ? 120 : at == 1 ? 90 : at == 2 ? 180 : 109;
                                    } else if (crd == 4) {
                                        if (at == 0) theta0 = 105;
                                        else if (at == 1)
                                            theta0 = (Z[j] > 37 || (Z[i] <= 9 && Z[k] <= 9)) ? 85
                                                     : (Z[j] > 36 || (Z[i] > 9 && Z[k] > 9)) ? 95
                                                                                               : 88.5;
                                        else theta0 = at == 2 ? 175 : 109;
                                    } else if (crd >= 6) {
                                        if (at == 0) {
                                            // The arms are spread evenly around a ring of crd - 2
                                            // positions: 90 degrees for six neighbours, 72 for
                                            // seven. Pairs wider than 1.5 times that, 135 or 108
                                            // degrees, are not adjacent; their 0 is caught by the
                                            // test below and they get no term.
                                            const double ideal = 360.0 / (crd - 2);
                                            theta0 = present <= 1.5 * ideal ? ideal : 0.0;
                                        } else {
                                            theta0 = at == 1 ? 90 : at == 2 ? 180 : 100;
                                        }
                                    } else {
                                        theta0 = -90;
                                        cosine = true;
                                    }
                                    break;
                                case 6:
                                    theta0 = -90;
                                    cosine = true;
                                    break;
                                case 50:
                                    // With the flag set the present angle is held, after snapping
                                    // near-ideal values: 172 becomes 180 and 93 becomes 90, while
                                    // 109 stays. Without it the pair goes to ligandAnglePairs and
                                    // no term is made.
                                    if (flagWord & 0x40u) {
                                        ka = 4.0;
                                        theta0 = present >= 170 ? 180 : (present > 80 && present < 100) ? 90 : present;
                                    } else {
                                        addPair(&pars->ligandAnglePairs, i, k);
                                        setupOop();
                                        continue;
                                    }
                                    break;
                                default:
                                    KX_printf("WARNING: unknown x-atom type %d.  Corrupted input file?\n", types[j]);
                                    theta0 = 120;
                                    break;
                            }
                        }
                    } else {
                        // A bond with a zero force constant does not hold its atoms, so no angle
                        // is estimated across it.
                        if (pars->bondK[bi] == 0.0 || pars->bondK[bk] == 0.0) {
                            setupOop();
                            continue;
                        }
                        const int nAt = static_cast<int>(nb[j].size());
                        // Estimates by neighbour count, in degrees. Later lines override them for
                        // small rings and for marked centres, so the order of these blocks
                        // matters.
                        if (nAt == 4) theta0 = 109.45;
                        else if (nAt == 2) theta0 = pj.lin == 1 ? 180 : Z[j] == 8 ? 105 : Z[j] < 11 ? 120 : 95;
                        else if (nAt == 3 && pj.val == 3 && pj.mltb == 0) theta0 = Z[j] == 7 ? 107 : 92;
                        else theta0 = 120;
                        const bool allStar =
                            pi.dativeMark == kDativeStar && pj.dativeMark == kDativeStar && pk.dativeMark == kDativeStar;
                        // In a small ring the ring's own angle applies, unless all three atoms
                        // carry the star mark. Then 0 means no term, and the test after these
                        // cases drops the angle.
                        if (ringSize == 4) theta0 = allStar ? 0 : 90;
                        else if (ringSize == 3) theta0 = allStar ? 0 : 60;
                        if (pj.dativeMark == kDativeStar && ringSize != 3 && at == 1) {
                            theta0 = 180;
                            ka = 0.037500000000000006;
                        }
                        if (pj.dativeMark == kDativePlus) {
                            const bool endsMetal = isMetal(Z[i]) && isMetal(Z[k]);
                            // A linear centre outside rings is held straight unless both ends are
                            // metals. The constant stays 0 here, so the empirical formula supplies
                            // it.
                            if (nAt >= 2 && ringSize == 0 && pj.lin == 1 && !endsMetal) {
                                theta0 = 180;
                                step = -2;
                            } else if (nAt > 2 && (ringSize == 3 || ringSize == 4) && endsMetal) {
                                const int r = findAngleRule(at, -1000, j, -1000);
                                if (r >= 0) {
                                    ka = gMmffAngles.ang.rules[r].a;
                                    theta0 = gMmffAngles.ang.rules[r].b;
                                } else {
                                    step = -2;
                                    cosine = true;
                                    theta0 = 100;
                                    ka = ringSize == 3 ? 0.15000000000000002 : 0.675;
                                }
                            } else if (nAt > 2 && ringSize == 0 && pj.arom != 0) {
                                step = -2;
                                cosine = true;
                                theta0 = 130;
                                ka = 0.15000000000000002;
                            }
                        }
                    }
                }
                // Tested in degrees, where 0 is the mark for no angle. The -90 mark passes because
                // its size is compared.
                if (std::fabs(theta0) <= 1.0) {
                    addPair(&pars->noAnglePairs, i, k);
                    setupOop();
                    continue;
                }
                theta0 *= kDegToRad;
                // Empirical constant: beta * Zi * Zk * Cj * exp(-2D) / ((r1 + r2) * theta0^2),
                // with theta0 in radians and D measuring how unequal the bonds are. Three carbons
                // with both bonds 1.5 and 109.45 degrees give 1.75 * 6.220 * 1.016 / (3.0 *
                // 3.649), about 1.01.
                if (ka == 0.0 && empiricalAllowed) {
                    double beta = 1.75;
                    if (ringSize == 4) beta *= 0.85;
                    if (ringSize == 3) beta *= 0.05;
                    const int trow = transitionRow(Z[j]);
                    if (trow > 0) beta *= 0.4 - 0.02 * trow;
                    const double r1 = pars->bondR0[bi], r2 = pars->bondR0[bk];
                    const double D = (r1 - r2) * (r1 - r2) / ((r1 + r2) * (r1 + r2));
                    ka = beta * angleZ(Z[i]) * angleZ(Z[k]) * angleC(Z[j]) * std::exp(-2.0 * D) /
                         ((r1 + r2) * theta0 * theta0);
                    // Reached when one of the elements has no factor. For an ordinary angle
                    // outside small rings and transition metals this gives 0.75 * 1.75 = 1.3125.
                    if (ka == 0.0) ka = 0.75 * beta;
                }
                const int kindI = isConnc(pars->bondTable, i, j) != 0 ? 1 : 0;
                const int kindK = isConnc(pars->bondTable, k, j) != 0 ? 1 : 0;
                // A dummy atom at an end takes part just if the bond table really connects it to
                // the centre.
                if ((Z[i] == 0 && kindI == 0) || (Z[k] == 0 && kindK == 0)) {
                    setupOop();
                    continue;
                }
                // Angles ending on a dummy atom use the cosine form, whatever rule supplied their
                // values.
                if (Z[i] == 0 || Z[k] == 0) cosine = true;
                if (cosine) {
                    if (pars->nUbAngles >= pars->nUbCapacity && getUFFangSpace(16, pars) != 0) return 12;
                    AngleTerm e{bi, bk, i, j, k};
                    double product = 1.0;
                    // A dummy end that belongs to a centroid record is stored as -1 - c, so record
                    // 2 becomes -3 and cannot be mistaken for an atom. The constant is divided by
                    // the member counts: one end with five members gives ka / 5, two such ends ka
                    // / 25.
                    for (int* end : {&e.i, &e.k}) {
                        if (Z[*end] != 0) continue;
                        for (int c = 0; c < pars->nLigPts; ++c)
                            if (pars->ligPts[c].tethered == *end) {
                                product *= std::max(1, pars->ligPts[c].memberCount);
                                *end = -1 - c;
                                break;
                            }
                    }
                    pars->ubTerms[pars->nUbAngles] = e;
                    cosineParams(theta0, ka / product, &pars->ubPar[pars->nUbAngles]);
                    ++pars->nUbAngles;
                    setupOop();
                    continue;
                }
                // The two lists grow towards each other in one array, so their sum must stay below
                // the capacity or one would overwrite the other.
                if (pars->nBends + pars->nStrBends >= capacity) {
                    KX_printf("Unable to allocate space to store in Angle/Oop tables\n");
                    return 12;
                }
                if (theta0 < kLinearLimit) {
                    // Stretch-bend type from the angle type. Where just one of the two bonds has
                    // index 1, the side matters: angle type 1 becomes 1 when it is the i-j bond
                    // and 2 when it is the k-j bond, and likewise 6 or 7 and 9 or 10 in small
                    // rings.
                    int sbt;
                    switch (at) {
                        case 0: sbt = 0; break;
                        case 1: sbt = bti == 1 ? 1 : 2; break;
                        case 2: sbt = 3; break;
                        case 3: sbt = 5; break;
                        case 4: sbt = 4; break;
                        case 5: sbt = bti == 1 ? 6 : 7; break;
                        case 6: sbt = 8; break;
                        case 7: sbt = bti == 1 ? 9 : 10; break;
                        case 8: sbt = 11; break;
                        default: sbt = 12; break;
                    }
                    double kij = 0.0, kkj = 0.0;
                    int sbNote = 0;
                    // A star-marked centre skips both the rule tables and the defaults, so its
                    // stretch-bend constants stay 0.
                    const bool star = pj.dativeMark == kDativeStar;
                    int sbRule = -1;
                    int ti = types[i], tk = types[k], qsbt = sbt;
                    if (!star) {
                        int a = ti, c = tk;
                        // The lookup wants the lower end type first. Exchanging the ends also
                        // moves the index-1 bond to the other side, so the one-sided types 1/2,
                        // 6/7 and 9/10 change places.
                        if (c < a) {
                            std::swap(a, c);
                            const int swapPairs[3][2] = {{1, 2}, {6, 7}, {9, 10}};
                            for (const auto& p : swapPairs) {
                                if (qsbt == p[0]) qsbt = p[1];
                                else if (qsbt == p[1]) qsbt = p[0];
                            }
                        }
                        // With equal end types, type 2 is the mirror image of type 1, so it is
                        // looked up as 1 and its constants are turned round below.
                        if (a == c && qsbt == 2) qsbt = 1;
                        sbRule = findStbnRule(qsbt, a, types[j], c);
                        // Fallbacks for the same centre: first with both end types wild, then with
                        // the stretch-bend type given as -1 as well.
                        if (sbRule < 0) sbRule = findStbnRule(sbt, 0, types[j], 0);
                        if (sbRule < 0) sbRule = findStbnRule(-1, 0, types[j], 0);
                    }
                    if (sbRule >= 0) {
                        const MmffAngleRule& R = gMmffAngles.stbn.rules[sbRule];
                        // Puts the two constants back in the order of i and k. With equal ends the
                        // row is read reversed, which suits type 2 looked up as 1; type 1 itself
                        // needs the straight order, so the next line undoes the reversal.
                        bool swapped = !(ti < tk);
                        if (sbt == 1 && R.at == 1 && ti == tk) swapped = !swapped;
                        kij = swapped ? R.b : R.a;
                        kkj = swapped ? R.a : R.b;
                    } else if (!star && at != 9) {
                        // Without a rule the constants come from the periodic rows of the three
                        // atoms, again with the lower end first and then put back in order. If
                        // that fails too, both sides get a flat value, provided none of the atoms
                        // is a dummy.
                        const int ri = periodicRow(Z[i]), rj = periodicRow(Z[j]), rk = periodicRow(Z[k]);
                        const int d = findDfsbRule(std::min(ri, rk), rj, std::max(ri, rk));
                        sbNote = -1;
                        if (d >= 0) {
                            const MmffDfsbRule& R = gMmffAngles.dfsb[d];
                            kij = ri < rk ? R.a : R.b;
                            kkj = ri < rk ? R.b : R.a;
                        } else if (Z[i] != 0 && Z[j] != 0 && Z[k] != 0) {
                            kij = kkj = (pj.geometry != 0 && pj.atomicNumber == 0) ? 0.02 : 0.25;
                            sbNote = -2;
                        }
                    }
                    // The slot number also indexes notes, so the three writes below belong
                    // together.
                    const int e = pars->nBends++;
                    pars->angleTerms[e] = AngleTerm{bi, bk, i, j, k};
                    pars->anglePar[e] = MmffAngleParams{theta0, ka, kij, kkj};
                    notes[e] = AngleNote{rule >= 0 ? step : step == -2 ? -2 : -1, sbNote};
                } else {
                    // With a capacity of 10 the first linear angle takes slot 9 and the next slot
                    // 8. Readers must walk them from the back, as the printout does.
                    const int e = capacity - 1 - pars->nStrBends++;
                    pars->angleTerms[e] = AngleTerm{bi, bk, i, j, k};
                    pars->anglePar[e] = MmffAngleParams{theta0, ka, 0.0, 0.0};
                    linearNotes[e] = rule >= 0 ? step : step == -2 ? -2 : -1;
                }
                setupOop();
            }
        }
    }

    if (printLevel > 2) {
        KX_printf("\nAngle Terms Used:");
        if (pars->nBends > 0) KX_printf("%21s    F2      Angle        aKij     aKji\n", " k*th'^2*(1+th'/0.007)");
        else KX_printf("\n");
        for (int e = 0; e < pars->nBends; ++e) {
            const AngleTerm& t = pars->angleTerms[e];
            const MmffAngleParams& p = pars->anglePar[e];
            KX_printf("%5d : %4s -%4s -%4s [%2d-%2d] ) =>", e + 1, setupLabel(pars, t.i).text,
                      setupLabel(pars, t.j).text, setupLabel(pars, t.k).text, pars->bondTypeIndex[t.bondIJ],
                      pars->bondTypeIndex[t.bondKJ]);
            KX_printf(" %8.4f , %7.3f, %c %8.4f  %8.4f %s", p.ka, p.theta0 * kRadToDeg, ruleMark(notes[e].rule),
                      p.kbaIJK, p.kbaKJI, notes[e].sb == 0 ? " \n" : notes[e].sb == -1 ? "*\n" : "x\n");
        }
        if (pars->nStrBends > 0) {
            KX_printf("\nLinear Angle Terms Used: k*(1+cos(theta))\n");
            for (int s = 0; s < pars->nStrBends; ++s) {
                const int e = capacity - 1 - s;
                const AngleTerm& t = pars->angleTerms[e];
                KX_printf("%5d : %4s -%4s -%4s (%3d -%3d ) => %8.4f , %6.2f ", s + 1, setupLabel(pars, t.i).text,
                          setupLabel(pars, t.j).text, setupLabel(pars, t.k).text, t.bondIJ + 1, t.bondKJ + 1,
                          pars->anglePar[e].ka, 180.0);
                const int note = linearNotes[e];
                if (note == 0) KX_printf("\n");
                else if (note > 0) KX_printf("%d\n", note);
                else KX_printf(note == -1 ? "*\n" : "x\n");
            }
        }
        if (pars->nUbAngles > 0) {
            KX_printf("\nTerms of Form U: k*(C0 + C1*cos(theta) + C2*cos(2*theta)) + C3*cos^2(2*theta)\n");
            for (int e = 0; e < pars->nUbAngles; ++e) {
                const AngleTerm& t = pars->ubTerms[e];
                const CosineAngleParams& p = pars->ubPar[e];
                // Undoes the centroid coding: -3 gives record 2, whose tethered atom supplies the
                // label.
                auto end = [&](int a) { return a >= 0 ? a : pars->ligPts[-1 - a].tethered; };
                KX_printf("%5d : %4s -%4s -%4s => %8.4f , %6.2f %6.2f %6.2f %6.2f", e + 1,
                          setupLabel(pars, end(t.i)).text, setupLabel(pars, t.j).text,
                          setupLabel(pars, end(t.k)).text, p.k, p.c0, p.c1, p.c2, p.c3);
                // For the general series the reference angle is recovered from cos(theta0) = -c1 /
                // (4 c2). With the coefficients of 120 degrees that is -(2/3) / (4/3) = -0.5. The
                // C3 form has no c2, hence the separate branch before the division.
                if (p.c2 == 0.0 && p.c3 != 0.0) KX_printf(" (90/180)\n");
                else if (p.c2 == 0.0) KX_printf(" (%6.2f)\n", 180.0);
                else KX_printf(" (%6.2f)\n", std::acos(std::max(-1.0, std::min(1.0, -p.c1 / (4 * p.c2)))) * kRadToDeg);
            }
        }
        KX_printf("\nOOP Terms Used:\n");
        // The last number printed is the lookup score: 0 for an exact match on the atoms' own
        // types, higher for wildcards and equivalences.
        for (int e = 0; e < pars->nOops; ++e) {
            const OopTerm& t = pars->oopTerms[e];
            KX_printf("%5d : %4s -%4s -%4s;%4s => %8.4f *<wilson-angle>^2 %d\n", e + 1, setupLabel(pars, t.a).text,
                      setupLabel(pars, t.centre).text, setupLabel(pars, t.c).text, setupLabel(pars, t.d).text,
                      pars->oopPar[e], oopLevel[e]);
        }
    }
    // The tables are released when the parameter file is not being kept loaded. A null file leaves
    // them in memory for the next call.
    if (file != nullptr && file->loadState == kMerckNotLoaded) freeFmerckb3();
    return 0;
}
