/*
 * Changes finished force-field term lists to suit a job's constraints and later changes them back.
 * fixCons first moves terms inside rigid parts past the list counts, then writes restraint terms
 * behind the ordinary ones and switches off the terms they replace. For each constraint, results
 * and saved note what was replaced, and dropOrigins notes the old places of the moved terms.
 * unsetCons reads these notes, undoing the restraints last to first and then the rigid moves. In
 * between, the constraints, the force-field code and the order of the lists must stay as they are.
 */
#include "mechanics/forcefield/ForceFieldConstraints.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Restraints.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetupInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kDegToRad = 0.01745329252;

// The lists whose rigid entries move past the count.
enum DropList { kDropBends, kDropLinear, kDropUb, kDropHarmonic, kDropOops, kDropTorsions, kDropLists };

// Chooses the angle storage: harmonic fields use angle1Terms, the others angleTerms and ubTerms. A
// record without a job counts as MMFF94. fixCons and unsetCons both ask here, so the code must not
// change between them.
bool harmonicField(const MerckPars* pars) {
    const int ff = pars->mol != nullptr ? pars->mol->options.forceField : kFFMmff94;
    return ff == kFFSybyl || ff == kFFCharmm || (ff >= 50 && ff <= 55);
}

const char* label(const MerckPars* pars, int atom) {
    // Four slots used in turn let one message print up to four labels; a fifth call would
    // overwrite the first text.
    static thread_local SetupLabel l[4];
    static thread_local int next = 0;
    SetupLabel& slot = l[next++ & 3];
    slot = atom >= 0 ? setupLabel(pars, atom) : SetupLabel{};
    return slot.text;
}

// Rigid: every atom shares one mobility value that is neither 1 nor negative.
bool rigid(const int32_t* mobility, std::initializer_list<int> atoms) {
    // Without a mobility array no term is dropped.
    if (mobility == nullptr) return false;
    int value = -1;
    bool first = true;
    for (int a : atoms) {
        if (a < 0) return false;
        if (first) value = mobility[a], first = false;
        else if (mobility[a] != value) return false;
    }
    // Atoms with values 2 and 2, or 0 and 0, form a rigid group; 1 and 1, 2 and 3, or -1 and -1 do
    // not.
    return value != 1 && value >= 0;
}

// Reorders count entries of stride elements: the entry at new position p
// is the old entry order[p].
template <class T>
void permute(T* array, int stride, const std::vector<int>& order) {
    if (array == nullptr || order.empty()) return;
    // The order covers the whole list, so its size is also the number of entries. The copy is
    // needed because entries are overwritten while others still have to be read.
    std::vector<T> copy(array, array + order.size() * stride);
    for (size_t p = 0; p < order.size(); ++p)
        std::memcpy(array + p * stride, copy.data() + order[p] * stride, sizeof(T) * stride);
}

// Inverse of permute.
template <class T>
void unpermute(T* array, int stride, const int32_t* order, int count) {
    if (array == nullptr || count <= 0) return;
    // Sends the entry at p back to order[p]. With the order 0, 2, 1, the entry now at position 1
    // returns to position 2, where permute took it from.
    std::vector<T> copy(array, array + static_cast<size_t>(count) * stride);
    for (int p = 0; p < count; ++p)
        std::memcpy(array + static_cast<size_t>(order[p]) * stride, copy.data() + static_cast<size_t>(p) * stride,
                    sizeof(T) * stride);
}

// Kept entries first, then the rigid ones, each in their order; returns
// the kept count and the order.
std::vector<int> keptFirst(int count, const std::vector<char>& isRigid, int* kept) {
    // Flags 0, 1, 0 give the order 0, 2, 1 and a kept count of 2.
    std::vector<int> order;
    for (int e = 0; e < count; ++e)
        if (!isRigid[e]) order.push_back(e);
    *kept = static_cast<int>(order.size());
    for (int e = 0; e < count; ++e)
        if (isRigid[e]) order.push_back(e);
    return order;
}

// Moves a torsion entry (7 ints, 4 doubles) from one position to another,
// shifting those between.
void moveTorsion(MerckPars* pars, int from, int to) {
    // Moving entry 1 of A B C D to position 3 gives A C D B, and the call with the positions
    // exchanged restores A B C D. unsetCons relies on this.
    if (from == to) return;
    int32_t t[7];
    double v[4];
    std::memcpy(t, pars->torsionTerms + 7 * from, sizeof t);
    std::memcpy(v, pars->torsionPar + 4 * from, sizeof v);
    const int step = from < to ? 1 : -1;
    for (int p = from; p != to; p += step) {
        std::memcpy(pars->torsionTerms + 7 * p, pars->torsionTerms + 7 * (p + step), sizeof t);
        std::memcpy(pars->torsionPar + 4 * p, pars->torsionPar + 4 * (p + step), sizeof v);
    }
    std::memcpy(pars->torsionTerms + 7 * to, t, sizeof t);
    std::memcpy(pars->torsionPar + 4 * to, v, sizeof v);
}

int findBondEntry(const MerckPars* pars, int a, int b) {
    // Bond entries hold the lower atom first, so the pair is sorted before the search. Restraint
    // entries lie past both counts and are not found; -1 means no bond.
    const int lo = std::min(a, b), hi = std::max(a, b);
    for (int e = 0; e < pars->nBondsQ + pars->nBondsH; ++e)
        if (pars->bondAtoms[e].i == lo && pars->bondAtoms[e].j == hi) return e;
    return -1;
}

template <class T>
bool growTo(T** array, int used, int needed) {
    // The old block is freed after the new one exists, so a failure leaves the array as it was.
    // Entries from used on are not initialised, and the caller keeps track of the capacity.
    T* grown = static_cast<T*>(mallocR(sizeof(T) * static_cast<size_t>(needed > 0 ? needed : 1)));
    if (grown == nullptr) return false;
    if (*array != nullptr && used > 0) std::memcpy(grown, *array, sizeof(T) * static_cast<size_t>(used));
    std::free(*array);
    *array = grown;
    return true;
}

// Rigid terms move past their counts (bonds: negated constants).
void dropRigidTerms(MerckPars* pars, const int32_t* mob, int printLevel) {
    const bool harmonic = harmonicField(pars);
    int dropped = 0;
    for (int e = 0; e < pars->nBondsQ + pars->nBondsH; ++e) {
        const BondTerm& b = pars->bondAtoms[e];
        // Bonds are negated in place and not moved, because angle and torsion terms refer to them
        // by entry number. The test on the constant leaves one that is already zero or negative
        // alone.
        if (!rigid(mob, {b.i, b.j}) || pars->bondK[e] <= 0) continue;
        pars->bondK[e] = -pars->bondK[e];
        ++dropped;
        if (printLevel > 2) KX_printf("Zeroing rigid bond force: %4s -%4s\n", label(pars, b.i), label(pars, b.j));
    }
    if (dropped > 0 && printLevel > 1) KX_printf("Dropped %d rigid bond forces\n", dropped);
    pars->droppedBonds = dropped;

    // Origins of every list, for unsetCons.
    const int sizes[kDropLists] = {pars->nBends,   pars->nStrBends, pars->nUbAngles,
                                   pars->nAngles1, pars->nOops,     pars->nTors};
    int total = 0;
    for (int l = 0; l < kDropLists; ++l) {
        // Each list gets its own stretch of dropOrigins. Sizes 5, 1 and 3 would start at 0, 5 and
        // 6, with the next at 9. The sizes are read before the counts shrink, as unsetCons needs
        // the full lengths.
        pars->dropOriginStart[l] = total;
        total += sizes[l];
    }
    pars->dropOriginStart[kDropLists] = total;
    std::free(pars->dropOrigins);
    pars->dropOrigins = static_cast<int32_t*>(mallocR(sizeof(int32_t) * static_cast<size_t>(total + 1)));
    auto record = [&](int list, const std::vector<int>& order) {
        if (pars->dropOrigins == nullptr) return;
        for (size_t p = 0; p < order.size(); ++p) pars->dropOrigins[pars->dropOriginStart[list] + p] = order[p];
    };
    auto anglesOf = [&](const AngleTerm* t, int count, std::vector<char>* flags, const char* message) {
        int n = 0;
        // Resets the flags to this list's length, since one vector serves several lists in turn.
        flags->assign(count, 0);
        for (int e = 0; e < count; ++e) {
            const int i = t[e].i, k = t[e].k;
            if (!rigid(mob, {i, t[e].j, k})) continue;
            (*flags)[e] = 1;
            ++n;
            if (printLevel > 2) KX_printf(message, label(pars, i), label(pars, t[e].j), label(pars, k));
        }
        return n;
    };
    std::vector<char> flags;
    int kept = 0, n = 0;
    if (harmonic) {
        // Only the harmonic stretch of dropOrigins is written for angles in this branch; unsetCons
        // makes the same choice and so never reads the unwritten ones.
        n = anglesOf(pars->angle1Terms, pars->nAngles1, &flags, "Dropping rigid angle force: %4s -%4s -%4s\n");
        auto order = keptFirst(pars->nAngles1, flags, &kept);
        permute(pars->angle1Terms, 1, order);
        permute(pars->angle1Par, 1, order);
        record(kDropHarmonic, order);
        pars->nAngles1 = kept;
        pars->droppedBends = n;
        if (n > 0 && printLevel > 1) KX_printf("Dropped %d rigid angle forces\n", n);
    } else {
        // Noted before nUbAngles shrinks: angle restraints start at this base, behind the dropped
        // entries, which would otherwise be overwritten.
        pars->ubRestrBase = pars->nUbAngles;
        n = anglesOf(pars->angleTerms, pars->nBends, &flags, "Dropping rigid angle force: %4s -%4s -%4s\n");
        auto order = keptFirst(pars->nBends, flags, &kept);
        permute(pars->angleTerms, 1, order);
        permute(pars->anglePar, 1, order);
        record(kDropBends, order);
        // The rigid entries remain in the array just past the new count, where the loops bounded
        // by it no longer reach them.
        pars->nBends = kept;
        pars->droppedBends = n;
        const int nUb = anglesOf(pars->ubTerms, pars->nUbAngles, &flags, "Dropping rigid angle force: %4s -%4s -%4s\n");
        order = keptFirst(pars->nUbAngles, flags, &kept);
        permute(pars->ubTerms, 1, order);
        permute(pars->ubPar, 1, order);
        record(kDropUb, order);
        pars->nUbAngles = kept;
        pars->droppedUbAngles = nUb;
        if (n + nUb > 0 && printLevel > 1) KX_printf("Dropped %d rigid angle forces\n", n + nUb);
        // Linear block: rigid entries to its inner end.
        const int base = pars->nAngleSlots - pars->nStrBends;
        const int nLin = anglesOf(pars->angleTerms + base, pars->nStrBends, &flags,
                                  "Dropping rigid linear angle: %4s -%4s -%4s\n");
        // This block fills the last nStrBends slots, so a smaller count moves its start, not its
        // end. Rigid entries therefore go first. With 20 slots and 4 linear angles the block
        // starts at 16; one rigid entry goes to 16, and with the count at 3 the block starts at
        // 17.
        std::vector<int> linOrder;
        for (int e = 0; e < pars->nStrBends; ++e)
            if (flags[e]) linOrder.push_back(e);
        for (int e = 0; e < pars->nStrBends; ++e)
            if (!flags[e]) linOrder.push_back(e);
        permute(pars->angleTerms + base, 1, linOrder);
        permute(pars->anglePar + base, 1, linOrder);
        record(kDropLinear, linOrder);
        pars->nStrBends -= nLin;
        pars->droppedLinear = nLin;
        if (nLin > 0 && printLevel > 1) KX_printf("Dropped %d rigid linear-angle forces\n", nLin);
    }
    flags.assign(pars->nOops, 0);
    n = 0;
    for (int e = 0; e < pars->nOops; ++e) {
        const OopTerm& o = pars->oopTerms[e];
        if (!rigid(mob, {o.a, o.centre, o.c, o.d})) continue;
        flags[e] = 1;
        ++n;
        if (printLevel > 2)
            KX_printf("Dropping rigid OOP force: %4s -%4s -%4s; %4s\n", label(pars, o.a), label(pars, o.centre),
                      label(pars, o.c), label(pars, o.d));
    }
    auto order = keptFirst(pars->nOops, flags, &kept);
    permute(pars->oopTerms, 1, order);
    permute(pars->oopPar, 1, order);
    // The optional torsion values of the out-of-plane terms, four per entry, have to follow the
    // same order as the terms.
    if (pars->oopTorPar != nullptr) permute(pars->oopTorPar, 4, order);
    record(kDropOops, order);
    pars->nOops = kept;
    pars->droppedOops = n;
    if (n > 0 && printLevel > 1) KX_printf("Dropped %d rigid OOP forces\n", n);
    flags.assign(pars->nTors, 0);
    n = 0;
    for (int e = 0; e < pars->nTors; ++e) {
        const int32_t* t = pars->torsionTerms + 7 * e;
        if (!rigid(mob, {t[0], t[1], t[2], t[3]})) continue;
        flags[e] = 1;
        ++n;
        if (printLevel > 2)
            KX_printf("Dropping rigid torsion term: %4s -%4s -%4s -%4s\n", label(pars, t[0]), label(pars, t[1]),
                      label(pars, t[2]), label(pars, t[3]));
    }
    order = keptFirst(pars->nTors, flags, &kept);
    // An entry has seven integers, four atoms and three bond entries, and four parameters in a
    // parallel array. Both arrays must be reordered alike.
    permute(pars->torsionTerms, 7, order);
    permute(pars->torsionPar, 4, order);
    if (pars->torsionOffsets != nullptr) permute(pars->torsionOffsets, 1, order);
    record(kDropTorsions, order);
    pars->nTors = kept;
    pars->droppedTorsions = n;
    if (n > 0 && printLevel > 1) KX_printf("Dropped %d rigid torsion forces\n", n);

    // Non-bonded pairs inside rigid parts.
    const int nAtoms = pars->nAtoms;
    initPairList(&pars->ignoredPairs14, nAtoms, pars->pairs14.count / 2 + 10);
    int pairsDropped = 0;
    auto takeRigid = [&](PairList* from, PairList* keep, int number) {
        // The pairs are gathered first and removed afterwards, because delPair changes the list
        // that the loop walks over.
        std::vector<std::pair<int, int>> gone;
        for (int c = 0; c < from->count; ++c) {
            // A key joins two atoms as a * stride + b: with stride 100, key 305 is the pair 3 and
            // 5.
            const int a = from->keys[c] / from->stride, b = from->keys[c] % from->stride;
            if (rigid(mob, {a, b})) gone.push_back({a, b});
        }
        for (auto [a, b] : gone) {
            // Pairs given a keep list can be merged back by unsetCons. The other calls pass null,
            // and their pairs are not remembered.
            if (keep != nullptr) addPair(keep, a, b);
            delPair(from, a, b);
            ++pairsDropped;
            if (printLevel > 2)
                KX_printf("Dropping rigid nonbonded term: (%d) %4s -%4s\n", number, label(pars, a), label(pars, b));
        }
    };
    if ((pars->engineFlags & 0x700u) != 0 && pars->nbRanges[6] < 2e16) {
        takeRigid(&pars->pairs14, &pars->ignoredPairs14, 14);
        // The second ignored list is set up in this branch alone, so unsetCons looks at its count
        // before merging it.
        initPairList(&pars->ignoredPairs15x, nAtoms, pars->pairs15x.count / 2 + 10);
        takeRigid(&pars->pairs15x, &pars->ignoredPairs15x, 15);
    } else {
        takeRigid(&pars->pairs14, &pars->ignoredPairs14, 1);
        takeRigid(&pars->touchPairs, nullptr, 2);
        takeRigid(&pars->nearPairs, nullptr, 3);
        takeRigid(&pars->midPairs, nullptr, 4);
    }
    if (pairsDropped > 0 && printLevel > 1) {
        KX_printf("Dropped %d nonbonded terms from lists\n", pairsDropped);
        KX_printf("        May drop more long range terms\n");
    }
}

}  // namespace

int fixCons(MerckPars* pars, const int* consCount, const MmConstraint* cons, int32_t* results, double* saved,
            const uint32_t* flags, const int32_t* mobility) {
    // A null flags pointer means the flags of the work record, and a null consCount means no
    // constraints.
    const uint32_t flagWord = flags != nullptr ? *flags : pars->runFlags;
    const int count = consCount != nullptr ? *consCount : 0;
    const int printLevel = static_cast<int>(flagWord & 7u);
    MmMolecule* mol = pars->mol;
    const int nPins = mol != nullptr ? mol->nPinTargets : 0;
    if ((flagWord & 0x2000u) == 0 && count == 0 && (flagWord & 0x800u) == 0) return 0;
    const bool harmonic = harmonicField(pars);
    // Bit 0x2000 asks for the rigid drop. It runs before the restraints are built, so their
    // searches see the kept terms and the reduced counts.
    if ((flagWord & 0x2000u) != 0) dropRigidTerms(pars, mobility, printLevel);
    else if (!harmonic) pars->ubRestrBase = pars->nUbAngles;
    // Bit 0x800 asks for the restraints. On this return results and saved have not been written.
    if ((flagWord & 0x800u) == 0 || (count == 0 && nPins == 0)) return 0;

    if (printLevel > 2) KX_printf("\nMinimization performed under the following constraints:\n");
    int angleCount = 0, dihedralCount = 0, distanceCount = 0;
    for (int c = 0; c < count; ++c) {
        // A first pass counts the constraints by kind, so the arrays grow before any term is
        // changed.
        angleCount += cons[c].kind == 2;
        dihedralCount += cons[c].kind == 3;
        distanceCount += cons[c].kind == 1 || cons[c].kind == 6;
    }
    bool ok = true;
    if (harmonic) {
        if (pars->nAngles1 + angleCount + 1 > pars->nAngles1Capacity) {
            ok = growTo(&pars->angle1Terms, pars->nAngles1, pars->nAngles1 + angleCount + 1) &&
                 growTo(&pars->angle1Par, pars->nAngles1, pars->nAngles1 + angleCount + 1);
            if (ok) pars->nAngles1Capacity = pars->nAngles1 + angleCount + 1;
        }
    } else if (pars->ubTerms == nullptr || pars->ubRestrBase + angleCount + 1 > pars->nUbCapacity + pars->consKindCount[1] + 1) {
        // Copies up to the base and not merely up to nUbAngles, so the dropped entries behind the
        // count survive the move.
        const int used = pars->ubTerms != nullptr ? pars->ubRestrBase : 0;
        ok = growTo(&pars->ubTerms, used, pars->ubRestrBase + angleCount + 1) &&
             growTo(&pars->ubPar, used, pars->ubRestrBase + angleCount + 1);
        // Holds the slots gained beyond nUbCapacity. With a capacity of 10, a base of 8 and 5
        // angles, 14 slots are made and 3 is noted; the test above then finds 14 no larger than 10
        // + 3 + 1 and does not grow again.
        if (ok) pars->consKindCount[1] = std::max(pars->consKindCount[1], pars->ubRestrBase + angleCount - pars->nUbCapacity);
    }
    // Arrays of an earlier call are replaced. The extra entry in the new sizes avoids a request
    // for zero bytes when there is no dihedral.
    std::free(pars->torsRestrTerms);
    std::free(pars->torsRestrPar);
    pars->torsRestrTerms = static_cast<int32_t*>(mallocR(sizeof(int32_t) * 7 * static_cast<size_t>(dihedralCount + 1)));
    pars->torsRestrPar = static_cast<double*>(mallocR(sizeof(double) * 4 * static_cast<size_t>(dihedralCount + 1)));
    const int bondBase = pars->nBondsQ + pars->nBondsH;
    if (ok && bondBase + distanceCount > pars->bondCapacity) {
        // The arrays may still hold restraints of an earlier call, which is why nBondRestr enters
        // here and is reset further down.
        const int used = bondBase + pars->nBondRestr, needed = bondBase + distanceCount + 1;
        ok = growTo(&pars->bondAtoms, used, needed) && growTo(&pars->bondK, used, needed) &&
             growTo(&pars->bondR0, used, needed) && growTo(&pars->geomValues, used, needed);
        // The capacity is raised after the four parallel arrays have all grown; if one fails, the
        // smaller value still holds for each of them.
        if (ok) pars->bondCapacity = needed;
    }
    if (!ok || pars->torsRestrTerms == nullptr || pars->torsRestrPar == nullptr) {
        KX_printf("Unable to allocate space to store constraints\n");
        return 12;
    }
    pars->nBondRestr = 0;
    pars->nAngleRestr = 0;
    pars->nTorsRestr = 0;
    const int32_t* Z = pars->atomicNumbers;
    std::vector<int> restrained;
    for (int c = 0; c < count; ++c) {
        const MmConstraint& k = cons[c];
        // -1 means that nothing was replaced. Zero and above name the replaced term; distances
        // also use -2 to -5 for changes to the pair lists.
        results[c] = -1;
        saved[2 * c] = saved[2 * c + 1] = 0.0;
        const double sigma = k.weight;
        // Constraints number atoms from 1, the term lists from 0. An unused atom given as 0
        // becomes -1, for which label gives an empty text.
        const int a1 = k.atom1 - 1, a2 = k.atom2 - 1, a3 = k.atom3 - 1, a4 = k.atom4 - 1;
        if (k.kind == 1 || k.kind == 6) {
            // A positive weight is the force constant itself. Otherwise a default is scaled up: 0
            // gives 500 and -1 gives 1000.
            const double fc = sigma > 0 ? sigma : (1.0 - sigma) * 500.0;
            if (printLevel > 2) KX_printf(k.kind == 1 ? "    Bond length: %4s -%4s %13s r= %8.3f  sigma = %7.2f\n"
                                  : "    Bond length: %4s -%4s %13s r< %8.3f  sigma = %7.2f\n",
                      label(pars, a1), label(pars, a2), "", k.target, sigma);
            const int e = findBondEntry(pars, a1, a2);
            if (e >= 0) {
                if (printLevel > 2) KX_printf("%22s Overriding previous bond stretch term\n", "");
                saved[2 * c] = pars->bondK[e];
                saved[2 * c + 1] = pars->bondR0[e];
                // The old bond keeps its entry, which other terms refer to, and merely loses its
                // force; the restraint gets an entry of its own.
                pars->bondK[e] = 0.0;
                results[c] = e;
            } else {
                // The order of these lists is part of the result code: -2 is pairs14, -3
                // touchPairs and -4 nearPairs. unsetCons has the same array and must be changed
                // along with this one.
                PairList* lists[3] = {&pars->pairs14, &pars->touchPairs, &pars->nearPairs};
                for (int l = 0; l < 3 && results[c] == -1; ++l)
                    if (isPair(lists[l], a1, a2)) {
                        delPair(lists[l], a1, a2);
                        results[c] = -2 - l;
                    }
                // A restrained pair without a bond belongs in shortPairs. The code -5 says that it
                // was added there without coming from another list.
                if (!isPair(&pars->shortPairs, a1, a2)) {
                    addPair(&pars->shortPairs, a1, a2);
                    if (results[c] == -1) results[c] = -5;
                } else if (results[c] != -1) {
                    // Already short-range: put it back where it was.
                    addPair(lists[-2 - results[c]], a1, a2);
                    // Nothing has changed in the end, so the result goes back to -1 and unsetCons
                    // will leave the lists alone. The index is decoded as -2 minus the result: -3
                    // gives list 1.
                    results[c] = -1;
                }
            }
            // Restraints follow the last ordinary bond, so no existing entry number shifts.
            const int slot = bondBase + pars->nBondRestr++;
            pars->bondAtoms[slot] = BondTerm{std::min(a1, a2), std::max(a1, a2)};
            pars->bondK[slot] = fc;
            // The negative sign marks kind 6, an upper limit on the distance, against the fixed
            // length of kind 1.
            pars->bondR0[slot] = k.kind == 6 ? -k.target : k.target;
            restrained.insert(restrained.end(), {a1, a2});
        } else if (k.kind == 2) {
            const int i = std::min(a1, a3), j = a2, kk = std::max(a1, a3);
            if (printLevel > 2) KX_printf("    Bond angle : %4s -%4s -%4s %7sth= %8.3f  sigma = %7.2f\n", label(pars, i), label(pars, j),
                      label(pars, kk), "", k.target, sigma);
            const double theta0 = k.target * kDegToRad;
            AngleTerm entry{-1, -1, i, j, kk};
            if (harmonic) {
                for (int e = 0; e < pars->nAngles1 && results[c] == -1; ++e) {
                    const AngleTerm& t = pars->angle1Terms[e];
                    if (t.j == j && std::min(t.i, t.k) == i && std::max(t.i, t.k) == kk) {
                        if (printLevel > 2) KX_printf("%22s Overriding previous angle bend term\n", "");
                        results[c] = e;
                        saved[2 * c] = pars->angle1Par[e].k;
                        pars->angle1Par[e].k = 0.0;
                        // The replaced term is copied whole, so the restraint also takes over its
                        // bond entries.
                        entry = t;
                    }
                }
                const int slot = pars->nAngles1 + pars->nAngleRestr++;
                pars->angle1Terms[slot] = entry;
                pars->angle1Par[slot] = HarmonicAngleParams{theta0, (sigma > 0 ? sigma : (1.0 - sigma) * 10.0) *
                                                                        3282.806349658536};
            } else {
                // The search covers angleTerms first and turns to ubTerms when nothing was found;
                // the test on results ends each loop at its first match.
                for (int e = 0; e < pars->nBends && results[c] == -1; ++e) {
                    const AngleTerm& t = pars->angleTerms[e];
                    if (t.j == j && std::min(t.i, t.k) == i && std::max(t.i, t.k) == kk) {
                        if (printLevel > 2) KX_printf("%22s Overriding previous angle bend term\n", "");
                        results[c] = e;
                        saved[2 * c] = pars->anglePar[e].ka;
                        pars->anglePar[e].ka = 0.0;
                        entry = t;
                    }
                }
                for (int e = 0; e < pars->nUbAngles && results[c] == -1; ++e) {
                    const AngleTerm& t = pars->ubTerms[e];
                    // An entry that an earlier constraint has already negated is passed over, so
                    // it cannot be saved a second time with the wrong sign.
                    if (t.j == j && std::min(t.i, t.k) == i && std::max(t.i, t.k) == kk && pars->ubPar[e].k > 0) {
                        if (printLevel > 2) KX_printf("%22s Overriding previous angle bend term\n", "");
                        // One number serves two lists: with 12 bends, entry 3 of ubTerms is stored
                        // as 15. It can be decoded only while nBends keeps its present value.
                        results[c] = pars->nBends + e;   // past the MMFF94 list: the cosine-series entry
                        saved[2 * c] = pars->ubPar[e].k;
                        pars->ubPar[e].k = -pars->ubPar[e].k;
                        entry = t;
                    }
                }
                if (results[c] == -1) {
                    // An angle without a term of its own still needs its two bond entries; either
                    // is -1 where the atoms are not bonded.
                    entry.bondIJ = findBondEntry(pars, i, j);
                    entry.bondKJ = findBondEntry(pars, kk, j);
                }
                const int slot = pars->ubRestrBase + pars->nAngleRestr++;
                pars->ubTerms[slot] = entry;
                // Turns the target angle and the force constant into cosine-series parameters, the
                // form the neighbouring ubPar entries have. A weight of 0 stands for 5 and -1 for
                // 10 before the factor.
                cosineSeriesMinimum(theta0, (sigma > 0 ? sigma : (1.0 - sigma) * 5.0) * 32.82806349658536,
                                &pars->ubPar[slot]);
            }
            restrained.insert(restrained.end(), {a1, a2, a3});
        } else if (k.kind == 3) {
            int q[4] = {a1, a2, a3, a4};
            // Brings the lower central atom to the front: 8, 7, 2, 1 becomes 1, 2, 7, 8. The
            // comparison with the torsion list below tries this direction alone.
            if (q[2] < q[1]) std::reverse(q, q + 4);
            if (printLevel > 2) KX_printf("    Dihedral   : %4s -%4s -%4s -%4s %1sth= %8.3f  sigma = %7.2f\n", label(pars, q[0]),
                      label(pars, q[1]), label(pars, q[2]), label(pars, q[3]), "", k.target, sigma);
            int32_t* slot = pars->torsRestrTerms + 7 * pars->nTorsRestr;
            slot[0] = q[0];
            slot[1] = q[1];
            slot[2] = q[2];
            slot[3] = q[3];
            slot[4] = findBondEntry(pars, q[0], q[1]);
            slot[5] = findBondEntry(pars, q[1], q[2]);
            slot[6] = findBondEntry(pars, q[2], q[3]);
            for (int e = 0; e < pars->nTors; ++e) {
                const int32_t* t = pars->torsionTerms + 7 * e;
                if (t[0] == q[0] && t[1] == q[1] && t[2] == q[2] && t[3] == q[3]) {
                    if (printLevel > 2) KX_printf("%22s Overriding previous torsion term\n", "");
                    results[c] = e;
                    // The copied entry replaces the bond numbers looked up above with those of the
                    // existing torsion.
                    std::memcpy(slot, t, sizeof(int32_t) * 7);
                    // The torsion goes behind the count and is thereby switched off. With 5
                    // torsions, entry 1 moves to position 4 and the count drops to 4. Entry
                    // numbers noted by later constraints refer to the shifted list, which is why
                    // the undoing has to run backwards.
                    moveTorsion(pars, e, pars->nTors - 1);
                    --pars->nTors;
                    break;
                }
            }
            double* par = pars->torsRestrPar + 4 * pars->nTorsRestr++;
            const double theta0 = k.target * kDegToRad;
            par[0] = theta0;
            // The sine and cosine of the target are stored beside the angle, so that they are
            // worked out once per restraint.
            par[1] = std::cos(theta0);
            par[2] = std::sin(theta0);
            // A positive weight is used as it is. Down to -0.99 its size scales 500, so -0.5 gives
            // 250; from there on the general rule holds and -1 gives 1000.
            par[3] = sigma > 0 ? sigma : (sigma > -0.99 ? 500.0 * std::fabs(sigma) : (1.0 - sigma) * 500.0);
            // The scaling above would turn a weight of 0 into no force at all; this gives it the
            // default 500.
            if (sigma == 0.0) par[3] = 500.0;
            restrained.insert(restrained.end(), {a1, a2, a3, a4});
        } else if (k.kind == 4) {
            if (printLevel > 2) KX_printf("    Planar     : %4s -%4s -%4s -%4s %1s r= %8.3f  sigma = %7.2f\n", label(pars, a1),
                      label(pars, a2), label(pars, a3), label(pars, a4), "", k.target, sigma);
            const double fc = sigma > 0 ? sigma : (1.0 - sigma) * 10.0;
            int outer[3] = {a1, a3, a4};
            // The outer atoms are compared as a sorted set, since a constraint may name them in
            // any order; the centre has to be the second atom.
            std::sort(outer, outer + 3);
            for (int e = 0; e < pars->nOops; ++e) {
                OopTerm& o = pars->oopTerms[e];
                int mine[3] = {o.a, o.c, o.d};
                std::sort(mine, mine + 3);
                if (o.centre == a2 && std::equal(mine, mine + 3, outer)) {
                    if (printLevel > 2) KX_printf("%22s Overriding previous torsion term\n", "");
                    results[c] = e;
                    saved[2 * c] = pars->oopPar[e];
                    // An existing term carries the restraint itself with a new constant, so no
                    // entry is added. The target value is printed but does not enter the term.
                    pars->oopPar[e] = fc;
                    break;
                }
            }
            if (results[c] == -1) {
                if (pars->nOops >= std::max(1, pars->oopCapacity)) {
                    KX_printf("WARNING: too many planar constraints\n");
                    return 12;
                }
                OopTerm& o = pars->oopTerms[pars->nOops];
                o = OopTerm{a1, a2, a3, a4, findBondEntry(pars, a1, a2), findBondEntry(pars, a3, a2),
                            findBondEntry(pars, a4, a2), 0};
                // The new term counts as an ordinary one, and results stays at -1. unsetCons takes
                // that pair of facts as the sign to lower nOops again.
                pars->oopPar[pars->nOops++] = fc;
            }
            restrained.insert(restrained.end(), {a1, a2, a3, a4});
        }
    }
    // A restrained ligand point switches its centroid's tether on.
    if (!harmonic && Z != nullptr)
        for (int a : restrained)
            if (a >= 0 && Z[a] == 0)
                for (int c = 0; c < pars->nLigPts; ++c)
                    if (pars->ligPts[c].tethered == a && pars->ligPtK != nullptr)
                        pars->ligPtK[c] = pars->ligPtK[c] < 0 ? -pars->ligPtK[c] : pars->ligPtK[c] == 0 ? 9.5 : pars->ligPtK[c];
    for (int p = 0; p < nPins && mol->pinTargets != nullptr; ++p) {
        PinTarget& pin = mol->pinTargets[p];
        // Writes the constant into the job's own pin record: 0 becomes 500 and -1 becomes 1000,
        // while a positive value stays.
        pin.k = pin.k > 0 ? pin.k : (1.0 - pin.k) * 500.0;
        if (printLevel > 2)
            KX_printf("    Pinned atom: %4s  %4s %13s r< %8.3f  sigma = %7.2f\n", label(pars, mol->pinTargetAtoms[p]), "",
                  "", pin.tolerance, pin.k);
    }
    return 0;
}

// Undoes fixCons and needs the same constraints, results and saved values. The steps have an
// order: restraints go first, because their entry numbers refer to the lists with the rigid terms
// still outside the counts. Then the rigid terms return, and the pair lists come last.
int unsetCons(MerckPars* pars, const int* consCount, const MmConstraint* cons, int32_t* results, double* saved,
              const double* coordinates) {
    const int count = consCount != nullptr ? *consCount : 0;
    const bool harmonic = harmonicField(pars);
    for (int e = 0; e < pars->nBondsQ + pars->nBondsH; ++e)
        if (pars->bondK[e] < 0) pars->bondK[e] = -pars->bondK[e];
    // Restraints, last first, so that moved torsions go back in order.
    for (int c = count - 1; c >= 0; --c) {
        const MmConstraint& k = cons[c];
        const int r = results[c];
        const int a1 = k.atom1 - 1, a2 = k.atom2 - 1;
        if (k.kind == 1 || k.kind == 6) {
            // Three cases need undoing: a replaced bond gets its values back, a pair taken from a
            // list returns there, and a pair that was only added is removed. For -1 the lists were
            // left unchanged.
            if (r >= 0) {
                pars->bondK[r] = saved[2 * c];
                pars->bondR0[r] = saved[2 * c + 1];
            } else if (r <= -2 && r >= -4) {
                PairList* lists[3] = {&pars->pairs14, &pars->touchPairs, &pars->nearPairs};
                delPair(&pars->shortPairs, a1, a2);
                addPair(lists[-2 - r], a1, a2);
            } else if (r == -5) {
                delPair(&pars->shortPairs, a1, a2);
            }
            if (pars->nBondRestr > 0) --pars->nBondRestr;
        } else if (k.kind == 2 && r >= 0) {
            // An entry number of nBends or more belongs to ubTerms. That holds here because nBends
            // is raised to its full value only further down. The ubPar constant is turned back if
            // it is still the exact negative of the saved one.
            if (harmonic) pars->angle1Par[r].k = saved[2 * c];
            else if (r < pars->nBends) pars->anglePar[r].ka = saved[2 * c];
            else if (pars->ubPar[r - pars->nBends].k == -saved[2 * c]) pars->ubPar[r - pars->nBends].k = saved[2 * c];
        } else if (k.kind == 3 && r >= 0) {
            // Reopens the slot just behind the count and moves its torsion back to entry r, the
            // reverse of the step in fixCons.
            ++pars->nTors;
            moveTorsion(pars, pars->nTors - 1, r);
        } else if (k.kind == 4) {
            // With a saved entry the old constant returns; otherwise the term had been appended,
            // and lowering the count removes it.
            if (r >= 0) pars->oopPar[r] = saved[2 * c];
            else if (pars->nOops > 0) --pars->nOops;
        }
        results[c] = -1;
    }
    pars->nTorsRestr = 0;
    pars->nAngleRestr = 0;
    // The dispatcher leaves the restraint component alone once no restraint
    // is left; it must not keep this run's value.
    pars->eComp[16] = 0.0;
    MmMolecule* mol = pars->mol;
    // The cleared constants mean that the next fixCons will give these pins the default of 500.
    if (mol != nullptr && mol->pinTargets != nullptr)
        for (int p = 0; p < mol->nPinTargets; ++p) mol->pinTargets[p].k = 0.0;

    // Rigid terms back in their places.
    if (pars->dropOrigins != nullptr) {
        const int32_t* o = pars->dropOrigins;
        const int* s = pars->dropOriginStart;
        if (harmonic) {
            // The count grows back by the dropped number, and the stretch length in
            // dropOriginStart, taken before the drop, covers the full list again.
            pars->nAngles1 += pars->droppedBends;
            unpermute(pars->angle1Terms, 1, o + s[kDropHarmonic], s[kDropHarmonic + 1] - s[kDropHarmonic]);
            unpermute(pars->angle1Par, 1, o + s[kDropHarmonic], s[kDropHarmonic + 1] - s[kDropHarmonic]);
        } else {
            pars->nBends += pars->droppedBends;
            unpermute(pars->angleTerms, 1, o + s[kDropBends], s[kDropBends + 1] - s[kDropBends]);
            unpermute(pars->anglePar, 1, o + s[kDropBends], s[kDropBends + 1] - s[kDropBends]);
            pars->nUbAngles += pars->droppedUbAngles;
            unpermute(pars->ubTerms, 1, o + s[kDropUb], s[kDropUb + 1] - s[kDropUb]);
            unpermute(pars->ubPar, 1, o + s[kDropUb], s[kDropUb + 1] - s[kDropUb]);
            pars->nStrBends += pars->droppedLinear;
            // Has to come after nStrBends is raised: in the example of 20 slots, a count of 3
            // would place the base at 17, while the full count of 4 gives the original 16.
            const int base = pars->nAngleSlots - pars->nStrBends;
            unpermute(pars->angleTerms + base, 1, o + s[kDropLinear], s[kDropLinear + 1] - s[kDropLinear]);
            unpermute(pars->anglePar + base, 1, o + s[kDropLinear], s[kDropLinear + 1] - s[kDropLinear]);
        }
        pars->nOops += pars->droppedOops;
        unpermute(pars->oopTerms, 1, o + s[kDropOops], s[kDropOops + 1] - s[kDropOops]);
        unpermute(pars->oopPar, 1, o + s[kDropOops], s[kDropOops + 1] - s[kDropOops]);
        if (pars->oopTorPar != nullptr)
            unpermute(pars->oopTorPar, 4, o + s[kDropOops], s[kDropOops + 1] - s[kDropOops]);
        // By now the loop above has returned the torsions replaced by dihedral restraints, so the
        // kept part is in the order that dropOrigins describes.
        pars->nTors += pars->droppedTorsions;
        unpermute(pars->torsionTerms, 7, o + s[kDropTorsions], s[kDropTorsions + 1] - s[kDropTorsions]);
        unpermute(pars->torsionPar, 4, o + s[kDropTorsions], s[kDropTorsions + 1] - s[kDropTorsions]);
        if (pars->torsionOffsets != nullptr)
            unpermute(pars->torsionOffsets, 1, o + s[kDropTorsions], s[kDropTorsions + 1] - s[kDropTorsions]);
        std::free(pars->dropOrigins);
        // The null pointer tells a later unsetCons that there are no rigid terms to put back.
        pars->dropOrigins = nullptr;
    }
    // Rigid pairs set aside by fixCons go back to the list they came from.
    mergePairLists(&pars->pairs14, &pars->ignoredPairs14);
    if (pars->ignoredPairs15x.count > 0) mergePairLists(&pars->pairs15x, &pars->ignoredPairs15x);
    freePairList(&pars->ignoredPairs14);
    freePairList(&pars->ignoredPairs15x);
    pars->droppedBends = pars->droppedLinear = pars->droppedUbAngles = 0;
    pars->droppedOops = pars->droppedTorsions = pars->droppedBonds = 0;
    std::free(pars->torsRestrTerms);
    std::free(pars->torsRestrPar);
    pars->torsRestrTerms = nullptr;
    pars->torsRestrPar = nullptr;
    if (coordinates != nullptr) {
        // Marks the sorted pair lists as out of date before sorting. Pairs dropped from
        // touchPairs, nearPairs and midPairs were not kept anywhere, so they cannot be merged back
        // like the others. With null coordinates this step is left out.
        pars->nbSorted = 0;
        sortNonBonded(pars, coordinates);
    }
    return 0;
}
