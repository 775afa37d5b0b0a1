// The CHARMM field set-up: the bond stage fcharmm2, the entry fillCharmm
// and the release functions.
#include "mechanics/forcefield/CharmmSetup.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/energy/TermTypes.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/CharmmParamFile.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/GenericFieldSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/TemplateTyping.h"
#include "mechanics/forcefield/XTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// One stretch rule from a BONDS line, kept in the file's units; fcharmm2 converts k when it stores
// a bond.
struct BondRule {
    int a, b;      // type numbers, lower first
    double k;      // kcal/mol/A^2 as the file gives it (E = k dr^2)
    double r0;     // Angstrom
};
// Filled by readBondRules while the file loads and kept for later set-ups, which then need no
// file. freeCharmm2 empties it.
std::vector<BondRule> gBondRules;

// The print level is the low three bits, 0 to 7: flags 0x800006 give level 6, and the extension
// bit does not disturb it.
int levelOf(const uint32_t* flags) { return static_cast<int>(*flags & 7u); }

// Words that end a section of the file: the section keywords and the
// skipped words (they stand on lines of their own).
bool isKeyword(const char* word) {
    // Must stay in step with the keyword table and skipped words of fcharmm0; a keyword absent
    // here would be parsed as a bond rule and fail the read.
    static const char* const kWords[] = {"SYMB", "HDEF", "AROM", "BONDS", "ANGLES", "IMPROPER", "DIHEDRAL",
                                         "NONBONDED", "CUTNB", "NBFIX", "HBOND", "END"};
    for (const char* w : kWords)
        if (strcasecmp(word, w) == 0) return true;
    return false;
}

// The BONDS rules of every recorded section, at most as many as the file's
// index counted. An empty line or "$END" ends a section, as does the next
// keyword.
int readBondRules(MerckParamFile* pf, int flagLevel) {
    // Seeks to each position recorded by fcharmm0, so the file must still be open from that read.
    // Starting from an empty list keeps a repeated load from doubling the rules.
    gBondRules.clear();
    const int counted = pf->lineCount[kSecBond];
    if (flagLevel > 5) KX_printf("   Reading in %d bond-stretch rules\n", counted);
    if (pf->file == nullptr) {
        KX_printf("Error opening CHARMM parameter file\n");
        return 6;
    }
    gBondRules.reserve(static_cast<size_t>(counted));
    char line[kMerckLineMax + 2];
    for (int sec = 0; sec < pf->sectionCount[kSecBond] && sec < kMaxSectionsPerKind; ++sec) {
        if (std::fseek(pf->file, pf->sectionPos[kSecBond][sec], SEEK_SET) != 0) return 6;
        while (gFGETS(line, sizeof line, pf->file) != nullptr) {
            const size_t len = std::strlen(line);
            if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            // The carriage return test lets an empty line of a file with CR LF line ends count as
            // empty too.
            if (*p == '\0' || *p == '\r') break;
            if (*p == '#' || *p == '*' || *p == '!') continue;
            if (*p == '$') {
                if (strncasecmp(p, "$END", 4) == 0) break;
                continue;
            }
            char first[16] = {}, second[16] = {};
            double k = 0.0, r0 = 0.0;
            // Text after the fourth field is not looked at, so a comment may follow the numbers.
            const int got = std::sscanf(p, "%15s %15s %lf %lf", first, second, &k, &r0);
            // Tested before the field count, because a line such as "ANGLES" yields one field and
            // would otherwise be reported as a bad rule.
            if (got >= 1 && isKeyword(first)) break;
            // Names are looked up only when both were read; -999 makes the check below reject the
            // line otherwise.
            const int ta = got >= 2 ? convTypeName2Num(first, charmmDict) : -999;
            const int tb = got >= 2 ? convTypeName2Num(second, charmmDict) : -999;
            if (got < 4 || ta < 1 || tb < 1 || !std::isfinite(k) || !std::isfinite(r0)) {
                KX_printf("Couldn't parse line in BOND section.\n>> %s\n", line);
                return 6;
            }
            if (static_cast<int>(gBondRules.size()) >= counted) break;
            // Storing the lower type first makes the order on the line irrelevant: "CTL2 CTL1" has
            // types 22 and 21 and is kept as a 21, b 22.
            gBondRules.push_back({std::min(ta, tb), std::max(ta, tb), k, r0});
        }
    }
    return 0;
}

// The first rule of the ordered type pair, or null.
const BondRule* bondRule(int ta, int tb) {
    // The pair is ordered the same way as the stored rules. The search runs in file order, so of
    // two rules for one pair the earlier applies.
    const int a = std::min(ta, tb), b = std::max(ta, tb);
    for (const BondRule& r : gBondRules)
        if (r.a == a && r.b == b) return &r;
    return nullptr;
}

// Tells whether the type is in the X type table, whose values come from the generic field instead
// of the parameter file. The second bound keeps the scan inside xTypeMap.
bool isXType(int type) {
    for (int r = 0; r < numXtypes && r < kMaxXTypes; ++r)
        if (xTypeMap[r].type == type) return true;
    return false;
}

// A name returned by value, so two typeName calls can stand in one KX_printf without sharing a
// buffer; the temporaries live until that call is done.
struct Symbol {
    char text[9];
};
Symbol typeName(int type) {
    Symbol s{};
    getTypeStr(s.text, type, charmmDict);
    s.text[8] = '\0';
    return s;
}

}  // namespace

// Types the atoms by the CHARMM tables. The result is 0, a positive status on failure, or a
// negative number whose size is the count of atoms without a type, which fillCharmm reports as a
// notice.
int xtocharmm_(MerckParamFile* paramFile, const int* atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
               const uint32_t* runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
               MerckPars* pars) {
    // The carbon pass starts at row 0: the methine row CTL1 stands there.
    const TemplateTypingTables tables{charmmMap, kCharmmMapRows, charmmHmap, kCharmmHmapRows, 0,
                                      false, false, false, true, false, 0};
    // The AROM rules are read while the file is open and loading; a later set-up finds it closed
    // and skips this.
    if (paramFile != nullptr && paramFile->file != nullptr && paramFile->loadState <= kMerckLoading) {
        const int status = readCharmmAromRules(paramFile, firstGeneralRow(charmmMap, kCharmmMapRows));
        if (status != 0) return status;
    }
    if (levelOf(runFlags) > 5) {
        KX_printf("Dumping MMFF Rules\n");
        dumpTypes();
    }
    return typeByTemplates(tables, *atomCount, atomicNumbers, bondTable, *runFlags, coordinates, types, labels, charges,
                           pars);
}

// Turns the atom types into bond terms and van der Waals tables in pars, so typing must have run
// first. Returns 0, 6 for a missing or unreadable parameter, or 12 when memory or bond room runs
// out. The angle, out-of-plane and torsion numbers it leaves are sizes, not terms.
int fcharmm2(MerckParamFile* paramFile, const uint32_t* runFlags, MerckPars* pars) {
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* types = pars->atomTypes;
    const int level = levelOf(runFlags);

    // Once the load state has moved past loading, the rules kept in memory are used and the file
    // is not touched.
    if (paramFile->loadState <= kMerckLoading) {
        const int status = readBondRules(paramFile, level);
        if (status != 0) return status;
    }

    // Bonds, with the counts the later lists are sized by.
    if (allocFieldBondLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    const auto nb = mmffNeighbours(pars);
    const int room = pars->bondCapacity;
    int nBonds = 0, angles = 0, oops = 0, torsions = 0;
    std::vector<int> kinds;
    for (int a = 0; a < n; ++a) {
        // Counts neighbours with a nonzero atomic number and a positive bond kind; hydrogens count
        // as well.
        int heavy = 0;
        for (const MmffNeighbour& k : nb[a])
            if (Z[k.atom] != 0 && k.kind > 0) ++heavy;
        // An out-of-plane centre has exactly three neighbours, none of them excluded by the test
        // above.
        if (heavy == 3 && nb[a].size() == 3) ++oops;
        const int na = static_cast<int>(nb[a].size());
        for (const MmffNeighbour& link : nb[a]) {
            const int b = link.atom;
            // Each bond appears in the lists of both its atoms; taking it from the lower one
            // handles it once.
            if (b <= a) continue;
            // Angles centred on b, then on a. The index tests count each angle at one of its two
            // bonds: in water with O 0 and H 1 and 2, bond 0-1 finds H 2 and bond 0-2 finds
            // nothing, giving 1.
            for (const MmffNeighbour& k : nb[b])
                if (k.atom > a) ++angles;
            for (const MmffNeighbour& k : nb[a])
                if (k.atom > b) ++angles;
            // Every other neighbour of a pairs with every other neighbour of b: the C-C bond of
            // ethane gives 3 * 3 = 9. In a three-membered ring the two ends can be the same atom,
            // so this is an upper estimate.
            torsions += (na - 1) * (static_cast<int>(nb[b].size()) - 1);
            // One slot of the capacity stays unused: with room 10, nine bonds fit and the tenth
            // stops the set-up.
            if (nBonds >= room - 1) {
                KX_printf("Warning: Too many bonds: %d > %d\n", nBonds + 1, room - 1);
                return 12;
            }
            // -1 is also a single bond; other negative kinds are ligand-point
            // and lone-pair links, which this field has no terms for.
            if (link.kind < 0 && link.kind != -1) {
                KX_printf("WARNING: Ligand Points not implemented in CHARMM\n");
                return 6;
            }
            const BondRule* rule = bondRule(types[a], types[b]);
            if (rule == nullptr) {
                KX_printf("WARNING: no parameters for bond '%s'-'%s'\n", typeName(types[a]).text,
                          typeName(types[b]).text);
                return 6;
            }
            // A negative entry means no bond yet. Bonds are stored under their lower atom, so the
            // bonds of a that lead to higher atoms lie together from this index on.
            if (pars->firstBondOfAtom[a] < 0) pars->firstBondOfAtom[a] = nBonds;
            pars->bondAtoms[nBonds] = {a, b};
            // The force constant is stored in the energy code's unit; the listing at the end
            // multiplies by the same factor to show the file's value again.
            pars->bondK[nBonds] = rule->k / kMdynAToKcalHalf;
            pars->bondR0[nBonds] = rule->r0;
            kinds.push_back(link.kind);
            ++nBonds;
        }
    }
    pars->nBondsQ = 0;
    pars->nBondsH = nBonds;
    pars->nBends = angles;
    pars->oopCapacity = oops;
    pars->nTors = torsions;

    // No charge scheme: the partial charges are zero.
    std::free(pars->charges);
    pars->charges = static_cast<double*>(mallocR(sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
    if (pars->charges == nullptr) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    std::fill(pars->charges, pars->charges + n, 0.0);

    // Van der Waals classes: the type numbers in order of first appearance.
    if (allocFieldVdwTypes(pars) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    // Three parallel lists indexed by class. Atoms of types 23, 7, 7, 7, 22 get classes 0, 1, 1,
    // 1, 2, so the pair tables grow with the types present and not with the type numbers.
    std::vector<int> classType;
    std::vector<double> classR, classEps;
    for (int a = 0; a < n; ++a) {
        const int t = types[a];
        const auto it = std::find(classType.begin(), classType.end(), t);
        if (it != classType.end()) {
            pars->vdwType[a] = static_cast<int32_t>(it - classType.begin());
            continue;
        }
        double r = 0.0, eps = 0.0;
        // The range test comes before the lookup because the type number indexes charmmProps
        // directly.
        if (t >= 0 && t <= kTypeDictMaxType && charmmProps != nullptr && charmmProps[t].hasVdw) {
            r = charmmProps[t].r;
            eps = charmmProps[t].eps;
        } else if (isXType(t)) {
            // An X type of this run: the generic field's values of its element.
            const int code = 1;
            double rStar = 0.0;
            // Both atoms of the pair are the same element, so the distance returned is halved to
            // match the per-atom Rmin/2 of the file.
            getxvdw_(&Z[a], &Z[a], &code, &code, &rStar, &eps);
            r = rStar / 2.0;
        } else {
            KX_printf("WARNING: no van der Waals parameters for type '%s' (%d)\n", typeName(t).text, t);
            return 6;
        }
        pars->vdwType[a] = static_cast<int32_t>(classType.size());
        classType.push_back(t);
        classR.push_back(r);
        // The file writes eps as a negative number. Taking the magnitude keeps the product under
        // the square root below from turning negative when signs are mixed.
        classEps.push_back(std::fabs(eps));
    }
    const int classes = static_cast<int>(classType.size());
    // At least one class, so the tables have a nonzero size for an empty molecule.
    const int nc = std::max(classes, 1);
    if (allocFieldVdwTables(pars, nc) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    bool extremum = false;
    for (int p = 0; p < classes; ++p) {
        // Only pairs with q >= p are filled; a reader must put the lower class first. With three
        // classes, pair 1,2 is at 1 * 3 + 2 = 5.
        for (int q = p; q < classes; ++q) {
            const int at = p * nc + q;
            // Radii add and well depths combine as a geometric mean: 2.0 and 1.3 give 3.3, while
            // 0.04 and 0.09 give 0.06.
            pars->vdwR0[at] = classR[p] + classR[q];
            pars->vdwEps[at] = std::sqrt(classEps[p] * classEps[q]);
            // Each pair owns three consecutive switch values, hence 3 * at. A nonzero result does
            // not stop the set-up; it leads to a single warning after the loop.
            if (fitVdwSwitch612(pars, pars->vdwR0[at], pars->vdwEps[at], classType[p], classType[q], 2, 2,
                                &pars->vdwSwitch[3 * at]) != 0)
                extremum = true;
        }
    }
    if (extremum && pars->printLevel > 1) {
        KX_printf("WARNING: switching function does not accurately represent the\n");
        KX_printf("         VdW function.  You may need to expand the range.\n");
    }

    if (level > 2) {
        KX_printf("\nBond-Stretch Terms Used: k*dr^2\n");
        for (int b = 0; b < nBonds; ++b)
            KX_printf("%5d : %4s -%4s (%2d) -> %8.4f * (Rij - %8.4f)^2 \n", b + 1,
                      setupLabel(pars, pars->bondAtoms[b].i).text, setupLabel(pars, pars->bondAtoms[b].j).text,
                      kinds[b], pars->bondK[b] * kMdynAToKcalHalf, pars->bondR0[b]);
        KX_printf("\nPossible Vdw-Type Pairs:  eps*       Rij*  (6-12)\n");
        for (int p = 0; p < classes; ++p)
            for (int q = p; q < classes; ++q)
                KX_printf("%5d : %3d -%3d => %10.5f , %8.4f A\n", p * nc + q + 1, classType[p], classType[q],
                          pars->vdwEps[p * nc + q], pars->vdwR0[p * nc + q]);
    }
    return 0;
}

// Runs the whole set-up: load the file if needed, type the atoms, then build bonds and van der
// Waals tables. The load state stays at loading until the end, because typing and fcharmm2 still
// read their AROM and BONDS sections from the open file. Later calls start at the typing with the
// tables in memory.
int fillCharmm(const int* atomCount, const int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
               const double* coordinates, const uint32_t* runFlags, int* noticeFlag, MerckPars* pars) {
    MerckParamFile* pf = &gCharmmParamFile;
    *noticeFlag = 0;
    // A set-up that fails while the file loads leaves nothing half-read for
    // the next one: that one reads the file again.
    auto fail = [&](int status) {
        closeMerckParamFile(pf);
        // A failure after a completed load, such as a molecule with a missing bond rule, keeps the
        // loaded tables for the next call.
        if (pf->loadState == kMerckLoading) {
            pf->loadState = kMerckNotLoaded;
            freeCharmm2();
        }
        return status;
    };
    if (pf->loadState == kMerckNotLoaded) {
        pf->loadState = kMerckLoading;
        if (fcharmm0(pf, charmmMap, charmmHmap, *runFlags) != 0) {
            KX_printf("Error finding charmm parameters\n");
            *noticeFlag = 1;
            return fail(6);
        }
    }
    const int n = *atomCount;
    // The symbol and formal charge arrays handed to the typing just below are made here, so this
    // has to come first.
    if (allocTypingOutputs(pars, n, "Unable to create memory for Merck Charges\n") != 0) return fail(12);
    const int typed = xtocharmm_(pf, atomCount, atomicNumbers, bondTable, runFlags, coordinates, atomTypes,
                                 pars->typeSymbols, pars->formalCharges, pars);
    if (typed > 0) {
        KX_printf("Error in assigning types\n");
        return fail(typed == 12 ? 12 : 6);
    }
    // Untyped atoms alone are not an error here; the set-up goes on with the notice flag raised.
    if (typed < 0) {
        if (pars->printLevel > 1) KX_printf("Notice: %d atoms are not found in current parameter set\n", -typed);
        *noticeFlag = 1;
    }
    const int status = fcharmm2(pf, runFlags, pars);
    if (status != 0) {
        KX_printf("Error finding parameters\n");
        return fail(status == 12 ? 12 : 6);
    }
    // The field has no charge scheme: say so, as the AMBER field does when
    // its file gives no charges.
    KX_printf("Notice: CHARMM partial charges are all zero\n");
    // Adds room for the restraints counted under kind 3, and must precede allocFieldAngleLists,
    // which makes the lists.
    pars->oopCapacity += pars->consKindCount[3];
    // No angle, out-of-plane or torsion terms: the estimates are dropped and
    // the (empty) lists made for the restraints that follow the terms.
    pars->nBends = 0;
    pars->nTors = 0;
    if (allocFieldAngleLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in Angle/Oop tables\n");
        return fail(12);
    }
    closeMerckParamFile(pf);
    // Set as the last step, so that any earlier failure of a first load still makes the next call
    // read the file again.
    if (pf->loadState == kMerckLoading) pf->loadState = kMerckLoaded;
    return 0;
}

// clear alone would keep the vector's capacity, so shrink_to_fit asks for that memory back as
// well.
void freeCharmm2() {
    gBondRules.clear();
    gBondRules.shrink_to_fit();
}

// Drops the bond rules and the open file, and resets the load state so that the next fillCharmm
// reads the file again. The type dictionary and van der Waals rows stay allocated; fcharmm0 reuses
// them, and freeCharmmDictionary releases them.
void freeCharmms() {
    KX_printf("DEBUG: charmm parameters not freed!\n");
    freeCharmm2();
    closeMerckParamFile(&gCharmmParamFile);
    gCharmmParamFile.loadState = kMerckNotLoaded;
}
