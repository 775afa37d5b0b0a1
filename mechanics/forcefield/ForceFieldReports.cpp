/*
 * Reports on a force field setup and releases its storage. The term summary reads its counts from
 * the MerckPars record, while the formula and the atom table are built from arrays the caller
 * passes in, so those two need no record. Both take element symbols through symbolOf. The summary
 * and the table go out through KX_printf, whereas the formula is written into the caller's buffer.
 * freeMerckPars ends the useful life of a record's arrays, but the record itself stays with the
 * caller.
 */
#include "mechanics/forcefield/ForceFieldReports.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/RingPerception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the pointer by reference so that the caller's own field becomes null. A second release of
// the same field is then harmless, because free accepts null. The memory must come from malloc or
// its relatives, and no destructors run.
template <class T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

// The element symbol without its padding.
std::string symbolOf(int z) {
    // Exactly four characters are read, so a table entry needs no terminator. z is used as an
    // index unchecked, which leaves the range test to the callers. Blanks are stripped from the
    // end only.
    std::string s(MM_at_label[z], 4);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// Stays silent for a null record or a print level below 2. Levels 2 and 3 give one total for the
// non-bonded pairs; from level 4 the total is split by distance class.
void print_numOterms(const MerckPars* pars) {
    if (pars == nullptr || pars->printLevel < 2) return;
    // Bonds are held under two counts, and dropped ones are still included in them: 20 and 30 with
    // 2 dropped prints 48.
    KX_printf(" %-20s: %15d\n", "Bond Stretch", pars->nBondsQ + pars->nBondsH - pars->droppedBonds);
    KX_printf(" %-20s: %15d\n", "Torsions", pars->nTors);
    KX_printf(" %-20s: %15d\n", "Bend-Stretch", pars->nBends);
    KX_printf(" %-20s: %15d\n", "Linear Angles", pars->nStrBends);
    KX_printf(" %-20s: %15d\n", "Out-Of-Plane", pars->nOops);
    // No newline here, because the count of ignored pairs may follow on the same line; the else
    // branch ends the line otherwise.
    KX_printf(" %-20s: %15d", "1-4 Pairs", pars->pairs14.count);
    if (pars->ignoredPairs14.count > 0) KX_printf("   Ignoring %d 1-4 pairs\n", pars->ignoredPairs14.count);
    else KX_printf("\n");
    // The sum is tested so that the line still appears when every 1-5x pair was ignored and the
    // active list is empty.
    if (pars->pairs15x.count + pars->ignoredPairs15x.count > 0) {
        KX_printf(" %-20s: %15d", "1-5x Pairs", pars->pairs15x.count);
        if (pars->ignoredPairs15x.count > 0) KX_printf("   Ignoring %d 1-5x pairs\n", pars->ignoredPairs15x.count);
        else KX_printf("\n");
    }
    if (pars->printLevel < 4) {
        KX_printf(" %-20s: %15d\n", "Non-Bonded Pairs", pars->nNbPairs);
    } else {
        // Far pairs are printed as what remains of nNbPairs after the three listed classes: 1000
        // pairs with 50 touching, 200 near and 300 mid leave 450 far. This relies on the three
        // lists being disjoint parts of that total.
        KX_printf(" %-20s: %15d\n", "Touching Pairs", pars->touchPairs.count);
        KX_printf(" %-20s: %15d\n", "Near Pairs", pars->nearPairs.count);
        KX_printf(" %-20s: %15d\n", "Mid Pairs", pars->midPairs.count);
        KX_printf(" %-20s: %15d\n", "Far Pairs",
                  pars->nNbPairs - pars->touchPairs.count - pars->nearPairs.count - pars->midPairs.count);
    }
}

// Writes the formula with carbon first, hydrogen second and the other elements sorted by symbol,
// separated by blanks. Either output pointer may be null.
void stoich_(const int* atomCount, const int32_t* atomicNumbers, char* text, int* length, int width) {
    int counts[109] = {};
    for (int a = 0; a < *atomCount; ++a) {
        const int z = atomicNumbers[a];
        // Atomic numbers outside 1 to 108 are left out of the formula without notice; the bound
        // also keeps the index inside counts.
        if (z >= 1 && z <= 108) ++counts[z];
    }
    std::string s;
    char part[32];
    // A count of one is written as the bare symbol. The comma expression formats into part first
    // and then yields it as the string to append.
    if (counts[6] > 0) s += counts[6] == 1 ? std::string("C") : (std::snprintf(part, sizeof part, "C%d", counts[6]), part);
    // The separator is added even when there is no carbon, which is why the string can start with
    // a blank: two H and one O give " H2 O".
    if (counts[1] > 0) {
        s += ' ';
        s += counts[1] == 1 ? std::string("H") : (std::snprintf(part, sizeof part, "H%d", counts[1]), part);
    }
    std::vector<int> others;
    for (int z = 2; z <= 108; ++z)
        if (z != 6 && counts[z] > 0) others.push_back(z);
    std::sort(others.begin(), others.end(), [](int a, int b) { return symbolOf(a) < symbolOf(b); });
    for (int z : others) {
        if (counts[z] == 1) std::snprintf(part, sizeof part, " %s", symbolOf(z).c_str());
        else std::snprintf(part, sizeof part, " %s%d", symbolOf(z).c_str(), counts[z]);
        s += part;
    }
    // The cut counts positions before the leading blank is dropped.
    if (width >= 5 && static_cast<int>(s.size()) > width - 3) s = s.substr(0, width - 5) + "...";
    // With width 10, " H2 O4 S" has 8 characters, more than the 7 allowed, so it is cut to " H2
    // O..." and ends up as "H2 O...".
    if (!s.empty() && s[0] == ' ') s.erase(0, 1);
    const int room = width - 2 > 0 ? width - 2 : 0;
    if (static_cast<int>(s.size()) > width - 1) s.resize(width > 1 ? width - 1 : 0);
    if (text != nullptr && width > 0) {
        // At most width - 2 characters are copied, followed by the terminator. The rest of the
        // buffer is left untouched, not padded with blanks.
        const size_t n = s.size() < static_cast<size_t>(room) ? s.size() : static_cast<size_t>(room);
        std::memcpy(text, s.data(), n);
        text[n] = '\0';
    }
    if (length != nullptr) *length = static_cast<int>(s.size());
}

// Prints one row per atom. Labels, types, type numbers, charges, vectors, fragments and mobility
// may be null, and their columns are then blank, zero or absent. Atomic numbers and coordinates
// are read without a test and must be present.
void p_geomMerck(const int* atomCount, const char* labels, int labelStride, const int32_t* typeNumbers,
                 const int32_t* atomicNumbers, const double* coordinates, const uint32_t* flags,
                 const int32_t* mobility, const char* symbolicTypes, const double* formalCharges,
                 const double* partialCharges, const double* vectors, const int32_t* fragments) {
    // The print level sits in the low three bits of the flag word. Null flags count as level 0,
    // which prints nothing.
    const int level = flags != nullptr ? static_cast<int>(*flags & 7u) : 0;
    if (level == 0) return;
    const bool useMobility = flags != nullptr && (*flags & 0x2000u) != 0 && mobility != nullptr;
    KX_printf("\n");
    KX_printf("%1s                   FF Atom Type    Cartesian Coordinates (Angstroms)\n", "");
    KX_printf("%1s     Atom Label     Symbol  #  %4s     X          Y          Z     %7s\n", "",
              formalCharges != nullptr ? "chrg" : "", partialCharges != nullptr ? "Charge" : "");
    KX_printf("%1s    ------------ -- ------ --- %4s ---------  ---------  --------- %7s\n", "",
              formalCharges != nullptr ? "----" : "", partialCharges != nullptr ? "-------" : "");
    const int n = *atomCount;
    double net = 0.0;
    for (int a = 0; a < n; ++a) {
        // Free atoms get a blank margin and atoms with mobility 0 an "f". Other values are shown
        // less one, so mobility 2 appears as 1.
        if (!useMobility || mobility[a] == 1) KX_printf("   ");
        else if (mobility[a] == 0) KX_printf("  f");
        else KX_printf("%3d", mobility[a] - 1);
        KX_printf(" %3d ", a + 1);
        char raw[64] = {};
        if (labels != nullptr && labelStride > 0) {
            // Labels are fixed-width fields that may lack a terminator. Copying at most 63 bytes
            // into the zeroed 64-byte buffer guarantees one.
            const int w = labelStride < 63 ? labelStride : 63;
            std::memcpy(raw, labels + static_cast<size_t>(a) * labelStride, w);
        }
        char type[9] = {};
        if (symbolicTypes != nullptr) std::memcpy(type, symbolicTypes + 8 * a, 8);
        // Cuts the type name at its first blank, so that strlen below measures the name without
        // its padding.
        for (char* c = type; *c != '\0'; ++c)
            if (*c == ' ') *c = '\0';
        const int typeLength = static_cast<int>(std::strlen(type));
        const int z = atomicNumbers[a];
        const std::string element = z >= 0 && z < 115 ? symbolOf(z) : std::string("?");
        if (level > 2) {
            char label[16] = {};
            strcpysqz(label, raw, 9);
            // A label longer than 6 characters takes over the space of the element symbol, which
            // is then not printed. Both calls after the else belong to it, joined by the comma.
            if (std::strlen(label) > 6) KX_printf("%-9s ", label);
            else KX_printf("%-7s ", label), KX_printf("%-2s ", element.c_str());
            if (typeLength == 8) KX_printf("%-8s", type);
            else if (typeLength >= 6) KX_printf("%-7s ", type);
            else KX_printf("  %-5s ", type);
        } else {
            char label[16] = {};
            // Each branch below fills 19 columns while label and type fit their fields, so the
            // numbers that follow stay aligned. Types under 6 characters leave room for a label of
            // up to 12: 12 + 1 + 5 + 1 makes 19, as does 10 + 9 in the other branches.
            if (typeLength == 8) {
                strcpysqz(label, raw, 9);
                KX_printf("%-9s ", label);
                KX_printf("%-8s ", type);
            } else if (typeLength < 6) {
                strcpysqz(label, raw, 12);
                if (std::strlen(label) > 9) KX_printf("%-12s %-5s ", label, type);
                else KX_printf("%-9s ", label), KX_printf("   %-5s ", type);
            } else {
                strcpysqz(label, raw, 9);
                KX_printf("%-9s ", label);
                KX_printf(" %-7s ", type);
            }
        }
        KX_printf("%3d ", typeNumbers != nullptr ? typeNumbers[a] : 0);
        if (formalCharges != nullptr && formalCharges[a] != 0.0) {
            char frac[32] = {};
            sprintFrac(formalCharges[a], frac);
            KX_printf("%s", frac);
        } else {
            // Four blanks keep the place of the formal charge column for neutral atoms and when no
            // charges were given.
            KX_printf("    ");
        }
        KX_printf(" %9.4f  %9.4f  %9.4f", coordinates[3 * a], coordinates[3 * a + 1], coordinates[3 * a + 2]);
        if (partialCharges != nullptr) {
            KX_printf("  %7.4f", partialCharges[a]);
            net += partialCharges[a];
        }
        if (vectors != nullptr) {
            const double* v = vectors + 3 * a;
            // Only the length of the atom's vector is shown, not its components.
            KX_printf("  %6.3f", std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
        if (fragments != nullptr) {
            // A fragment number is printed only if the atom before or after in the list has the
            // same one. Fragments 0, 0, 1, 2, 2 print as 1, 1, blank, 3, 3. A fragment whose atoms
            // are nowhere adjacent in the list stays blank throughout.
            const bool shared = (a > 0 && fragments[a - 1] == fragments[a]) || (a + 1 < n && fragments[a + 1] == fragments[a]);
            if (shared) KX_printf(" %3d", fragments[a] + 1);
            else KX_printf(" %3s", "");
        }
        KX_printf("\n");
    }
    // Tiny sums are set to zero so that rounding noise such as -0.00003 does not print as -0.000.
    if (partialCharges != nullptr) KX_printf("%53s Net Charge : %8.3f e\n", "", std::fabs(net) < 1e-4 ? 0.0 : net);
}

// Accepts null. Term counts such as nTors are not reset here, so they do not tell whether the
// arrays still exist; print the summary before this call.
void freeMerckPars(MerckPars* pars) {
    if (pars == nullptr) return;
    release(pars->atomTypes);
    release(pars->solvParams);
    release(pars->bondAtoms);
    release(pars->bondK);
    release(pars->bondR0);
    release(pars->angleTerms);
    release(pars->anglePar);
    release(pars->oopTerms);
    release(pars->oopPar);
    release(pars->oopTorPar);
    release(pars->torsionTerms);
    release(pars->torsionPar);
    release(pars->ligPtK);
    release(pars->ligPts);
    release(pars->vdwType);
    release(pars->vdwR0);
    release(pars->vdwEps);
    release(pars->vdwSwitch);
    // The braces hold addresses, so freePairList works on the lists inside the record and not on
    // copies.
    for (PairList* list : {&pars->pairs14, &pars->touchPairs, &pars->nearPairs, &pars->midPairs, &pars->cutGridPairs,
                           &pars->extra14Pairs, &pars->extraShortPairs, &pars->shortPairs, &pars->pairs15x,
                           &pars->ignoredGroupPairs, &pars->pcgPairs, &pars->ignoredPairs14, &pars->ignoredPairs15x,
                           &pars->ligandAnglePairs, &pars->noAnglePairs})
        freePairList(list);
    for (PairList& list : pars->pairMoves) freePairList(&list);
    release(pars->torsGeom);
    release(pars->charges);
    release(pars->formalCharges);
    release(pars->geomValues);
    release(pars->gradSlots);
    release(pars->keptGrad);
    // The reference matters: release must null the array entry itself, not a loop copy.
    for (double*& stats : pars->approxStats) release(stats);
    release(pars->farGradSaved);
    release(pars->atomEnergies);
    release(pars->farCoordsSaved);
    release(pars->polDipoles);
    release(pars->polarizabilities);
    release(pars->polField);
    release(pars->polFieldGradient);
    release(pars->angle1Terms);
    release(pars->angle1Par);
    release(pars->ubTerms);
    release(pars->ubPar);
    release(pars->torsRestrTerms);
    release(pars->torsRestrPar);
    release(pars->consMap);
    release(pars->consSaved);
    // free_Ring needs the ring count along with the array, so the count is zeroed only after the
    // call.
    free_Ring(pars->ringData.ringCount, pars->ringData.rings);
    pars->ringData.rings = nullptr;
    pars->ringData.ringCount = 0;
    release(pars->ringData.fragments);
    release(pars->ringData.fragmentAtoms);
    release(pars->ringData.atomRings);
    release(pars->crdMap);
    release(pars->atomCrd);
    release(pars->refCart);
    release(pars->symOps);
    release(pars->symImages);
    release(pars->symWeights);
    release(pars->siteFlags);
    freePatMstuff(pars);
    freeOffDiagGridVars(pars);
    // The last pattern given to calcPat is only borrowed (the minimizer's
    // work arrays or the caller's own).
    pars->pcgIA = pars->pcgJA = nullptr;
    pars->pcgA = nullptr;
    cleanOctGrid(&pars->sortGrid);
    release(pars->solvWork);
    release(pars->typeSymbols);
    release(pars->bondTypeIndex);
    release(pars->firstBondOfAtom);
    release(pars->torsionOffsets);
    release(pars->ligPtElements);
    release(pars->keyTorsions);
    release(pars->bornRadii);
    release(pars->dropOrigins);
    freeGeomSnapshots(pars);
    freeOffDiagGridVars(pars);
    freePcgWork(pars);
}
