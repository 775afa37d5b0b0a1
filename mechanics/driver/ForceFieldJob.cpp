// The force-field job doFF_: set-up of the work record, the run summary,
// the short-range and group pair lists, restraints, the coordinate map,
// the minimizer and the final energy. See ForceFieldJob.h.
#include "mechanics/driver/ForceFieldJob.h"

#include "geometry/PointGroup.h"
#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/MmReports.h"
#include "mechanics/driver/MmRunModes.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/forcefield/ForceFieldChoice.h"
#include "mechanics/forcefield/ForceFieldConstraints.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both codes end the set-up with status 5. The test runs once before the pair lists are built and
// again, for reused records too, before reset_nb_ranges.
constexpr int kMm4External = 128, kMm4First = 129;
// Ranges at or above this value count as not given, so code tests them with < rather than for
// equality.
constexpr double kNotGiven = 1e32;
// doFFSetUp's result for a typing-only run, which ends after the typing.
constexpr int kTypeOnlyDone = -1000;

// A count of zero or less still asks for one element, so a null result means that the allocation
// failed and not that there was nothing to store. The block comes from calloc: release it with
// std::free, and use it only for types for which all-zero bytes are a valid start.
template <class T>
T* zeroed(int64_t count) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

// The block count of the saved far arrays in allocateArrays and the loop in reportFrozenEnergy
// both hang on this test, so the two must be asked about the same flags.
bool gridMode(int engineFlags) { return (engineFlags & kEngFarMultipoleMask) != 0; }

// The result points either into mol->labels or into the caller's buffer, so the buffer must hold
// at least 16 bytes and outlive the use of the result. Atoms are counted from 0 here and printed
// from 1: atom 4 without a label comes out as "5".
const char* labelOf(const MmMolecule* mol, int atom, char* buffer) {
    if (mol->labels != nullptr && mol->labels[static_cast<size_t>(atom) * mol->labelWidth] != '\0')
        return mol->labels + static_cast<size_t>(atom) * mol->labelWidth;
    std::snprintf(buffer, 16, "%d", atom + 1);
    return buffer;
}

// Pairs of a list as "%5d: %5s - %5s     ", three to a line.
void printPairs(const MmMolecule* mol, const PairList* list) {
    int shown = 0;
    for (int k = 0; k < list->count; ++k) {
        const int key = list->keys[k];
        // A key packs the pair as i * stride + j. With stride 100, key 205 gives i = 2 and j = 5.
        const int i = key / list->stride, j = key % list->stride;
        char a[16], b[16];
        KX_printf("%5d: %5s - %5s     ", ++shown, labelOf(mol, i, a), labelOf(mol, j, b));
        if (shown % 3 == 0) KX_printf("\n");
    }
    if (shown % 3 == 0) KX_printf("\n");
}

// --- Step 2: the diagram of the non-bonded ranges ------------------------

void blanks(std::string& s, int from, int to) {
    // The count is to - from, and nothing is added when that is zero or negative, so radii that
    // lie close together push the text to the right instead of failing.
    for (int c = from; c < to; ++c) s += ' ';
}

// Prints the ruler line by line. Column 0 (radius 2.0) is the first '+', ten characters into the
// line, and each later '+' belongs ten characters past its own column. The fixed text pieces and
// the loop bounds below are tuned to that offset, so changing the length of a piece means changing
// the bounds as well.
void printRangesDiagram(const MmMolecule* mol) {
    const double* r = mol->NbRanges;
    // R ends as the largest radius that is given. Leaving the 1e32 values out keeps the scale
    // usable.
    double R = r[kNbFar];
    if (r[kNbVdwCut] < kNotGiven) R = std::max(R, r[kNbVdwCut]);
    if (r[kNbElecCut] < kNotGiven) R = std::max(R, r[kNbElecCut]);
    // The scale puts 1.25 R at column 65. With R = 10 a column is 10.5 / 65, about 0.16 wide, so
    // radius 10 falls in column 49. R must be above 1.6 for the width to be positive.
    const double per = (1.25 * R - 2.0) / 65.0;
    // Radii that are not given (1e32 and up) sit just past the ruler's end.
    auto col = [&](double v) { return static_cast<int>(std::clamp((v - 2.0) / per, -1.0, 70.0)); };
    const int nearC = col(r[kNbNear]), farC = col(r[kNbFar]);
    KX_printf("\n  Ranges used in the Non-bonded calculation:\n");
    char buf[64];
    std::string line;
    std::snprintf(buf, sizeof buf, "%5s %%%5.1f ", "", 100.0 * r[kNbTouch]);
    line += buf;
    // The head above is 13 characters long and the number 6 wide, so nearC - 5 blanks start the
    // number at nearC + 8, which centres it over the mark at nearC + 10.
    blanks(line, 2, nearC - 3);
    std::snprintf(buf, sizeof buf, "%5.2f ", r[kNbNear]);
    line += buf;
    blanks(line.append(""), nearC + 3, farC - 3);
    std::snprintf(buf, sizeof buf, "%5.2f ", r[kNbFar]);
    line += buf;
    KX_printf("%s\n", line.c_str());
    line = " - touch -+-- near ";
    // The head already covers ten characters up to the '+' and eight after it. Filling from 8 to
    // nearC - 1 therefore puts the next '+' at position nearC + 10.
    for (int c = 8; c < nearC - 1; ++c) line += '-';
    line += "+----- mid ";
    for (int c = nearC + 10; c < farC - 1; ++c) line += '-';
    line += "+------- far ---";
    KX_printf("%s\n", line.c_str());
    // Switching marks: van der Waals start and end, the charge switch
    // start and end inserted in order.
    std::vector<int> marks = {col(r[kNbVdwStart]), col(r[kNbVdwCut])};
    // The charge switch is drawn only when its start is given. This also decides whether marks has
    // two or four entries, which the last smooth line relies on.
    const bool charge = r[kNbElecStart] < kNotGiven;
    if (charge) {
        const int cs = col(r[kNbElecStart]), ce = col(r[kNbElecCut]);
        // The charge start goes before the first van der Waals mark to its right, or to the end if
        // there is none, so marks stays in rising order.
        auto at = std::find_if(marks.begin(), marks.end(), [&](int m) { return m > cs; });
        marks.insert(at, cs);
        // marks has three entries here, and the charge end cannot belong before the first as long
        // as it is not below the charge start. With van der Waals marks 30 and 40 and a charge
        // switch from 35 to 38, the list goes from 30, 35, 40 to 30, 35, 38, 40.
        if (ce < marks[1])
            marks.insert(marks.begin() + 1, ce);
        else if (ce < marks[2])
            marks.insert(marks.begin() + 2, ce);
        else
            marks.push_back(ce);
    }
    line = "      ----+";
    int c = 0;
    for (int m : marks) {
        // c is the column of the last mark, so m - 1 - c dashes bring the next '+' to column m.
        // Two equal marks draw no dashes, and the second '+' lands one place to the right.
        for (; c < m - 1; ++c) line += '-';
        line += '+';
        c = m;
    }
    KX_printf("%s\n", line.c_str());
    auto smooth = [&](const char* head, double start, double end) {
        std::string s = head;
        blanks(s, 2, col(start) - 3);
        std::snprintf(buf, sizeof buf, "%5.2f ", start);
        s += buf;
        blanks(s, col(start) + 3, col(end) - 3);
        std::snprintf(buf, sizeof buf, "%5.2f\n", end);
        s += buf;
        KX_printf("%s", s.c_str());
    };
    smooth(" VdW Smooth: ", r[kNbVdwStart], r[kNbVdwCut]);
    // Four marks mean that the charge switch was inserted above; otherwise its radii are not given
    // and have no place on the ruler.
    if (marks.size() == 4) smooth(" Charge Sm.: ", r[kNbElecStart], r[kNbElecCut]);
    KX_printf("\n");
}

// --- Step 1: record ------------------------------------------------------

int newRecord(MmMolecule* mol) {
    // Clearing the request here makes the next call with this molecule take the reuse path, unless
    // the flag is set again.
    mol->newFFRecord = 0;
    if (mol->merckPars != nullptr) {
        // The contents are released first and the record itself after them, as it was a calloc
        // block of its own. The pointer is cleared so that a failed allocation below does not
        // leave mol holding freed memory.
        freeMerckPars(mol->merckPars);
        std::free(mol->merckPars);
        mol->merckPars = nullptr;
    }
    auto* p = zeroed<MerckPars>(1);
    if (p == nullptr) {
        KX_printf("Unable to allocate memory for holding Molecules params\n");
        return 12;
    }
    mol->merckPars = p;
    // The count comes from mol because p->nAtoms is not filled in until step 6 of doFFSetUp; the
    // same holds in allocateArrays.
    const int n = mol->nAtoms;
    p->mol = mol;
    p->ffSubCode = mol->options.forceField;
    // These arrays are shared with the molecule and not copied, so they must stay in place as long
    // as the record is used.
    p->hintCodes = mol->hintCodes;
    p->atomicNumbers = mol->atomicNumbers;
    p->labels = mol->labels;
    p->labelWidth = mol->labelWidth;
    // The lists must exist before fillFF runs, since the typing adds pairs to some of them. The
    // last argument is only the starting room.
    for (PairList& l : p->pairMoves) initPairList(&l, n, 20);
    initPairList(&p->extra14Pairs, n, 20);
    initPairList(&p->extraShortPairs, n, 20);
    // The typing records the angle-less and ligand 1-3 pairs here.
    initPairList(&p->noAnglePairs, n, 8);
    initPairList(&p->ligandAnglePairs, n, 8);
    p->runFlags = static_cast<uint32_t>(mol->runFlags);
    p->engineFlags = static_cast<uint32_t>(mol->engineFlags);
    p->printLevel = mol->runPrintLevel;
    for (int k = 0; k < kNbRangeCount; ++k) p->nbRanges[k] = mol->NbRanges[k];
    // This call gets the record's own copies of the charge-switch radii, so it has to follow the
    // loop that copies the ranges.
    seteqsm_(&p->nbRanges[kNbElecStart], &p->nbRanges[kNbElecCut], p);
    return 0;
}

// Prepares an existing record for another run: flags and print level are taken over again, and
// energies, gradient slots and their statistics go back to zero. Arrays, types and terms stay as
// they are, so the molecule must still have the same atoms, and a change of force field needs
// newFFRecord set. The ranges in p->nbRanges are not copied again here either.
void reuseRecord(MmMolecule* mol) {
    MerckPars* p = mol->merckPars;
    p->runFlags = static_cast<uint32_t>(mol->runFlags);
    p->engineFlags = static_cast<uint32_t>(mol->engineFlags);
    p->printLevel = mol->runPrintLevel;
    p->eTotal = 0.0;
    std::fill(p->eComp, p->eComp + kEnergyComponents, 0.0);
    if (p->gradSlots != nullptr) std::fill(p->gradSlots, p->gradSlots + kGradientSlots * 3LL * p->nAtoms, 0.0);
    std::fill(p->gradSlotMax, p->gradSlotMax + kGradientSlots, 0.0);
    std::fill(p->gradSlotSumSq, p->gradSlotSumSq + kGradientSlots, 0.0);
    // Drops the sorted state of the non-bonded pairs left by the previous run, as the coordinates
    // may have changed since.
    p->nbSorted = 0;
}

// --- Steps 3-5: capacities and arrays -------------------------------------

int allocateArrays(MmMolecule* mol, int consCount) {
    // Works out how many geometry terms the typing may need, then makes the arrays of the record.
    // On a failure it returns 12 at once, and what was already allocated stays attached to the
    // record.
    MerckPars* p = mol->merckPars;
    const int n = mol->nAtoms;
    int kinds[4] = {0, 0, 0, 0};
    for (int c = 0; c < consCount && mol->cons != nullptr; ++c)
        if (mol->cons[c].kind >= 1 && mol->cons[c].kind <= 4) ++kinds[mol->cons[c].kind - 1];
    p->nDummies = 0;
    for (int i = 0; i < n; ++i)
        if (mol->atomicNumbers[i] == 0) ++p->nDummies;
    // A positive preset is taken as it stands, and the count over the bond table is skipped.
    int64_t B = mol->presetBondCapacity;
    if (B <= 0) {
        B = 1;
        std::vector<int> list(static_cast<size_t>(n) + 8);
        for (int i = 1; i <= n; ++i) {
            int count = 0;
            connected_atoms_(mol->bondTable, &i, &count, list.data());
            // Each bond is met from both of its atoms, so B becomes 1 plus twice the number of
            // bonds. Water gives 1 + 2 + 1 + 1 = 5.
            B += count;
        }
    }
    int64_t T;
    if (mol->maxCons > consCount) {
        // When constraints may still be added later, each possible one gets the largest share,
        // three entries, whatever its kind will be.
        T = B + 3LL * mol->maxCons + n;
        for (int k = 0; k < 4; ++k) p->consKindCount[k] = mol->maxCons;
    } else {
        // With a fixed set, a constraint of kind 1 takes one entry, kind 2 two, and kinds 3 and 4
        // three. One of kind 1 and one of kind 3 give 2 + 0 + 2 * 1 = 4 entries.
        T = B + consCount + kinds[1] + 2LL * (kinds[2] + kinds[3]) + n + 2;
        for (int k = 0; k < 4; ++k) p->consKindCount[k] = kinds[k];
    }
    T += 30LL * p->nDummies;
    if (mol->options.forceField == kFFCharmm) {
        std::vector<int> list(static_cast<size_t>(n) + 8);
        for (int i = 1; i <= n; ++i) {
            int d = 0;
            connected_atoms_(mol->bondTable, &i, &d, list.data());
            // Adds one entry for each pair of neighbours around an atom: four neighbours give 3 *
            // 4 / 2 = 6.
            if (d > 1) T += static_cast<int64_t>(d - 1) * d / 2;
        }
    }
    // At this point the two fields hold capacities, computed in 64 bits and narrowed to int, that
    // go into fillFF with the record.
    p->nGeomTerms = static_cast<int>(T);
    p->nBondsQ = static_cast<int>(B);
    // Grid mode keeps five blocks in each of the far arrays and other runs keep one. The arrays
    // are not resized on reuse, so a run that turns grid mode on needs a new record.
    const int64_t s = gridMode(mol->engineFlags) ? 5 : 1;
    const int64_t n3 = 3LL * n;
    p->geomValues = zeroed<BondGeometry>(T);
    p->gradSlots = zeroed<double>(kGradientSlots * n3);
    // Room for 6n values; the copy at the end of doFF_ is cut off at the same length, so the two
    // must change together.
    p->keptGrad = zeroed<double>(6LL * n);
    p->farGradSaved = zeroed<double>(s * n3);
    p->farCoordsSaved = zeroed<double>(s * n3);
    p->atomEnergies = zeroed<double>(s * 2LL * n);
    p->refCart = zeroed<double>(n3);
    p->typeSymbols = zeroed<char>(8LL * n + 8);
    p->crdMap = zeroed<int32_t>(n3 + 3);
    p->atomCrd = zeroed<int32_t>(n3 + 3);
    p->atomTypes = zeroed<int32_t>(n);
    if (p->geomValues == nullptr || p->gradSlots == nullptr || p->keptGrad == nullptr ||
        p->farGradSaved == nullptr || p->farCoordsSaved == nullptr || p->atomEnergies == nullptr ||
        p->refCart == nullptr || p->typeSymbols == nullptr || p->crdMap == nullptr || p->atomCrd == nullptr ||
        p->atomTypes == nullptr) {
        KX_printf("Unable to allocate memory in Merck ForceField Calc. (1)\n");
        return 12;
    }
    // The types start from the caller's hints. The record has its own copy, so the molecule's hint
    // codes are not overwritten through this array.
    for (int i = 0; i < n; ++i) p->atomTypes[i] = mol->hintCodes[i];
    p->consMap = zeroed<int32_t>(mol->maxCons + 1LL);
    p->consSaved = zeroed<double>(2LL * (mol->maxCons + 1LL));
    if (p->consMap == nullptr || p->consSaved == nullptr) {
        KX_printf("Unable to allocate memory in Merck ForceField Calc. (2)\n");
        return 12;
    }
    // Only a partial run keeps the caller's free flags. In other runs each atom is marked as free,
    // which overwrites the flags in the molecule itself.
    if (!(mol->runFlags & kRunPartial))
        for (int i = 0; i < n; ++i) mol->freeFlags[i] = 1;
    int solvent = mol->engineFlags & kEngSolventMask;
    // The engine flags win; the low three bits of postSolvent are used only when the flags name no
    // solvent model. Models 2 and 3 are the ones that get a work array of two values per atom.
    if (solvent == 0) solvent = mol->options.postSolvent & 7;
    if (solvent == 2 || solvent == 3) {
        p->solvWork = zeroed<double>(2LL * n);
        if (p->solvWork == nullptr) {
            KX_printf("Unable to allocate memory for Solvation calculation.\n");
            return 12;
        }
    }
    return 0;
}

// --- Step 8: summary ------------------------------------------------------

void printSummary(const MmMolecule* mol, int consCount, const char* field, int extensions) {
    const int run = mol->runFlags;
    KX_printf(" %-20s:", "Run Type");
    if (run & kRunOptimize) {
        // Constraints count only when the run flag is set and the list is not empty. A partial run
        // takes this branch even with no constraints.
        const bool constrained = (run & kRunConstrain) && consCount > 0;
        if (constrained || (run & kRunPartial)) {
            int frozen = 0;
            if (run & kRunPartial)
                for (int i = 0; i < mol->nAtoms; ++i)
                    if (mol->freeFlags[i] == 0) ++frozen;
            // The number joins constraints, frozen atoms and pins, while the wording depends on
            // consCount alone. Two constraints, three frozen atoms and one pin print as "6
            // constraints".
            const int count = consCount + frozen + mol->nPins;
            if (consCount > 0)
                KX_printf(" %15s with %d constraints", "Optimization", count);
            else
                KX_printf(" %15s with %d frozen atoms", "Optimization", count);
        } else {
            KX_printf(" %15s", "Optimization");
        }
    } else if (mol->engineFlags & kEngTypeOnly) {
        KX_printf(" %15s", "Atom Type");
    } else if (run & kRunFreqMask) {
        KX_printf(" %15s", "Frequency");
    } else {
        KX_printf(" %15s", "Single Point");
    }
    KX_printf("\n");
    KX_printf(" %-20s:", "Method");
    KX_printf(" %15s", field);
    if (mol->engineFlags & kEngSolventMask) KX_printf("/solv");
    if (extensions) KX_printf("%s", kWithExtensions);
    KX_printf("\n");
    char formula[64] = {0};
    int length = 0;
    int n = mol->nAtoms;
    stoich_(&n, mol->atomicNumbers, formula, &length, 60);
    KX_printf(" %-20s:", "Stoichiometry");
    KX_printf(" %15s\n", formula);
    KX_printf(" %-20s: %15d\n", "Number of Atoms", n);
}

// --- Steps 11-12: short-range and group pair lists ------------------------

int endAtom(const MerckPars* p, int end) {
    if (end >= 0) return end;
    // A negative end stands for a ligand point: -1 is point 0 and -3 is point 2. The point is
    // replaced by the atom it is tethered to, and an index past the list gives -1, which addEnds
    // drops.
    const int c = -end - 1;
    return c < p->nLigPts ? p->ligPts[c].tethered : -1;
}

// Ends that resolve to no atom are skipped, and so are equal ends, which arise when both are
// ligand points tethered to the same atom.
void addEnds(PairList* list, const MerckPars* p, const AngleTerm& t) {
    const int i = endAtom(p, t.i), k = endAtom(p, t.k);
    if (i >= 0 && k >= 0 && i != k) addPair(list, i, k);
}

// Collects the atom pairs that are bonded, share an angle, or are 1-4 neighbours into shortPairs.
// It needs the terms that fillFF left in the record, and buildGroupPairs depends on its result.
int buildShortPairs(MmMolecule* mol) {
    MerckPars* p = mol->merckPars;
    const int n = p->nAtoms;
    const int cap = p->nBends + p->touchPairs.count + p->nUbAngles + p->nAngles1 + p->extra14Pairs.count +
                    p->extraShortPairs.count + p->nBondsQ + p->nBondsH + 10;
    if (initPairList(&p->shortPairs, n, cap) == 0) {
        KX_printf("Unable to allocate memory for list of non-long-range pairs\n");
        return 12;
    }
    // The extra 1-4 pairs must join pairs14 first, because pairs14 as a whole is merged into
    // shortPairs further down and is also what buildGroupPairs walks through.
    mergePairLists(&p->pairs14, &p->extra14Pairs);
    // Entries with both ends on the same atom are passed over, since an atom is no pair with
    // itself.
    for (int b = 0; b < p->nBondsQ + p->nBondsH; ++b)
        if (p->bondAtoms[b].i != p->bondAtoms[b].j) addPair(&p->shortPairs, p->bondAtoms[b].i, p->bondAtoms[b].j);
    for (int a = 0; a < p->nBends; ++a) addEnds(&p->shortPairs, p, p->angleTerms[a]);
    for (int a = 0; a < p->nAngles1; ++a) addEnds(&p->shortPairs, p, p->angle1Terms[a]);
    for (int u = 0; u < p->nUbAngles; ++u) addEnds(&p->shortPairs, p, p->ubTerms[u]);
    // Stretch-bend terms are stored from the top of angleTerms downwards, while the bends fill it
    // from 0 upwards. With 20 slots, s = 0 reads slot 19 and s = 1 slot 18.
    for (int s = 0; s < p->nStrBends; ++s) addEnds(&p->shortPairs, p, p->angleTerms[p->nAngleSlots - 1 - s]);
    // Pairs whose angle has no term are still bonded neighbours.
    mergePairLists(&p->shortPairs, &p->noAnglePairs);
    mergePairLists(&p->shortPairs, &p->extraShortPairs);
    mergePairLists(&p->shortPairs, &p->pairs14);
    if (p->printLevel > 2) {
        KX_printf("\nShort-Range-Only atom pairs:\n");
        printPairs(mol, &p->shortPairs);
        KX_printf("\n1-4 interactions:\n");
        printPairs(mol, &p->pairs14);
    }
    return 0;
}

// For each pair of charge groups joined by a 1-4 pair, notes the group pair in ignoredGroupPairs
// and lists its remaining atom pairs one by one in pairs15x. Atom pairs already in the short-range
// lists are left out, so buildShortPairs must have run.
int buildGroupPairs(MmMolecule* mol) {
    MerckPars* p = mol->merckPars;
    const MmChargeGroups& G = mol->groups;
    const int n = p->nAtoms;
    const int cap = p->shortPairs.capacity;
    // The keys of ignoredGroupPairs are made of group numbers, so its stride is the group count
    // and not the atom count. It is at least 1 because printing divides by it.
    if (initPairList(&p->pairs15x, n, cap) == 0 || initPairList(&p->ignoredGroupPairs, std::max(G.count, 1), cap) == 0) {
        KX_printf("Unable to allocate memory for group lists\n");
        return 12;
    }
    if (G.count > 0 && G.groupOfAtom != nullptr && G.position != nullptr) {
        // groupOfAtom is indexed by the place of an atom in the group order, not by the atom
        // itself, hence the step through position. G.order goes the other way, from place to atom.
        auto groupOf = [&](int atom) { return G.groupOfAtom[G.position[atom]]; };
        for (int k = 0; k < p->pairs14.count; ++k) {
            const int key = p->pairs14.keys[k];
            const int i = key / p->pairs14.stride, j = key % p->pairs14.stride;
            const int gi = groupOf(i), gj = groupOf(j);
            // Several 1-4 pairs can join the same two groups; the first one handles the whole
            // group pair and later ones stop here. The test and the addPair below use the same
            // order of gj and gi.
            if (isPair(&p->ignoredGroupPairs, gj, gi)) continue;
            // first and last are both inclusive. Groups of 3 and 4 atoms give 12 combinations,
            // less those already in a short-range list.
            for (int a = G.first[gi]; a <= G.last[gi]; ++a)
                for (int b = G.first[gj]; b <= G.last[gj]; ++b) {
                    const int l = G.order[a], m = G.order[b];
                    // The test l != m matters when both atoms of the 1-4 pair lie in the same
                    // group, as the two loops then run over the same atoms.
                    if (l != m && !isPair(&p->shortPairs, l, m) && !isPair(&p->pairs14, l, m))
                        addPair(&p->pairs15x, l, m);
                }
            addPair(&p->ignoredGroupPairs, gj, gi);
        }
    }
    if (p->printLevel > 2) {
        KX_printf("1-5x interactions:\n");
        printPairs(mol, &p->pairs15x);
        KX_printf("\nIgnored Group Pairs\n");
        for (int k = 0; k < p->ignoredGroupPairs.count; ++k) {
            const int key = p->ignoredGroupPairs.keys[k];
            KX_printf("%5d: %3d - %3d ", k + 1, key / p->ignoredGroupPairs.stride, key % p->ignoredGroupPairs.stride);
            if ((k + 1) % 5 == 0) KX_printf("\n");
        }
        KX_printf("\n");
    }
    return 0;
}

// --- Step 21: frozen / non-frozen interaction energy -----------------------

void reportFrozenEnergy(const MerckPars* p) {
    const int n = p->nAtoms;
    // Must agree with the block count chosen in allocateArrays, or the index below runs past the
    // end of atomEnergies.
    const int blocks = gridMode(static_cast<int>(p->engineFlags)) ? 5 : 1;
    double Eq[9] = {}, Er[9] = {};
    // atomEnergies holds blocks of 2n (electrostatic, van der Waals per atom).
    for (int k = 1; k < blocks && k <= 4; ++k)
        for (int i = 0; i < n; ++i) {
            // A zero flag marks a frozen atom, and only those are summed. Without flags there are
            // no frozen atoms to report.
            if (p->freeFlags == nullptr || p->freeFlags[i] != 0) continue;
            // With n = 10, atom 3 of block 2 has its electrostatic part at 40 + 6 = 46 and its van
            // der Waals part at 47. Block 0 is not part of this sum.
            Eq[k] += 2.0 * p->atomEnergies[2LL * n * k + 2 * i];
            Er[k] += 2.0 * p->atomEnergies[2LL * n * k + 2 * i + 1];
        }
    double total = 0.0;
    for (int k = 1; k <= 8; ++k) total += Eq[k] + Er[k];
    if (p->printLevel > 0) {
        KX_printf("Frozen <--> Non-Frozen, non-bonded interaction energy:\n");
        KX_printf(" Eq: ");
        for (int k = 1; k <= 8; ++k) KX_printf(" %12.8f ", Eq[k]);
        KX_printf("\n");
        KX_printf(" Er: ");
        for (int k = 1; k <= 8; ++k) KX_printf(" %12.8f ", Er[k]);
        KX_printf("\n");
    }
    KX_printf(" Total %12.8f\n", total);
}

}  // namespace

// Folds the minimizer's codes into the job's. Values not listed pass through unchanged, which is
// how a 6 can reach doFF_, where 6 and 12 both skip the final energy.
int mapMinimizerStatus(int status) {
    switch (status) {
        case 0:
        case 1:
            return 0;
        case -6:
        case -5:
            return 2;
        case 2:
        case 3:
            return 20;
        case -4:
        case -3:
            return 12;
        default:
            return status;
    }
}

int forceFieldMethodName(int code, int engineFlags, const char* amberVariant, char* name) {
    char text[64];
    int result = 0;
    switch (code) {
        case 0:
        case 1:  // XONLY: the X field
            std::snprintf(text, sizeof text, "X-ForceField");
            break;
        case 10: std::snprintf(text, sizeof text, "%s", (engineFlags & kEngMmff94s) ? "MMFF94s" : "MMFF94"); break;
        case 11: std::snprintf(text, sizeof text, "MMFFUB"); break;
        case 20: std::snprintf(text, sizeof text, "Sybyl"); break;
        case 40: std::snprintf(text, sizeof text, "CHARMM"); break;
        case 50: case 51: case 52: case 53: case 55:
            std::snprintf(text, sizeof text, "Amber%s", amberVariant != nullptr ? amberVariant : "");
            break;
        case 128: std::snprintf(text, sizeof text, "%15s [external]", "MM4"); break;
        case 129: std::snprintf(text, sizeof text, "%15s [1]", "MM4"); break;
        case 130: std::snprintf(text, sizeof text, "%15s [2]", "MM4"); break;
        case 131: std::snprintf(text, sizeof text, "%15s [3]", "MM4"); break;
        default:
            std::snprintf(text, sizeof text, "X???");
            result = 4;
    }
    // The MM4 names are padded on the left to 15 characters; skipping the blanks turns them into
    // "MM4 [1]" and the like.
    const char* t = text;
    while (*t == ' ') ++t;
    const size_t len = std::min<size_t>(std::strlen(t), 32);
    std::memcpy(name, t, len);
    name[len] = '\0';
    return result;
}

// Makes or reuses the record and brings it to the point where the minimizer can be prepared. It
// returns 0, kTypeOnlyDone after a typing-only run, or an error status. A reused record skips
// steps 2 to 12 and goes straight to the snapshots. Bits are only added to resultFlags, so the
// caller has to clear it beforehand.
int doFFSetUp(MmMolecule* mol, const double* x, int consCount, int* totalCharge, int* resultFlags, int* reusedOut) {
    const int n = mol->nAtoms;
    const int nCons = consCount;
    const bool summary = (mol->runFlags & kRunPrintMask) != 0;
    auto finish = [](int st) { return st; };
    *totalCharge = 0;
    int extensions = 0;
    bool reused = false;
    // Step 1: record.
    if (mol->newFFRecord != 0 || mol->merckPars == nullptr) {
        if (int st = newRecord(mol); st != 0) return finish(st);
    } else {
        reused = true;
        reuseRecord(mol);
    }
    if (reusedOut != nullptr) *reusedOut = reused ? 1 : 0;
    MerckPars* p = mol->merckPars;
    if (!reused) {
        // Step 2: the ranges diagram.
        if (p->printLevel > 1) printRangesDiagram(mol);
        // Steps 3-5.
        if (int st = allocateArrays(mol, nCons); st != 0) return finish(st);
        // Step 6: the force field.
        p->nPcgPairs = -1;
        // The later list builders take their sizes from these fields, so they are set before
        // anything is typed.
        p->nAtoms = n;
        p->nCoords = 3 * n;
        p->bondTable = mol->bondTable;
        p->freeFlags = mol->freeFlags;
        char name[33];
        // This first call only checks the code, so that an unknown field stops before any typing.
        // Its name is thrown away, as the final one depends on the extensions that fillFF reports.
        if (forceFieldMethodName(mol->options.forceField, mol->engineFlags, mol->options.amberVariant, name) != 0) {
            std::snprintf(mol->methodName, sizeof mol->methodName, "X???");
            KX_printf("\n !! unknown Force-Field\n");
            return finish(4);
        }
        if (int st = fillFF(mol, p, x, &extensions); st != 0) return finish(st);
        // fillFF works on the record, so the run flags are taken from the molecule again before
        // later steps read them.
        p->runFlags = static_cast<uint32_t>(mol->runFlags);
        // Step 7: method name of the field really used: the X field when it
        // filled the job, else the field's own name, marked when some of
        // its parameters were estimated.
        char field[33];
        if (forceFieldMethodName(extensions == kExtensionsXField ? kFFGeneric : mol->options.forceField,
                                 mol->engineFlags, mol->options.amberVariant, field) != 0) {
            std::snprintf(mol->methodName, sizeof mol->methodName, "%s", field);
            KX_printf("\n !! unknown Force-Field\n");
            return finish(4);
        }
        // Only the value 1 adds the marker here; a job filled by the X field already shows that in
        // its name.
        const std::string method = std::string(field) + (extensions == 1 ? kWithExtensions : "");
        // A name that is too long is cut so that the terminator still fits.
        const size_t length = std::min(method.size(), sizeof mol->methodName - 1);
        std::memcpy(mol->methodName, method.data(), length);
        mol->methodName[length] = '\0';
        // Step 8.
        if (summary) printSummary(mol, nCons, field, extensions);
        // Step 9: extensions.
        int st = 0;
        // Any extension ends the job with status 5 unless one of the three run flags accepts it.
        // This comes before the typing-only exit, so such a run needs the flags as well.
        if (extensions && !(mol->runFlags & (kRunExtend | kRunFMissing | kRunDefZero))) {
            if (summary) {
                KX_printf("..Make sure the bonding is correct.\n");
                KX_printf("..To overide try keywords EXTEND, DEFZERO, or FMISSING\n");
                KX_printf("..Exiting early\n\n");
            }
            return finish(5);
        }
        if (extensions && mol->options.forceField == kFFSybyl) *resultFlags |= kResultSybylExtended;
        // Step 10: typing only; MM4.
        if (mol->engineFlags & kEngTypeOnly) {
            return finish(kTypeOnlyDone);
        }
        if (mol->options.forceField == kMm4External || mol->options.forceField == kMm4First) {
            KX_printf("ERROR: MM4 not implmented\n");
            return finish(5);
        }
        // Steps 11-12.
        if ((st = buildShortPairs(mol)) != 0) return finish(st);
        // The group lists are built from shortPairs and pairs14, so the order of these two calls
        // matters.
        if (gridMode(mol->engineFlags) && (st = buildGroupPairs(mol)) != 0) return finish(st);
    }
    // Step 13: snapshots, charges.
    if (p->geomSnapshots == nullptr && makeGeomSnapshots(p) != 0) {
        KX_printf("Unable to allocate memory for storage for geomtric parameters\n");
        return finish(12);
    }
    if (p->formalCharges != nullptr) {
        double q = 0.0;
        // The sum is rounded before the cast because fractional charges may add up to 0.9999999,
        // which a plain cast would turn into 0 instead of 1.
        for (int i = 0; i < n; ++i) q += p->formalCharges[i];
        *totalCharge = static_cast<int>(std::rint(q));
    }
    mol->totalCharge = *totalCharge;
    const MmChargeGroups& G = mol->groups;
    // The group sums belong to the molecule, not to the record, and are made only while
    // groupCharges is null.
    if (G.count > 0 && mol->groupCharges == nullptr && G.first != nullptr && G.order != nullptr) {
        mol->groupCharges = zeroed<double>(G.count + 1LL);
        mol->groupInvSize = zeroed<double>(G.count + 1LL);
        if (mol->groupCharges == nullptr || mol->groupInvSize == nullptr) {
            KX_printf("Unable to allocate memory for group lists\n");
            return finish(12);
        }
        for (int gi = 0; gi < G.count; ++gi) {
            double q = 0.0;
            for (int a = G.first[gi]; a <= G.last[gi]; ++a)
                if (p->charges != nullptr) q += p->charges[G.order[a]];
            mol->groupCharges[gi] = q;
            // Stores the reciprocal of the group size, 0.25 for four atoms. The lower limit of 1
            // keeps an empty group from dividing by zero.
            mol->groupInvSize[gi] = 1.0 / std::max(1, G.last[gi] - G.first[gi] + 1);
        }
    }
    // Step 14 (MM4 is refused before the pair classes are made).
    if (mol->options.forceField == kMm4External || mol->options.forceField == kMm4First) {
        KX_printf("ERROR: MM4 not implmented\n");
        return finish(5);
    }
    // Runs for new and reused records alike, with x still in Cartesian coordinates, since
    // calcCoord is called only later by doFF_.
    reset_nb_ranges(x, mol, p);
    return 0;
}

// Runs a whole job. On entry x holds Cartesian coordinates; calcCoord may turn it into the
// minimization variables, the minimizer works on those, and the last step writes Cartesian
// coordinates back into the same array. An exit added after calcCoord must therefore still pass
// through that last step. The status is both stored and returned.
int doFF_(MmMolecule* mol, double* x, double* g, const int* consCount, int* cycleLimit, const char*, const char*,
          const int* pass, const int*, const int* extraCycles, int* cycleCounter, double* energy, double* gradNorm,
          int* totalCharge, int* status, int* resultFlags) {
    const int n = mol->nAtoms;
    const int nCons = consCount != nullptr ? *consCount : 0;
    const bool summary = (mol->runFlags & kRunPrintMask) != 0;
    auto finish = [&](int st) {
        *status = st;
        return st;
    };
    *energy = 0.0;
    if (gradNorm != nullptr) *gradNorm = 0.0;
    int reusedFlag = 0;
    const int setUp = doFFSetUp(mol, x, nCons, totalCharge, resultFlags, &reusedFlag);
    // A typing-only run has no pair lists or variables, so it is published and ended before any of
    // the steps that need them.
    if (setUp == kTypeOnlyDone) {
        const int one = 1;
        mmPublish(mol, x, energy, nullptr, &one);
        return finish(0);
    }
    if (setUp != 0) return finish(setUp);
    const bool reused = reusedFlag != 0;
    MerckPars* p = mol->merckPars;
    int mapped = 0;
    // Step 15: constraints.
    if (!((mol->runFlags & kRunBuilder) && reused)) {
        // A builder run on a reused record skips this and keeps the constraints set by the earlier
        // call.
        const uint32_t flags = static_cast<uint32_t>(mol->runFlags);
        if (int st = fixCons(p, &nCons, mol->cons, p->consMap, p->consSaved, &flags, mol->freeFlags); st != 0) {
            KX_printf("Error setting constraints\n");
            return finish(st);
        }
    }
    if (summary && (mol->runFlags & kRunPrintCoords)) p_geomG(p, x);
    if (pass != nullptr && (*pass & 0xf) == 0) print_numOterms(p);
    // Step 16: preconditioner and variables.
    if (initPairList(&p->pcgPairs, n, p->nBondsQ + p->nAngleSlots + 4 * n + 1) == 0) {
        KX_printf("Could not allocate memory for PCG list\n");
        return finish(12);
    }
    p->Mtype = mol->options.pcgMatrixType;
    p->pcgMaxClass = mol->options.pcgMaxClass;
    if (int st = getMatoms(p); st != 0) return finish(st);
    int dof = 0;
    if (int st = calcCoord(p, x, &dof); st != 0) {
        // The coordinates stay Cartesian when the map failed.
        return finish(st);
    }
    if (summary && !reused) {
        char group[kPointGroupLabelSize + 2] = {0};
        // Three characters are copied into a zeroed buffer, so the label is terminated. A
        // two-letter label comes with a trailing blank, which the next line cuts off: "C1 "
        // becomes "C1".
        std::memcpy(group, mol->pointGroup[0] != '\0' ? mol->pointGroup : "C1 ", 3);
        if (group[2] == ' ') group[2] = '\0';
        prettygroup_(group, mol->groupOrder > 0 ? mol->groupOrder : 1);
        KX_printf(" %-20s: %15s\n", "Point Group", group);
        KX_printf(" %-20s: %15d\n", "Degrees of Freedom", dof);
        KX_printf("\n");
    }
    if (summary) KX_printf("\n");
    // Step 17.
    const int ni3 = p->ni3;
    // Three values per variable plus about 1.1 times the off-diagonal count, with the second part
    // cut to a multiple of 9. For ni3 = 30 and 100 off-diagonal entries this gives 90 + 9 * ((110
    // + 28 - 10) / 9) = 90 + 126 = 216. Both inputs depend on the variables, so this has to wait
    // until after calcCoord.
    p->pcgCap = 3 * ni3 + 9 * ((static_cast<int>(1.1 * p->nzOffDiagCopy) + 28 - ni3 / 3) / 9);
    // The cycle counter runs on over several calls, so a continued job may start at its limit.
    // Counter 50, limit 50 and 20 extra cycles give a new limit of 80. A limit of 1 is left alone.
    if (*cycleCounter > 1 && *cycleLimit > 1 && *cycleCounter >= *cycleLimit)
        *cycleLimit = *cycleCounter + (extraCycles != nullptr ? *extraCycles : 0) + 10;
    // Step 18: the minimizer.
    int minStatus = 0;
    std::vector<double> gLocal;
    double* gv = g;
    // The minimizer and the final evaluation need room for a gradient even when the caller wants
    // none. The norm and the archive below test g itself and are skipped in that case.
    if (gv == nullptr) {
        gLocal.assign(3 * static_cast<size_t>(n) + 3, 0.0);
        gv = gLocal.data();
    }
    bool skipToEnd = false;
    if (mol->options.pcgMethod != 0) {
        KX_printf("New PCG alogrithms not yet implemented\n");
        mapped = 2;
        // The function does not return here because x may already hold variables and must still be
        // turned back at the end.
        skipToEnd = true;
    } else {
        const int innerMode = 3 | kInnerShiftedNewton, trunc = 1, refresh = 10, report = 1;
        // Single points take this call too; there is no separate path for them.
        outer2_(&ni3, x, energy, gv, &minStatus, &p->pcgCap, &innerMode, &trunc, &refresh, cycleCounter, &report,
                &mol->options.energyTol, &mol->options.gradientTol, &mol->options.distanceTol, cycleLimit, mol, p);
        mapped = mapMinimizerStatus(minStatus);
    }
    int st = 0;
    if (!skipToEnd) {
        // Step 19: gradient norm.
        if (g != nullptr) {
            const bool symOn = !(p->runFlags & kRunNoSymmetry) && p->nSymOps > 1 && p->symWeights != nullptr;
            double sum = 0.0;
            for (int e = 0; e < ni3 / 3; ++e) {
                double w = 1.0;
                // crdMap holds three integers per coordinate triple, the kind first and an index
                // last. Triples of kind 5 have their squared gradient divided by the square of
                // their symmetry weight: a weight of 2 gives w = 0.25. An index out of range
                // counts as weight 1.
                if (symOn && p->crdMap[3 * e] == 5) {
                    const int k = p->crdMap[3 * e + 2];
                    const double m = (k >= 0 && k < p->nSymUnique) ? p->symWeights[k] : 1.0;
                    if (m > 1.0) w = 1.0 / (m * m);
                }
                sum += w * (g[3 * e] * g[3 * e] + g[3 * e + 1] * g[3 * e + 1] + g[3 * e + 2] * g[3 * e + 2]);
            }
            // The root of the sum is divided by the number of triples, not by its square root: a
            // sum of 9 over 3 triples gives 1. With no variables the norm is 0.
            const double gn = ni3 > 0 ? std::sqrt(sum) / (ni3 / 3) : 0.0;
            if (gradNorm != nullptr) *gradNorm = gn;
            mol->gradNorm = gn;
        }
        // Step 20.
        if (p->printLevel > 5 && !(mol->runFlags & kRunSecondMin)) {
            KX_printf("\n Sparse Hessian:\n");
            printSparseHessian(p->ia, p->ja, p->hessBlocks, p);
        }
        if (summary && p->printLevel > 2) {
            KX_printf("\n Calculation Summary : \n");
            KX_printf("      Calculations required:  F = %d , G = %d , H = %d\n", p->nEnergyEvals, p->nGradEvals,
                      p->nHessEvals);
            KX_printf("\n");
        }
        // Step 21.
        if (mapped == 12 || mapped == 6) {
            // After these two codes no further evaluation is made, and the energy stays as the
            // minimizer left it.
            st = mapped;
        } else {
            if ((mol->runFlags & kRunTrackFrozenE) && (mol->runFlags & kRunPartial)) reportFrozenEnergy(p);
            // Step 22: final energy.
            const int mode = mol->runFlags & kRunModeMask;
            // Builder runs do without the final evaluation, except in thaw mode.
            const bool builderSkip = (mol->runFlags & kRunBuilder) && mode != (kModeThaw << kRunModeShift);
            const bool noFinal = !(mol->runFlags & (kRunOptimize | kRunTrackFrozenE)) ||
                                 (mol->engineFlags & kEngDynamics);
            if (builderSkip || noFinal) {
                // The minimizer's energy: take the restraints of its last evaluation out.
                *energy -= p->eComp[16];
            } else {
                bool removed = false;
                if (((nCons + mol->nPins > 0) && (mol->runFlags & kRunConstrain)) || (mol->runFlags & kRunPartial)) {
                    if (unsetCons(p, &nCons, mol->cons, p->consMap, p->consSaved, x) != 0)
                        KX_printf("Error clearing constraints\n");
                    if (p->printLevel > 0) KX_printf("Removing Energy Due To Constraints.\n");
                    removed = true;
                    // Only the record's flag is cleared, so that the frozen atoms take part in
                    // this one evaluation. It is restored from mol->runFlags right after the call.
                    if (mol->runFlags & kRunTrackFrozenE) p->runFlags &= ~static_cast<uint32_t>(kRunPartial);
                } else if (p->printLevel > 1) {
                    KX_printf("Final Energy Calculation\n");
                }
                // The restraints' pin targets stay out of the reported energy.
                const int savedPins = mol->nPinTargets;
                // The count is set to zero only for the evaluation and put back afterwards, since
                // it belongs to the molecule and later runs need it.
                if (removed) mol->nPinTargets = 0;
                std::fill(p->gradSlots, p->gradSlots + kGradientSlots * 3LL * n, 0.0);
                double E[30] = {};
                // Level 1 with no other bits: energy and gradient, no Hessian. This fits the null
                // matrix arguments below.
                const int word = 1;
                int evalStatus = 0;
                // ni3 is 0 when x stayed Cartesian, and the evaluation then runs over all 3n
                // coordinates.
                const int nvar = ni3 > 0 ? ni3 : 3 * n;
                calceg_(&nvar, x, E, gv, nullptr, nullptr, nullptr, &word, &evalStatus, p);
                mol->nPinTargets = savedPins;
                if (mol->runFlags & kRunTrackFrozenE) p->runFlags = static_cast<uint32_t>(mol->runFlags);
                if (p->printLevel > 1) {
                    merckpre_(p);
                } else if (p->printLevel == 1 && removed) {
                    double gmax = 0.0, sum = 0.0;
                    for (int e = 0; e < nvar / 3; ++e) {
                        const double q = gv[3 * e] * gv[3 * e] + gv[3 * e + 1] * gv[3 * e + 1] +
                                         gv[3 * e + 2] * gv[3 * e + 2];
                        // gmax collects squared lengths; the root is taken once, after the loop.
                        gmax = std::max(gmax, q);
                        sum += q;
                    }
                    const int kind = 2, level = 1, cycle = *cycleCounter + 1;
                    const double gm = std::sqrt(gmax), gr = std::sqrt(sum / std::max(1, n)), zero = 0.0;
                    const int zi = 0, tests[6] = {0, 0, 0, 0, 0, 0};
                    const int unitFlags = mol->engineFlags;
                    tnprstep_(&kind, &level, &cycle, &E[0], &gm, &gr, &zero, &zero, &zero, &zero, &zero, &zero,
                              &zero, &zero, &zi, &zi, &zi, &zero, &zero, &zi, &zi, tests, &zi, &zi, &unitFlags);
                }
                // The energy handed back never holds the restraints.
                *energy = E[0] - E[17];
                // 0, 1 and 3 are normal results, as a pair that changed class does no harm to an
                // energy that is already computed. Other values are only printed and do not change
                // the job's status.
                if (evalStatus != 0 && evalStatus != kEvalStatusMoved && evalStatus != kEvalStatusTouchChanged &&
                    p->printLevel > 0)
                    KX_printf("Error in final energy calculation\n");
            }
            // Step 23.
            if (mapped != 0) {
                st = mapped;
                const bool symOn = !(mol->runFlags & kRunNoSymmetry);
                // Checked only for constrained runs that ended with a nonzero status, where a
                // gradient norm above 0.1 is left over although the molecule has symmetry.
                if (symOn && mol->groupOrder > 1 && (mol->runFlags & kRunConstrain) && mol->gradNorm > 0.1 &&
                    p->nSymOps > 1) {
                    *resultFlags |= kResultSymmetryBroken;
                    if (p->printLevel > 0) {
                        char group[kPointGroupLabelSize + 2] = {0};
                        std::memcpy(group, mol->pointGroup, 3);
                        prettygroup_(group, mol->groupOrder);
                        KX_printf("\n Warning: Molecule has %s symmetry, but the gradient does not.\n", group);
                    }
                }
            }
        }
    }
    // Step 24.
    if ((mol->runFlags & kRunPropArchive) && g != nullptr) {
        const int count = ni3 > 0 ? ni3 : 3 * n;
        // g is still over the minimization variables here. The copy stops at 6n values, the size
        // of keptGrad.
        std::copy(g, g + std::min(count, 6 * n), p->keptGrad);
    }
    if (ni3 > 0) {
        // The variables are turned into Cartesian coordinates in refCart and copied from there
        // over x. Code that needs x as variables must come before this line.
        intcrd2catm(x, p);
        std::copy(p->refCart, p->refCart + 3 * n, x);
    }
    // The branch for an unsupported method leaves st at 0, so its code 2 reaches the caller
    // through this line.
    if (st == 0) st = mapped;
    return finish(st);
}
