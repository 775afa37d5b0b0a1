// Pair classes of the non-bonded terms, charge groups, and the atom pairs
// of the preconditioner's sparse Hessian.
#include "mechanics/driver/PairClasses.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/Torsion.h"
#include "mechanics/energy/VerletList.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/RingPerception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sorts atom pairs into distance classes and prepares the storage of the preconditioner's sparse
// Hessian. reset_nb_ranges sets the ranges and calls sortNonBonded, which without the grid fills
// the touching, near and mid lists. getMatoms merges such lists with bonded and restraint pairs,
// prunes the result and sizes its arrays from the count, so sorting has to come first. Charge
// groups are a separate path: sortIntoChargeGroups stores in the molecule what orderAtoms4Groups
// works out, and getMatoms and the sort grid read those groups afterwards.
bool isHarmonicAngleField(int ff) { return ff == kFFSybyl || ff == kFFCharmm || (ff >= kFFAmber98 && ff <= 55); }
bool isUreyBradleyField(int ff) { return ff == kFFMmffUb || ff == kFFCharmm || (ff >= kFFAmber98 && ff <= 55); }
int forceFieldOf(const MerckPars* pars) { return pars->mol != nullptr ? pars->mol->options.forceField : 0; }
bool gridMode(const MerckPars* pars) { return (pars->engineFlags & kEngFarMultipoleMask) != 0; }

// Returns zeroed memory and asks for at least one element, so a count of 0 does not yield a null
// that the callers would take for a failed allocation.
template <class T>
T* allocR(int64_t count) {
    const size_t bytes = sizeof(T) * static_cast<size_t>(count > 0 ? count : 1);
    void* p = mallocR(bytes);
    if (p != nullptr) std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// Takes the pointer by reference and nulls it, so releasing twice does nothing and tests for null
// stay meaningful afterwards.
template <class T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

// The atom of an angle end: a centroid end stands for its ligand point.
int endAtom(const MerckPars* pars, int end) {
    // Negative ends number the ligand points from -1 downwards: -1 is point 0 and -3 is point 2. A
    // number beyond nLigPts gives -1, which addTriangle leaves out.
    if (end >= 0) return end;
    const int c = -end - 1;
    return c < pars->nLigPts ? pars->ligPts[c].tethered : -1;
}

// Besides missing atoms, pairs of one atom with itself are skipped: the atom that stands for a
// centroid may be one of the other two.
void addTriangle(PairList* list, int a, int b, int c) {
    if (a >= 0 && b >= 0 && a != b) addPair(list, a, b);
    if (a >= 0 && c >= 0 && a != c) addPair(list, a, c);
    if (b >= 0 && c >= 0 && b != c) addPair(list, b, c);
}

void addAngles(MerckPars* pars, const AngleTerm* terms, int first, int count) {
    for (int k = first; k < first + count; ++k) {
        const AngleTerm& t = terms[k];
        addTriangle(&pars->pcgPairs, endAtom(pars, t.i), t.j, endAtom(pars, t.k));
    }
}

// Restraints have no array of their own. They sit behind the nAngles1 regular entries of
// angle1Terms for the harmonic fields, and from ubRestrBase on in ubTerms otherwise; the field
// decides which array to read.
void addAngleRestraints(MerckPars* pars, int ff) {
    if (pars->nAngleRestr <= 0) return;
    if (isHarmonicAngleField(ff)) {
        if (pars->angle1Terms != nullptr) addAngles(pars, pars->angle1Terms, pars->nAngles1, pars->nAngleRestr);
    } else if (pars->ubTerms != nullptr) {
        addAngles(pars, pars->ubTerms, pars->ubRestrBase, pars->nAngleRestr);
    }
}

// Every pair of the four atoms of each dihedral restraint.
void addDihedralRestraints(MerckPars* pars) {
    for (int k = 0; k < pars->nTorsRestr && pars->torsRestrTerms != nullptr; ++k) {
        // Entries are kTorsionEntryInts integers apart and begin with the four atoms, which give
        // up to six pairs.
        const int32_t* e = pars->torsRestrTerms + kTorsionEntryInts * k;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (e[a] != e[b]) addPair(&pars->pcgPairs, e[a], e[b]);
    }
}

// Removes pairs whose atoms cannot move against each other: two frozen
// atoms, or two atoms of one rigid group.
void removeRigidPairs(MerckPars* pars) {
    if (!(pars->runFlags & kRunPartial) || pars->freeFlags == nullptr) return;
    PairList& list = pars->pcgPairs;
    int kept = 0;
    // The list is compacted in place and keeps its order. A key is i * stride + j, so division and
    // remainder give the atoms back.
    for (int k = 0; k < list.count; ++k) {
        const int i = list.keys[k] / list.stride, j = list.keys[k] % list.stride;
        const int v = pars->freeFlags[i];
        // Equal flags remove a pair unless they are 1 or negative: 0 with 0 and 2 with 2 go, while
        // 1 with 1, 2 with 3 and 0 with 1 stay, since those atoms can still move relative to each
        // other.
        if (v == pars->freeFlags[j] && v >= 0 && v != 1) continue;
        list.keys[kept++] = list.keys[k];
    }
    list.count = kept;
}

void printClassCounts(const MerckPars* pars, int far) {
    KX_printf("\n Sorted Non-bonded interactions:\n");
    KX_printf("Touching  : %4d  Mid Pairs: %4d\n", pars->touchPairs.count, pars->midPairs.count);
    KX_printf("Near Pairs: %4d  Far Pairs: %4d\n", pars->nearPairs.count, far);
}

}  // namespace

void reset_nb_ranges(const double* x, MmMolecule* mol, MerckPars* pars) {
    // The engine works on its own copy of the ranges, and the seteqsm calls below get pointers
    // into that copy. They run before the sorting and the list building.
    for (int k = 0; k < kNbRangeCount; ++k) pars->nbRanges[k] = mol->NbRanges[k];
    const int ff = mol->options.forceField;
    if (isUreyBradleyField(ff)) {
        seteqsm_ub(&pars->nbRanges[kNbElecStart], &pars->nbRanges[kNbElecCut], pars);
    } else {
        seteqsm_(&pars->nbRanges[kNbElecStart], &pars->nbRanges[kNbElecCut], pars);
    }
    sortNonBonded(pars, x);
    // In this mode touchPairs is set up again after the sorting, with stride m = n + 1 and room
    // for 2 * m * m entries. The reserved words hold 0, m * m (the halfway mark) and m. For n =
    // 100 that is m = 101, 20402 entries and a halfway mark of 10201.
    if (pars->engineFlags & kEngVerletNb) {
        const int n = pars->nAtoms, m = n + 1;
        initPairList(&pars->touchPairs, m, (2 * n + 2) * m);
        pars->touchPairs.reserved[0] = 0;
        pars->touchPairs.reserved[1] = m * m;
        pars->touchPairs.reserved[2] = m;
        // Without charge groups the list is built from atoms by verletlist1; verletlist needs the
        // groups in mol, so they must be formed before this call.
        if (mol->groups.count == 0) {
            verletlist1(mol, pars, x);
        } else {
            verletlist(mol, pars, x);
        }
    }
    // Freeing null does nothing, so this holds whether or not cells were made; the pointer is
    // cleared so that no later step uses or frees them again.
    std::free(pars->cutGridCells);
    pars->cutGridCells = nullptr;
}

void sortNonBonded(MerckPars* pars, const double* x) {
    // A finished sort is kept. After a change of coordinates or ranges the flag must be cleared
    // first, or the old classes stay in use.
    if (pars->nbSorted) return;
    const int n = pars->nAtoms;
    // With n as the stride, a pair becomes the single number i * n + j; the limit on n bounds
    // these keys. On this exit the lists are left as they were and nbSorted stays 0.
    if (n > kMaxPairStride) {
        KX_printf("Too many atoms for the non-bonded pair lists: %d (at most %d)\n", n, kMaxPairStride);
        return;
    }
    const bool periodic = (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox && pars->mol != nullptr;
    const double* box = periodic ? pars->mol->box : nullptr;
    initPairList(&pars->touchPairs, n, 2 * n);
    initPairList(&pars->nearPairs, n, 2 * n);
    initPairList(&pars->midPairs, n, 2 * n);
    for (PairList& list : pars->pairMoves) initPairList(&list, n, 16);
    // The product is formed in 64 bits because n * (n - 1) passes the 32-bit range before the
    // halving: 50000 atoms give about 2.5e9, half of which fits again.
    const int64_t allPairs = static_cast<int64_t>(n) * (n - 1) / 2;
    // In grid mode the pairs are not listed here; the count is the total less the short pairs.
    // With 100 atoms and 50 short pairs it is 4950 - 50 = 4900.
    if (gridMode(pars)) {
        setupCutGrid(pars, x);
        pars->nNbPairs = static_cast<int32_t>(allPairs - pars->shortPairs.count);
        return;
    }
    const double touch = pars->nbRanges[kNbTouch], nearR = pars->nbRanges[kNbNear], farR = pars->nbRanges[kNbFar];
    const double near2 = nearR * nearR, far2 = farR * farR;
    const PairList& shortPairs = pars->shortPairs;
    double bounds[6] = {2e32, 2e32, 2e32, -2e32, -2e32, -2e32};
    int far = 0, cursor = 0;
    for (int i = 0; i < n; ++i) {
        for (int m = 0; m < 3; ++m) {
            bounds[m] = std::min(bounds[m], x[3 * i + m]);
            bounds[3 + m] = std::max(bounds[3 + m], x[3 * i + m]);
        }
        for (int j = i + 1; j < n; ++j) {
            if (shortPairs.keys != nullptr && shortPairs.count > 0) {
                // Pairs are visited in rising key order, so one cursor moving forward finds the
                // short pairs without a search. This needs shortPairs sorted by key. With stride
                // 10 the pair (2,5) has key 25; when the cursor meets 25, the pair is left out of
                // the non-bonded classes.
                const int64_t key = static_cast<int64_t>(i) * shortPairs.stride + j;
                while (cursor < shortPairs.count && shortPairs.keys[cursor] < key) ++cursor;
                if (cursor < shortPairs.count && shortPairs.keys[cursor] == key) continue;
            }
            double d2 = 0.0;
            for (int m = 0; m < 3; ++m) {
                double d = x[3 * i + m] - x[3 * j + m];
                // In a periodic box the distance goes to the nearest image, taken axis by axis.
                if (box != nullptr) d = minimumImage612(d, box[m]);
                d2 += d * d;
            }
            const int ti = pars->vdwType[i], tj = pars->vdwType[j];
            // The table of radii is read with the smaller type as row, so both orders of a pair
            // find the same entry: types 3 and 7 of 20 give 3 * 20 + 7 = 67.
            const int tp = ti < tj ? ti * pars->nVdwTypes + tj : tj * pars->nVdwTypes + ti;
            const double t = touch * pars->vdwR0[tp];
            // Touching is measured against the pair's own radius times a factor, the other classes
            // against fixed distances. It is tested first, so a pair of large atoms counts as
            // touching even beyond the near range. Far pairs are counted but not stored.
            if (d2 < t * t) {
                addPair(&pars->touchPairs, i, j);
            } else if (d2 < near2) {
                addPair(&pars->nearPairs, i, j);
            } else if (d2 < far2) {
                addPair(&pars->midPairs, i, j);
            } else {
                ++far;
            }
        }
    }
    pars->nbSorted = 1;
    pars->nNbPairs = pars->touchPairs.count + pars->nearPairs.count + pars->midPairs.count + far;
    const int postSolvent = pars->mol != nullptr ? (pars->mol->options.postSolvent & 7) : 0;
    const MmChargeGroups* groups = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    // The sort grid works on charge groups, so it is set up only when solvent is in play, in the
    // run or afterwards, and groups exist.
    if (((pars->engineFlags & kEngSolventMask) != 0 || postSolvent != 0) && groups != nullptr && groups->count > 0) {
        setupSortGrid(&pars->sortGrid, groups->count, groups->first, groups->last, n, x,
                      pars->nbRanges[kNbGridStep], nullptr, (pars->engineFlags & kEngFarMultipoleMask) != 0,
                      periodic ? 1 : 0);
    }
    if (pars->printLevel > 2) printClassCounts(pars, far);
}

int orderAtoms4Groups(const int32_t* bondTable, int n, const int32_t* atomicNumbers, int32_t* newOrder,
                      int32_t* position, int* fragmentCount, int32_t* fragmentFirst, int32_t* fragmentLast,
                      int* groupCount, int32_t* groupFirst, int32_t* groupLast, int32_t* fragmentOfGroup,
                      int32_t* groupOfPosition) {
    // One element more than n, because the start of the entry after the last fragment is read as
    // the end of that fragment.
    std::vector<MmFragment> fragments(static_cast<size_t>(n) + 1);
    std::vector<int32_t> fragmentAtoms(static_cast<size_t>(n) + 1);
    int nFragments = 0;
    find_fragments(n, bondTable, &nFragments, fragments.data(), fragmentAtoms.data());
    // Neighbours of every atom (0-based).
    std::vector<std::vector<int>> neighbours(n);
    for (int a = 0; a < n; ++a) {
        int list[kMaxConnected + 1], count = 0;
        // The bond table counts atoms from 1, while the arrays here count from 0; neighbours
        // outside 1 to n are dropped.
        const int atom = a + 1;
        connected_atoms_(bondTable, &atom, &count, list);
        for (int k = 0; k < count; ++k)
            if (list[k] >= 1 && list[k] <= n) neighbours[a].push_back(list[k] - 1);
    }
    std::vector<int> fragmentOf(n, 0);
    std::vector<char> grouped(n, 0);
    int nGroups = 0, next = 0;
    // Groups are written one after another, so the members of a group are neighbours in the new
    // order and first and last (inclusive) describe it. newOrder gives the old atom at a position,
    // position is its inverse.
    auto formGroup = [&](const std::vector<int>& members, int fragment) {
        groupFirst[nGroups] = next;
        for (int a : members) {
            grouped[a] = 1;
            newOrder[next] = a;
            position[a] = next;
            groupOfPosition[next] = nGroups;
            ++next;
        }
        groupLast[nGroups] = next - 1;
        fragmentOfGroup[nGroups] = fragment;
        ++nGroups;
    };
    for (int f = 0; f < nFragments; ++f) {
        std::vector<int> atoms;
        for (int p = fragments[f].start; p < fragments[f + 1].start; ++p) atoms.push_back(fragmentAtoms[p] - 1);
        // Rising atom numbers make the grouping independent of the order in which the fragment
        // search found the atoms.
        std::sort(atoms.begin(), atoms.end());
        fragmentFirst[f] = fragments[f].start;
        fragmentLast[f] = fragments[f + 1].start - 1;
        for (int a : atoms) fragmentOf[a] = f;
        for (int a : atoms) {
            if (grouped[a]) continue;
            std::vector<int> candidates;
            // An atom takes along ungrouped neighbours that are bonded to nothing else, and
            // neighbours whose other partners are all dummies (atomic number 0), together with
            // those dummies. An oxygen with one carbon and two dummies has 2 + 1 = 3 neighbours
            // and joins the carbon's group with both.
            for (int b : neighbours[a]) {
                if (grouped[b]) continue;
                if (neighbours[b].size() == 1) {
                    candidates.push_back(b);
                    continue;
                }
                std::vector<int> dummies;
                for (int c : neighbours[b])
                    if (c != a && atomicNumbers[c] == 0) dummies.push_back(c);
                if (dummies.size() + 1 == neighbours[b].size()) {
                    candidates.push_back(b);
                    for (int c : dummies)
                        if (!grouped[c]) candidates.push_back(c);
                }
            }
            // A terminal atom waits for its neighbour to take it. In methane listed as H, H, H, H,
            // C the hydrogens are passed over and the carbon collects them, giving the order 4, 0,
            // 1, 2, 3. In a two-atom molecule the partner is the single candidate, so the first
            // atom forms the group at once. An atom without bonds forms its own.
            if (neighbours[a].size() != 1 || candidates.size() == 1) {
                // The seed atom comes first and the rest follow by number. Duplicates are removed
                // because a dummy may be reached by more than one way, and formGroup would give it
                // two positions.
                std::sort(candidates.begin(), candidates.end());
                candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
                std::vector<int> members{a};
                members.insert(members.end(), candidates.begin(), candidates.end());
                formGroup(members, f);
            }
        }
    }
    // A terminal atom that no neighbour took (its neighbour is grouped
    // elsewhere) stands alone.
    for (int a = 0; a < n; ++a)
        if (!grouped[a]) formGroup({a}, fragmentOf[a]);
    *fragmentCount = nFragments;
    *groupCount = nGroups;
    return 0;
}

// The structure owns these arrays. Pointers and counts are cleared together, so the structure can
// be filled again or freed again.
void freeChargeGroups(MmChargeGroups* g) {
    if (g == nullptr) return;
    release(g->first);
    release(g->last);
    release(g->groupOfAtom);
    release(g->fragmentOfGroup);
    release(g->order);
    release(g->position);
    release(g->fragmentFirst);
    release(g->fragmentLast);
    release(g->centres);
    release(g->fragmentCentres);
    g->count = 0;
    g->fragmentCount = 0;
}

int sortIntoChargeGroups(MmMolecule* mol, int n) {
    int32_t* arrays[8];
    bool ok = true;
    // All eight arrays are requested before the test, and those that failed are null, so the error
    // path can free the whole set.
    for (auto& a : arrays) {
        a = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1) + 1, sizeof(int32_t)));
        ok = ok && a != nullptr;
    }
    int32_t* groupFirst = arrays[0];
    int32_t* groupLast = arrays[1];
    int32_t* groupOfPosition = arrays[2];
    int32_t* fragmentOfGroup = arrays[3];
    int32_t* order = arrays[4];
    int32_t* position = arrays[5];
    int32_t* fragmentFirst = arrays[6];
    int32_t* fragmentLast = arrays[7];
    if (!ok) {
        for (auto* a : arrays) std::free(a);
        KX_printf(" Out of Memory (in reorder atoms)\n");
        return 12;
    }
    int nFragments = 0, nGroups = 0;
    if (orderAtoms4Groups(mol->bondTable, n, mol->atomicNumbers, order, position, &nFragments, fragmentFirst,
                          fragmentLast, &nGroups, groupFirst, groupLast, fragmentOfGroup, groupOfPosition) < 0) {
        for (auto* a : arrays) std::free(a);
        return 1;
    }
    int result = 0;
    // Returns -1 when the new order differs from the present one, which tells the caller that
    // atoms would have to move; 0 means the groups already lie in sequence. A negative value is
    // thus no error here, while 12 and 1 are.
    for (int p = 0; p < n; ++p)
        if (order[p] != p) result = -1;
    MmChargeGroups& g = mol->groups;
    // The old groups are given up only now, after the new ones are complete, so the earlier
    // failures leave the molecule's groups as they were.
    freeChargeGroups(&g);
    g.count = nGroups;
    g.fragmentCount = nFragments;
    g.first = groupFirst;
    g.last = groupLast;
    // The entries are indexed by position in the new order; for an atom in the old numbering go
    // through position first.
    g.groupOfAtom = groupOfPosition;
    g.fragmentOfGroup = fragmentOfGroup;
    g.order = order;
    g.position = position;
    g.fragmentFirst = fragmentFirst;
    g.fragmentLast = fragmentLast;
    g.centres = static_cast<double*>(std::calloc(3 * static_cast<size_t>(nGroups) + 3, sizeof(double)));
    g.fragmentCentres = static_cast<double*>(std::calloc(3 * static_cast<size_t>(nFragments) + 3, sizeof(double)));
    // The arrays already belong to the molecule at this point, so they are not freed here;
    // freeChargeGroups releases them later.
    if (g.centres == nullptr || g.fragmentCentres == nullptr) {
        KX_printf(" Out of Memory (in reorder atoms)\n");
        return 12;
    }
    return result;
}

int getMatoms(MerckPars* pars) {
    const int n = pars->nAtoms;
    const int ff = forceFieldOf(pars);
    pars->nPcgPairs = 0;
    initPairList(&pars->pcgPairs, n, 4 * n + 16);
    const int M = pars->Mtype;
    // Higher Mtype values take in more pairs: 5 covers restraints, short, touching and 1-5 pairs,
    // 6 adds the near pairs and 7 the mid pairs. A larger list costs memory and time per step. The
    // lower branch builds up from bonds (1) over 1-4, touching and near pairs (2) to the angle
    // terms (3).
    if (M >= 5) {
        addAngleRestraints(pars, ff);
        addDihedralRestraints(pars);
        mergePairLists(&pars->pcgPairs, &pars->shortPairs);
        if (M > 3) mergePairLists(&pars->pcgPairs, &pars->touchPairs);
        if (M > 4 && pars->pairs15x.count > 0) mergePairLists(&pars->pcgPairs, &pars->pairs15x);
        if (M > 5) mergePairLists(&pars->pcgPairs, &pars->nearPairs);
        if (M > 6) mergePairLists(&pars->pcgPairs, &pars->midPairs);
    } else {
        KX_printf("WARNING: Mtype not gaurenteed to work unless >= 5, is %d\n", M);
        if (M >= 1) {
            for (int b = 0; b < pars->nBondsQ; ++b)
                addPair(&pars->pcgPairs, pars->bondAtoms[b].i, pars->bondAtoms[b].j);
        }
        if (M >= 2) {
            mergePairLists(&pars->pcgPairs, &pars->pairs14);
            mergePairLists(&pars->pcgPairs, &pars->touchPairs);
            mergePairLists(&pars->pcgPairs, &pars->nearPairs);
        }
        if (M >= 3) {
            // The three atom pairs of every angle-type term.
            if (pars->angleTerms != nullptr) {
                addAngles(pars, pars->angleTerms, 0, pars->nBends);
                // Stretch-bend terms fill the end of the same array: with 100 slots and 30 such
                // terms they are entries 70 to 99.
                addAngles(pars, pars->angleTerms, pars->nAngleSlots - pars->nStrBends, pars->nStrBends);
            }
            if (pars->angle1Terms != nullptr) addAngles(pars, pars->angle1Terms, 0, pars->nAngles1);
            if (pars->ubTerms != nullptr) addAngles(pars, pars->ubTerms, 0, pars->nUbAngles);
            addAngleRestraints(pars, ff);
        }
    }
    // Pruning follows the last merge, so no later list brings a rigid pair back, and comes before
    // the count that sizes the arrays. The old arrays go before new ones are requested.
    removeRigidPairs(pars);
    pars->nPcgPairs = pars->pcgPairs.count;
    freePatMstuff(pars);
    pars->pcgPairCap = pars->nPcgPairs;

    pars->groupBlockStart = allocR<int32_t>(n + 1);
    const MmChargeGroups* groups = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    int64_t nGroupPairs = 0;
    if (pars->groupBlockStart != nullptr) {
        for (int a = 0; a <= n; ++a) pars->groupBlockStart[a] = -1;
        for (int g = 0; groups != nullptr && g < groups->count && g <= n; ++g) {
            // A group of s atoms has s * (s - 1) / 2 inner pairs, and the entry is where its
            // blocks start. Sizes 4, 1 and 3 give starts 0, -1 and 6 with 9 pairs in all; -1 marks
            // a group with no inner pair.
            const int64_t s = groups->last[g] - groups->first[g] + 1;
            if (s < 2) continue;
            pars->groupBlockStart[g] = static_cast<int32_t>(nGroupPairs);
            nGroupPairs += s * (s - 1) / 2;
        }
    }
    pars->nGroupPairs = static_cast<int32_t>(nGroupPairs);
    // Grid mode keeps five slices of the far diagonal and of the group blocks, each slice of the
    // diagonal 6n + 9 values long, the distance by which analyticBlock steps.
    const int64_t c = gridMode(pars) ? 5 : 1;
    const int64_t P = pars->nPcgPairs;
    // Nine values per pair and six per atom, for the upper triangle of its own block, plus a small
    // reserve: 100 atoms with 500 pairs need 4500 + 600 + 11 = 5111.
    const int64_t blocks = 9 * P + 6 * static_cast<int64_t>(n) + 11;
    pars->w = allocR<int32_t>(n + 1);
    pars->ia = allocR<int32_t>(n + 1);
    pars->aA = allocR<int32_t>(n + 1);
    pars->ja = allocR<int32_t>(n + P + 3);
    pars->pairClass = allocR<int32_t>(n + P + 3);
    pars->hessBlocks = allocR<double>(blocks);
    if (ff >= 51 && ff <= 59) pars->polBlocks = allocR<double>(2 * blocks);
    pars->atomVec3 = allocR<double>(3 * static_cast<int64_t>(n));
    pars->midDiag = allocR<double>(6 * static_cast<int64_t>(n) + 9);
    pars->farDiag = allocR<double>(c * (6 * static_cast<int64_t>(n) + 9));
    pars->groupBlocks = allocR<double>(9 * c * (nGroupPairs + 1));
    // polBlocks counts as missing only for field numbers 51 to 59, where it is requested. After a
    // failure the arrays that were obtained stay in pars until freePatMstuff runs.
    const bool ok = pars->groupBlockStart && pars->w && pars->ia && pars->aA && pars->ja && pars->pairClass &&
                    pars->hessBlocks && (pars->polBlocks || !(ff >= 51 && ff <= 59)) && pars->atomVec3 &&
                    pars->midDiag && pars->farDiag && pars->groupBlocks;
    if (!ok) {
        KX_printf("Unable to allocate memory for sparse (preconditioned) hessian\n");
        return 12;
    }
    // The grid storage and the arrays above must exist before formHessMap is called. A non-zero
    // status from either step goes back to the caller.
    const int status = initOffDiagGridVars(pars);
    if (status != 0) return status;
    const int mapStatus = formHessMap(pars);
    if (mapStatus != 0) return mapStatus;
    pars->nzOffDiagCopy = pars->nzOffDiag;
    return 0;
}

// Nulling hessBlocks matters beyond this file: the numerical check takes a null there as a sign
// that no analytic Hessian exists.
void freePatMstuff(MerckPars* pars) {
    if (pars == nullptr) return;
    release(pars->w);
    release(pars->ia);
    release(pars->aA);
    release(pars->ja);
    release(pars->pairClass);
    release(pars->hessBlocks);
    release(pars->polBlocks);
    release(pars->atomVec3);
    release(pars->midDiag);
    release(pars->farDiag);
    release(pars->groupBlocks);
    release(pars->groupBlockStart);
}

int initOffDiagGridVars(MerckPars* pars) {
    const bool cutGrid = gridMode(pars) && pars->nbRanges[kNbElecStart] < 2e16;
    // A non-zero capacity marks storage that is already complete, so repeated calls keep it at its
    // first size. To size it for a different atom count, call freeOffDiagGridVars before.
    if (!cutGrid || (pars->cutGridBlocks != nullptr && pars->cutGridBlocks->capacity != 0)) return 0;
    const int n = pars->nAtoms;
    const int groups = pars->mol != nullptr ? pars->mol->groups.count : 0;
    // Twenty entries per atom plus 100, with nine 3x3 blocks (81 values) for an entry. 1000 atoms
    // give 20100 entries, 180900 blocks and about 13 MB.
    const int64_t C = 20 * static_cast<int64_t>(n) + 100;
    const int64_t G = std::max(groups, n);
    if (pars->cutGridBlocks == nullptr) pars->cutGridBlocks = allocR<CutGridBlocks>(1);
    CutGridBlocks* s = pars->cutGridBlocks;
    if (s != nullptr) {
        s->blocks = allocR<double>(81 * C);
        s->touching = allocR<unsigned char>(C);
        s->groupA = allocR<int32_t>(C);
        s->groupB = allocR<int32_t>(C);
        s->groupEntries = allocR<int32_t>(G);
        s->groupStart = allocR<int32_t>(G + 1);
    }
    if (s == nullptr || !s->blocks || !s->touching || !s->groupA || !s->groupB || !s->groupEntries ||
        !s->groupStart) {
        KX_printf("Unable to allocate memory for near/touch Grid list and hessian\n");
        return 12;
    }
    // The capacities are set last, once all six arrays are there, because the early return above
    // relies on them.
    s->capacity = static_cast<int32_t>(C);
    s->blockCapacity = static_cast<int32_t>(9 * C);
    s->count = 0;
    s->touchCount = 0;
    return 0;
}

// The inner arrays go before the structure that holds their pointers; release then clears the
// pointer, so a new set can be made.
void freeOffDiagGridVars(MerckPars* pars) {
    if (pars == nullptr || pars->cutGridBlocks == nullptr) return;
    CutGridBlocks* s = pars->cutGridBlocks;
    std::free(s->blocks);
    std::free(s->touching);
    std::free(s->groupA);
    std::free(s->groupB);
    std::free(s->groupEntries);
    std::free(s->groupStart);
    release(pars->cutGridBlocks);
}

int dumpPairList(const char* label, const PairList* list) {
    KX_printf(" %s: (%d)", label, list->count);
    for (int k = 0; k < list->count; ++k) {
        if (k % 10 == 0) KX_printf(" \n ...%3d ) ", k + 1);
        // Atoms are printed counting from 0, as the keys hold them, while the running number at
        // the head of a row of ten counts from 1.
        KX_printf(" [ %3d %3d ]", list->keys[k] / list->stride, list->keys[k] % list->stride);
    }
    KX_printf("\n");
    return 0;
}
