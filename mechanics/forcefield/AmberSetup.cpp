// The AMBER field set-up: xtoAmber_, the stages famber2, famberb3 and
// famberb4, the entry fillAmber and the release functions.
#include "mechanics/forcefield/AmberSetup.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/TermTypes.h"
#include "mechanics/forcefield/AmberParamFile.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericFieldSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/RingSlots.h"
#include "mechanics/forcefield/TemplateTyping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Read from the runFlags argument by the angle and torsion stages: a missing angle rule then gives
// force constant 0 at the present angle, and a missing torsion rule gives no term. The bond stage
// does not look at it.
constexpr uint32_t kDefZeroBit = 0x400u;
// Tested in pars->runFlags by the bond stage, where it lets a bond without a rule take a
// substitute constant and its present length instead of ending the set-up.
constexpr uint32_t kFMissingBit = 0x1000u;
constexpr uint32_t kFrozenBit = 0x2000u;
// A bit of engineFlags, not of runFlags. It must agree with the bit famberb0 tests, because
// fillAmber builds the name of the wanted set from it.
constexpr uint32_t kAmber99Bit = 0x4000u;
constexpr double kDegToRad = 0.01745329252;
constexpr double kRadToDeg = 57.29577951;
// An angle constant K from the file, per square radian, is multiplied by this and, if positive, by
// kAngleSecond. K = 80 gives 0.024369 and then 1.11164, and the printout multiplies by 71.9657 to
// show 80 again.
constexpr double kAngleFirst = 0.0003046174198194834;   // (pi/180)^2
constexpr double kAngleSecond = 45.61627588723656;      // 1/0.021922, the harmonic bend's factor
// Wildcard type of the rule lookups. It lies below the type numbers -1..300, so it sorts to the
// front, and it matches a rule only where the rule holds this same number.
constexpr int kWild = -999;

// The pair is stored with a not above b, so one row serves both directions. k is the file's value
// divided by kMdynAToKcalHalf; r0 is kept as read.
struct BondRule {
    int a, b;
    double k, r0;
};
// The order of a and b carries the sign: the same row read from b to a gives the negative
// increment. Kind 0 fits a bond of any kind.
struct PbciRule {
    int kind, a, b;
    double increment;   // for (a, b) in this order
};
// The sign of k selects the term: with k below 0 the row describes a distance between the two
// outer atoms, and theta0 then holds that distance instead of an angle in degrees.
struct AngleRule {
    int a, centre, b;   // a not above b
    double k, theta0;
};
// b and c are interchangeable outer types and are sorted for that reason; the centre is the third
// name on the file line. A file barrier of 10.5 is stored as 21.
struct OopRule {
    int a, b, centre, c;   // b not above c
    double barrier2;       // twice the barrier
};
// v[n-1] is the coefficient of periodicity n, so one rule can hold up to four terms gathered from
// consecutive file lines.
struct TorsionRule {
    int t[4];              // second not above third (equal: first not above fourth)
    double v[4];
};

// The rule lists outlive a set-up. They are filled while the load state is still "loading", reused
// by later set-ups with the files closed, and emptied by freeFambers. They hold type numbers of
// amberDict, so they are valid only together with that dictionary.
std::vector<BondRule> gBondRules;
std::vector<PbciRule> gPbciRules;
// Rules per section, in reading order (a later section overrides).
std::vector<std::vector<AngleRule>> gAngleRules;
std::vector<std::vector<OopRule>> gOopRules;
// One flat list for all sections. The search runs from the back, so a rule read later hides an
// earlier one for the same four types.
std::vector<TorsionRule> gTorsionRules;
// Bond entries of the bond stage of the present set-up (the 1-3 terms follow).
int gStageBonds = 0;
// What the last failed set-up could not do (amberFailure).
const char* gAmberFailure = "";

// The low three bits of the run flags give a print level of 0 to 7. Above 2 the bond and angle
// stages list their terms, above 5 the readers also print the rule counts.
int levelOf(const uint32_t* flags) { return static_cast<int>(*flags & 7u); }

// Returned by value, so one print call can hold several names, each in its own buffer.
struct Symbol {
    char text[12];
};
// Falls back to the plain number when no dictionary is built, so messages can be printed in any
// load state.
Symbol typeName(int type) {
    Symbol s{};
    if (amberDict != nullptr) getTypeStr(s.text, type, amberDict);
    else std::snprintf(s.text, sizeof s.text, "%d", type);
    return s;
}

// Walks the data lines of every recorded section of a kind: leading blanks
// skipped, empty lines and lines beginning with "!", "#" or "*" skipped,
// "$END" ends a section, other "$" lines skipped. visit(line, section) may
// stop the walk with a non-zero status.
template <class Visit>
int forSectionLines(AmberParamFile* pf, int kind, bool emptyIsData, Visit visit) {
    char line[kMerckLineMax + 2];
    // The position and file tables have four slots per kind, so the walk stops there whatever the
    // count says.
    for (int s = 0; s < pf->sectionCount[kind] && s < 4; ++s) {
        const int f = pf->sectionFile[kind][s];
        std::FILE* file = f >= 0 && f < kAmberFiles ? pf->files[f] : nullptr;
        // The files have to stay open until the last stage has read its sections, which is why
        // fillAmber closes them only at its end or on failure. A closed file gives status 6 here.
        if (file == nullptr || std::fseek(file, pf->sectionPos[kind][s], SEEK_SET) != 0) {
            KX_printf("Error opening AMBER parameter file (%d)\n", f);
            return 6;
        }
        while (gFGETS(line, sizeof line, file) != nullptr) {
            const size_t len = std::strlen(line);
            // The newline goes first, so that a blank line is seen as empty and the visitors can
            // quote the line in their messages.
            if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            // With emptyIsData a blank line goes to the visitor. The angle and out-of-plane
            // readers ask for this, and since such a line has no type names their parse check ends
            // the read with 6.
            if (*p == '\0' && !emptyIsData) continue;
            if (*p == '!' || *p == '#' || *p == '*') continue;
            if (*p == '$') {
                // Leaves only this section; the outer loop then goes on with the next recorded
                // section of the same kind, which may be in the variant file.
                if (strncasecmp(p, "$END", 4) == 0) break;
                continue;
            }
            // The visitor gets the line from its first column, not from p, so the index
            // parseAmberTypes returns counts from the start of the same text that ruleNumbers
            // reads.
            const int status = visit(line, s);
            if (status != 0) return status;
        }
    }
    return 0;
}

// The numbers after the type names of a rule line.
int ruleNumbers(const char* text, int position, double* out, int count) {
    // position is the index after the last type name, as parseAmberTypes reports it. Text after
    // the wanted numbers is ignored, so a line may end in a remark.
    const char* p = text + position;
    int got = 0;
    for (; got < count; ++got) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        // Stops at the first word that is not a number, and also at "nan" or "inf", which strtod
        // accepts. The caller compares the returned count with the one it needs.
        if (end == p || !std::isfinite(x)) break;
        out[got] = x;
        p = end;
    }
    return got;
}

// Sorts the pair as readBondRules did, so types (7,3) find the rule stored as (3,7). The search
// runs backwards, so a line of the variant file wins over the base file. Null when there is no
// rule.
const BondRule* bondRule(int ta, int tb) {
    const int a = std::min(ta, tb), b = std::max(ta, tb);
    for (auto it = gBondRules.rbegin(); it != gBondRules.rend(); ++it)
        if (it->a == a && it->b == b) return &*it;
    return nullptr;
}

// The increment atom ti takes from its bond to tk (bond kind given); found
// (may be null) tells whether a rule gave it.
double increment(int kind, int ti, int tk, bool* found = nullptr) {
    if (found != nullptr) *found = true;
    for (auto it = gPbciRules.rbegin(); it != gPbciRules.rend(); ++it) {
        // A rule of kind 0 takes part in the same backward search, so a later general rule wins
        // over an earlier one for the exact bond kind.
        if (it->kind != 0 && it->kind != kind) continue;
        // With a rule of 0.1 for types 3-8, type 3 gets 0.1 and type 8 gets -0.1. famber2
        // subtracts them, so charge moves between the two atoms and their sum stays the same.
        if (it->a == ti && it->b == tk) return it->increment;
        if (it->a == tk && it->b == ti) return -it->increment;
    }
    if (found != nullptr) *found = false;
    return 0.0;
}

// Says which bonded type pairs had no increment rule (their increment is 0),
// so that charges that are only partly from the file do not pass silently.
void reportMissingIncrements(const std::vector<std::pair<int, int>>& pairs) {
    if (pairs.empty()) return;
    KX_printf("Notice: no AMBER charge increment for");
    // Names at most six pairs and gives the rest as a number, which keeps the notice short for a
    // molecule with many uncovered types.
    const size_t shown = std::min<size_t>(pairs.size(), 6);
    for (size_t k = 0; k < shown; ++k)
        KX_printf("%s '%s'-'%s'", k == 0 ? "" : ",", typeName(pairs[k].first).text, typeName(pairs[k].second).text);
    if (pairs.size() > shown) KX_printf(" and %zu more type pairs", pairs.size() - shown);
    KX_printf("; their increments are 0\n");
}

// The outer types are sorted, the centre is not. Sections are searched from the last to the first
// and rows likewise, so the latest matching line is used. Null when there is no rule.
const AngleRule* angleRule(int ta, int centre, int tb) {
    const int a = std::min(ta, tb), b = std::max(ta, tb);
    for (auto s = gAngleRules.rbegin(); s != gAngleRules.rend(); ++s)
        for (auto it = s->rbegin(); it != s->rend(); ++it)
            if (it->centre == centre && it->a == a && it->b == b) return &*it;
    return nullptr;
}

// Compares the types exactly as given: the caller sorts the outer types and puts wildcards in
// front. Nothing is reordered here.
const OopRule* oopRule(int a, int b, int c, int centre) {
    for (auto s = gOopRules.rbegin(); s != gOopRules.rend(); ++s)
        for (auto it = s->rbegin(); it != s->rend(); ++it)
            if (it->centre == centre && it->a == a && it->b == b && it->c == c) return &*it;
    return nullptr;
}

// A torsion read backwards is the same torsion, so the whole quadruple is reversed, never just one
// end. {4,9,2,7} becomes {7,2,9,4}; with equal central types the ends decide, so {8,3,3,1} becomes
// {1,3,3,8}.
void canonical(int t[4]) {
    if (t[1] > t[2] || (t[1] == t[2] && t[0] > t[3])) {
        std::swap(t[0], t[3]);
        std::swap(t[1], t[2]);
    }
}

// Works on a copy brought to the stored order, so the atoms can be given from either end. A
// wildcard is compared like any other number; trying it is left to famberb4.
const TorsionRule* torsionRule(int t1, int t2, int t3, int t4) {
    int t[4] = {t1, t2, t3, t4};
    canonical(t);
    for (auto it = gTorsionRules.rbegin(); it != gTorsionRules.rend(); ++it)
        if (std::equal(t, t + 4, it->t)) return &*it;
    return nullptr;
}

// Coordinates are one flat array with x, y and z of atom a from index 3a.
double distance(const double* x, int a, int b) {
    const double dx = x[3 * a] - x[3 * b], dy = x[3 * a + 1] - x[3 * b + 1], dz = x[3 * a + 2] - x[3 * b + 2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// True only when the run has the frozen bit, the table exists and each listed atom has a zero free
// flag. The stages use it to let a term without parameters pass, since none of its atoms can move.
bool allFrozen(const MerckPars* p, std::initializer_list<int> atoms) {
    if ((p->runFlags & kFrozenBit) == 0 || p->freeFlags == nullptr) return false;
    for (int a : atoms)
        if (p->freeFlags[a] != 0) return false;
    return true;
}

// Bond and increment rules of the files.
int readBondRules(AmberParamFile* pf, int level) {
    gBondRules.clear();
    gPbciRules.clear();
    if (level > 5) KX_printf("   Reading in %d bond-stretch rules\n", pf->lineCount[kAmbBond]);
    // famberb0 counted the data lines, and that count limits the list; a line beyond it is dropped
    // without a message.
    const size_t maxBonds = static_cast<size_t>(pf->lineCount[kAmbBond]);
    int status = forSectionLines(pf, kAmbBond, false, [&](const char* line, int) {
        int a = 0, b = 0, position = 0;
        double v[2];
        // All checks come before the row is stored, so a line with a missing name, an unusable
        // type number or fewer than two numbers ends the read with 6.
        if (parseAmberTypes(line, amberDict, &a, &b, nullptr, nullptr, &position) != 2 || a <= 0 || b <= 0 ||
            ruleNumbers(line, position, v, 2) != 2) {
            KX_printf("Couldn't parse line in BOND section.\n>> %s\n", line);
            return 6;
        }
        if (gBondRules.size() < maxBonds)
            gBondRules.push_back({std::min(a, b), std::max(a, b), v[0] / kMdynAToKcalHalf, v[1]});
        return 0;
    });
    if (status != 0) return status;
    const size_t maxPbci = static_cast<size_t>(pf->lineCount[kAmbPbci]) + 1;
    return forSectionLines(pf, kAmbPbci, false, [&](const char* line, int) {
        int a = 0, b = 0, position = 0;
        double v[2];
        // Type 0 is accepted here, unlike in the bond section, and the bond kind must be a whole
        // number because it is converted to int for the comparison in increment.
        if (parseAmberTypes(line, amberDict, &a, &b, nullptr, nullptr, &position) != 2 || a < 0 || b < 0 ||
            ruleNumbers(line, position, v, 2) != 2 || v[0] != std::floor(v[0])) {
            KX_printf("Couldn't parse line in PBCI section.\n>> %s\n", line);
            return 6;
        }
        // Unlike the bond list, a list that outgrows its count is an error here and ends the
        // set-up.
        if (gPbciRules.size() >= maxPbci) {
            KX_printf("Too manh PBCI lines\n");
            return 6;
        }
        gPbciRules.push_back({static_cast<int>(v[0]), a, b, v[1]});
        return 0;
    });
}

int readAngleRules(AmberParamFile* pf, int level) {
    // One list per section keeps the sections apart, so the lookup can go through them from the
    // last to the first. The visitor's section index s selects the list.
    gAngleRules.assign(static_cast<size_t>(pf->sectionCount[kAmbAng]), {});
    gOopRules.assign(static_cast<size_t>(pf->sectionCount[kAmbOop]), {});
    if (level > 5) {
        KX_printf("   Reading in %d angle rules\n", pf->lineCount[kAmbAng]);
        KX_printf("   Reading in %d out-of-plane rules\n", pf->lineCount[kAmbOop]);
    }
    int previousCentre = 0, previousSection = -1;
    std::vector<char> seen;
    int status = forSectionLines(pf, kAmbAng, true, [&](const char* line, int s) {
        int a = 0, c = 0, b = 0, position = 0;
        double v[2];
        if (parseAmberTypes(line, amberDict, &a, &c, &b, nullptr, &position) != 3 || a <= 0 || b <= 0 || c <= 0 ||
            ruleNumbers(line, position, v, 2) != 2) {
            KX_printf("Couldn't parse line in ANG section.\n>> %s\n", line);
            return 6;
        }
        if (s != previousSection) {
            // The record of centres starts anew in each section, so a variant section may repeat
            // centres of the base file. It is indexed by type number, and a number beyond its size
            // is left unchecked.
            seen.assign(static_cast<size_t>(lastAmberType()) + 21, 0);
            previousSection = s;
            previousCentre = 0;
        }
        double k = v[0] * kAngleFirst;
        // A negative constant gets only the first factor and keeps its sign, which marks a 1-3
        // distance. famberb3 applies the remaining factor when it builds that term.
        if (k > 0.0) k *= kAngleSecond;
        // Returns before the test of the centre, so such a line neither starts nor interrupts a
        // run of lines for one central type.
        if (b == 10) return 0;   // a lone pair
        // Lines of one centre must form a single run. Centres 5, 5, 6 are accepted, but a further
        // line with centre 5 finds it already marked and the read fails with 6.
        if (c != previousCentre) {
            if (c < static_cast<int>(seen.size()) && seen[c]) {
                KX_printf("  All Angle Terms with same Central atom\n");
                KX_printf("  ..must occur consecutively.\n  ..>%s\n", line);
                return 6;
            }
            if (c < static_cast<int>(seen.size())) seen[c] = 1;
            previousCentre = c;
        }
        if (gAngleRules[s].size() < static_cast<size_t>(pf->lineCount[kAmbAng]))
            gAngleRules[s].push_back({std::min(a, b), c, std::max(a, b), k, v[1]});
        return 0;
    });
    if (status != 0) return status;
    status = forSectionLines(pf, kAmbOop, true, [&](const char* line, int s) {
        int t[4] = {}, position = 0;
        double v[3];
        // The type numbers are not tested for their sign here, unlike those of the bond and angle
        // lines.
        if (parseAmberTypes(line, amberDict, &t[0], &t[1], &t[2], &t[3], &position) != 4 ||
            ruleNumbers(line, position, v, 3) != 3) {
            KX_printf("Couldn't parse line in OOP section.\n>> %s\n", line);
            return 6;
        }
        // famberb3 stores a single two-fold coefficient with no phase, so a line with another
        // phase or periodicity could not be represented. The narrow ranges allow for rounding in
        // the file's text.
        if (v[1] < 179.99 || v[1] > 180.01 || v[2] < 1.99 || v[2] > 2.001) {
            KX_printf("Only imporoper torsion of order 2 and 180 degrees allowed.\n>> %s\n", line);
            return 6;
        }
        // The third name is the centre. The second and fourth are sorted, because oopRule is asked
        // with its last two outer types in ascending order.
        if (gOopRules[s].size() < static_cast<size_t>(pf->lineCount[kAmbOop]))
            gOopRules[s].push_back({t[0], std::min(t[1], t[3]), t[2], std::max(t[1], t[3]), 2.0 * v[0]});
        return 0;
    });
    // Rules of one central type together, in their order.
    for (auto& section : gOopRules)
        std::stable_sort(section.begin(), section.end(),
                         [](const OopRule& x, const OopRule& y) { return x.centre < y.centre; });
    return status;
}

int readTorsionRules(AmberParamFile* pf, int level) {
    gTorsionRules.clear();
    if (level > 5) KX_printf("   Reading in %d torsion rules\n", pf->lineCount[kAmbTor]);
    return forSectionLines(pf, kAmbTor, false, [&](const char* line, int) {
        int t[4] = {}, position = 0;
        double v[4];
        // The divisor must be a whole number other than 0, since the barrier is divided by it
        // below, and the periodicity must be whole because it selects a slot of v.
        if (parseAmberTypes(line, amberDict, &t[0], &t[1], &t[2], &t[3], &position) != 4 ||
            ruleNumbers(line, position, v, 4) != 4 || v[0] != std::floor(v[0]) || v[0] == 0.0 ||
            v[3] != std::floor(v[3])) {
            KX_printf("Couldn't parse line in TOR section.\n>> %s\n", line);
            return 6;
        }
        const int n = static_cast<int>(v[3]);
        // Four slots exist, so the size of n must be 1 to 4. A negative n is accepted, and only
        // its absolute value is used.
        if (n == 0 || n < -4 || n > 4) {
            KX_printf("Torsion periodicity %d is outside 1 to 4.\n>> %s\n", n, line);
            return 6;
        }
        // Tests the fourth name as written in the file, so it has to come before canonical may
        // exchange the ends.
        if (t[3] == 10) return 0;   // a lone pair
        const double phase = v[2];
        // A coefficient can express a phase of 0 or 180 through its sign alone; angles between
        // them would need a sine part that the four-number form lacks.
        if (phase > 0.0 && phase < 179.999) {
            KX_printf("Torsions offsets of 0 and 180 are not (yet) implemented.\n");
            KX_printf(">> %s\n", line);
            return 6;
        }
        canonical(t);
        // Consecutive lines for the same four types fill one rule. If the same types come again
        // later, a new rule with zeroed coefficients is opened, and it replaces the earlier one as
        // a whole in the lookup.
        if (gTorsionRules.empty() || !std::equal(t, t + 4, gTorsionRules.back().t)) {
            if (gTorsionRules.size() >= static_cast<size_t>(pf->lineCount[kAmbTor])) return 0;
            TorsionRule r{};
            std::copy(t, t + 4, r.t);
            gTorsionRules.push_back(r);
        }
        // Divisor 9, barrier 1.4, phase 0 and n = 3 give 2.8 / 9 = 0.3111 in v[2]. Divisor 4,
        // barrier 14.5, phase 180 and n = 2 give 7.25, negated for the phase and again for the
        // two-fold term, so v[1] is +7.25.
        double V = 2.0 * v[1] / v[0];
        if (phase > 179.999) V = -V;
        if (std::abs(n) == 2) V = -V;
        gTorsionRules.back().v[std::abs(n) - 1] = V;
        return 0;
    });
}

// Takes room for at least one element, so a count of 0 still gives a valid pointer and null means
// failure alone. The 64-bit count keeps products such as 15 * n from overflowing int.
template <class T>
T* zeroed(int64_t count) {
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    T* p = static_cast<T*>(mallocR(sizeof(T) * n));
    if (p != nullptr) std::memset(p, 0, sizeof(T) * n);
    return p;
}

// Without a molecule the field number counts as 0, so the polarization arrays are neither filled
// nor allocated.
bool polarizable(const MerckPars* p) {
    const int ff = p->mol != nullptr ? p->mol->options.forceField : 0;
    return ff >= 51 && ff <= 59;
}

}  // namespace

// Hands the AMBER rule tables to the typing routine used for templates. It must run after
// famberb0, which fills the tables and settles the highest type number. fillAmber takes a result
// above 0 as failure.
int xtoAmber_(AmberParamFile* paramFile, const int* atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
              const uint32_t* runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
              MerckPars* pars) {
    (void)paramFile;
    const TemplateTypingTables tables{amberMap, kAmberMapRows, amberHMap, kAmberHMapRows, 1,
                                      true, true, true, false, true, lastAmberType()};
    return typeByTemplates(tables, *atomCount, atomicNumbers, bondTable, *runFlags, coordinates, types, labels,
                           charges, pars);
}

// Bond stage: one pass over the neighbour lists counts the terms, a second fills the bond rows,
// then charges and van der Waals tables follow. Atom types must be set before. It leaves the
// counts for angles, trigonal centres and torsions in pars, where the next two stages take them as
// sizes.
int famber2(AmberParamFile* pf, const uint32_t* runFlags, MerckPars* pars) {
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* T = pars->atomTypes;
    const int level = levelOf(runFlags);
    // Rules are read from the files only in the set-up that loads them. Later set-ups come here
    // with the state "loaded" and use the lists in memory.
    if (pf->loadState <= kMerckLoading) {
        const int status = readBondRules(pf, level);
        if (status != 0) return status;
    }

    // Counts, then room for the bonds, the 1-3 terms and the restraints.
    const auto nb = mmffNeighbours(pars);
    int angles = 0, oops = 0, torsions = 0, bondsFound = 0;
    for (int a = 0; a < n; ++a) {
        // A trigonal centre has exactly three neighbours, each a real atom (atomic number not 0)
        // on a bond of positive kind. famberb3 repeats this test, and the two must agree or the
        // improper lists get the wrong size.
        int heavy = 0, others = 0;
        for (const MmffNeighbour& k : nb[a]) (Z[k.atom] != 0 && k.kind > 0 ? heavy : others)++;
        if (heavy == 3 && others == 0) ++oops;
        for (const MmffNeighbour& link : nb[a]) {
            const int b = link.atom;
            if (b <= a) continue;
            ++bondsFound;
            // Each angle is counted at the bond of its lower-numbered outer atom, hence once. For
            // a centre 0 with neighbours 1 and 2 the bond 0-1 gives one angle and the bond 0-2
            // none.
            for (const MmffNeighbour& k : nb[b])
                if (k.atom > a) ++angles;
            for (const MmffNeighbour& k : nb[a])
                if (k.atom > b) ++angles;
            // Every other neighbour of one end paired with every other neighbour of the other end:
            // two atoms with four neighbours each give 3 * 3 = 9. This is an upper limit, as
            // famberb4 leaves out some of them.
            torsions += (static_cast<int>(nb[a].size()) - 1) * (static_cast<int>(nb[b].size()) - 1);
        }
    }
    const int capacity = pars->nBondsQ;
    if (bondsFound > capacity) {
        KX_printf("Warning: Too many bonds: %d > %d\n", bondsFound, capacity);
        return 12;
    }
    // Raised only for the allocation, so that the lists have room for a 1-3 distance in place of
    // each angle, then set back to the caller's value.
    pars->nBondsQ = capacity + angles;
    const int listStatus = allocFieldBondLists(pars);
    pars->nBondsQ = capacity;
    if (listStatus != 0) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    int nBonds = 0;
    for (int a = 0; a < n; ++a) {
        for (const MmffNeighbour& link : nb[a]) {
            const int b = link.atom;
            if (b <= a) continue;
            const BondRule* rule = bondRule(T[a], T[b]);
            double k = 0.0, r0 = 0.0;
            if (rule != nullptr) {
                k = rule->k, r0 = rule->r0;
            } else if (((pars->runFlags & kFMissingBit) != 0 || allFrozen(pars, {a, b})) && gBondRules.size() >= 2) {
                // A bond without a rule gets five times the constant of the second rule in the
                // list, which is why at least two rules are required. With the present length as
                // r0 it starts without strain.
                k = 5.0 * gBondRules[1].k;
                r0 = distance(pars->mol != nullptr ? pars->mol->coords : nullptr, a, b);
            } else {
                KX_printf("WARNING: No parameters for bond '%s'-'%s' (%d-%d)a\n", typeName(T[a]).text,
                          typeName(T[b]).text, T[a], T[b]);
                return 6;
            }
            // A negative entry means no bond yet. The outer loop runs over the lower atom, so the
            // bonds of one atom lie together, and bondRow can start its search at this row.
            if (pars->firstBondOfAtom[a] < 0) pars->firstBondOfAtom[a] = nBonds;
            pars->bondAtoms[nBonds] = {a, b};
            pars->bondK[nBonds] = k;
            pars->bondR0[nBonds] = r0;
            ++nBonds;
        }
    }
    pars->nBondsQ = 0;
    pars->nBondsH = nBonds;
    // famberb3 raises nBondsH by its 1-3 terms, so the number of true bonds is kept apart for
    // famberb4.
    gStageBonds = nBonds;
    pars->nBends = angles;
    pars->oopCapacity = oops;
    pars->nTors = torsions;

    // Charges: the type's CHG value less the increments of its bonds.
    std::free(pars->charges);
    pars->charges = zeroed<double>(n);
    if (pars->charges == nullptr) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    const bool pol = polarizable(pars);
    if (pol) {
        std::free(pars->polarizabilities);
        pars->polarizabilities = zeroed<double>(n);
        if (pars->polarizabilities == nullptr) return 12;
    }
    std::vector<std::pair<int, int>> missing;
    for (int a = 0; a < n; ++a) {
        const AmberTypeProps* p = amberProps(T[a]);
        const double chg = p != nullptr ? p->charge : 0.0;
        double q = chg;
        // An atom with atomic number 0 keeps its plain type charge. For the others, a type charge
        // of 0.10 with increments 0.05 and -0.02 gives 0.10 - 0.05 + 0.02 = 0.07.
        if (Z[a] != 0)
            for (const MmffNeighbour& k : nb[a]) {
                bool found = true;
                q -= increment(k.kind, T[a], T[k.atom], &found);
                // The pair is sorted so that the two ends of a bond report it once. Pairs of equal
                // types, neighbours with atomic number 0 and files without any increment rules are
                // not reported.
                const std::pair<int, int> pair{std::min(T[a], T[k.atom]), std::max(T[a], T[k.atom])};
                if (!found && pair.first != pair.second && Z[k.atom] != 0 && !gPbciRules.empty() &&
                    std::find(missing.begin(), missing.end(), pair) == missing.end())
                    missing.push_back(pair);
            }
        pars->charges[a] = q;
        // A type charge of 0 leaves the formal charge found by the typing in place.
        if (pars->formalCharges != nullptr && chg != 0.0) pars->formalCharges[a] = chg;
        if (pol) pars->polarizabilities[a] = p != nullptr ? p->polarizability : 0.0;
    }

    reportMissingIncrements(missing);

    // Van der Waals classes and tables.
    if (allocFieldVdwTypes(pars) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    // Classes are numbered by first appearance: types 3, 8, 3 give classes 0, 1, 0. For a new type
    // the end position of the list is the index it is about to get, so the index is taken before
    // push_back can invalidate the iterator.
    std::vector<int> classType;
    for (int a = 0; a < n; ++a) {
        const auto it = std::find(classType.begin(), classType.end(), T[a]);
        pars->vdwType[a] = static_cast<int32_t>(it - classType.begin());
        if (it == classType.end()) classType.push_back(T[a]);
    }
    const int classes = static_cast<int>(classType.size());
    // An empty molecule still gets tables of one class, so the allocation is never asked for size
    // 0.
    const int nc = std::max(classes, 1);
    if (allocFieldVdwTables(pars, nc) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    bool extremum = false;
    for (int p = 0; p < classes; ++p) {
        for (int q = p; q < classes; ++q) {
            // Only the part with p not above q is filled, so a reader of these tables has to put
            // the lower class first.
            const int at = p * nc + q;
            const AmberTypeProps* a = amberProps(classType[p]);
            const AmberTypeProps* b = amberProps(classType[q]);
            const double ra = a != nullptr ? a->r : 0.0, rb = b != nullptr ? b->r : 0.0;
            const double ea = a != nullptr ? a->eps : 0.0, eb = b != nullptr ? b->eps : 0.0;
            // Negative types do not use the well depths of the file: a pair with one such type
            // gets 2e-5 and a pair of two gets 1e-5.
            const int ligands = (classType[p] < 0) + (classType[q] < 0);
            // R is half of the minimum distance, so the radii add: 1.908 and 1.487 give 3.395. The
            // depths combine as a geometric mean: 0.1094 and 0.0157 give 0.0414.
            pars->vdwR0[at] = ra + rb;
            pars->vdwEps[at] = ligands == 2 ? 1e-5 : ligands == 1 ? 2e-5 : std::sqrt(std::fabs(ea * eb));
            if (fitVdwSwitch612(pars, pars->vdwR0[at], pars->vdwEps[at], classType[p], classType[q], 2, 2,
                                &pars->vdwSwitch[3 * at]) != 0)
                extremum = true;
        }
    }
    // A poor fit of the switching function is reported once for all pairs and does not stop the
    // set-up.
    if (extremum && pars->printLevel > 1) {
        KX_printf("WARNING: switching function does not accurately represent the\n");
        KX_printf("         VdW function.  You may need to expand the range.\n");
    }
    if (level > 2) {
        KX_printf("\nBond-Stretch Terms Used: k*dr^2\n");
        for (int b = 0; b < nBonds; ++b)
            KX_printf("%5d : %4s -%4s -> %7.2f * (Rij - %8.4f)^2  \n", b + 1,
                      setupLabel(pars, pars->bondAtoms[b].i).text, setupLabel(pars, pars->bondAtoms[b].j).text,
                      pars->bondK[b] * kMdynAToKcalHalf, pars->bondR0[b]);
        KX_printf("\nPossible Vdw-Type Pairs:  eps*       Rij*  (6-12)\n");
        for (int p = 0; p < classes; ++p)
            for (int q = p; q < classes; ++q)
                KX_printf("%5d : %3s -%3s => %10.5f , %8.4f A\n", p * nc + q + 1, typeName(classType[p]).text,
                          typeName(classType[q]).text, pars->vdwEps[p * nc + q], pars->vdwR0[p * nc + q]);
    }
    return 0;
}

// Angle stage: goes through the bonds from both ends, gives each angle a bend or a 1-3 distance,
// and adds the impropers of trigonal centres on the way. It needs the bond rows and the estimates
// of famber2.
int famberb3(AmberParamFile* pf, const double* coordinates, const uint32_t* runFlags, MerckPars* pars) {
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* T = pars->atomTypes;
    const int level = levelOf(runFlags);
    if (pf->loadState <= kMerckLoading) {
        const int status = readAngleRules(pf, level);
        if (status != 0) return status;
    }
    // Lists: the angle estimate (restraints after it), three torsion-form
    // entries per trigonal centre.
    const int centres = pars->oopCapacity;
    // Each centre becomes three entries. The incoming value is the centre count of famber2 plus
    // what fillAmber added, and it has to be raised before the lists are allocated.
    pars->oopCapacity = 3 * centres + 3;
    if (allocFieldAngleLists(pars) != 0) {
        KX_printf("Unable to allocate space to store in Angle/Oop tables\n");
        return 12;
    }
    std::free(pars->oopTorPar);
    pars->oopTorPar = zeroed<double>(4LL * pars->oopCapacity);
    if (pars->oopTorPar == nullptr) {
        KX_printf("Unable to allocate space to store in Angle/Oop tables\n");
        return 12;
    }
    const auto nb = mmffNeighbours(pars);
    const BondTerm* bonds = pars->bondAtoms;
    // Holds the count of true bonds for the whole stage. The 1-3 terms are written behind them,
    // and bondIndex must not take such a term for a bond.
    const int nBonds = pars->nBondsH;
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    const int angleCap = pars->nAngles1Capacity;
    const int oopCap = pars->oopCapacity;
    // A trigonal centre is met once for each of its three angles; the mark lets only the first one
    // build the improper.
    std::vector<char> handled(static_cast<size_t>(n), 0);
    std::vector<int> centreLevel(static_cast<size_t>(n), 0);
    int nAngles = 0, nOops = 0, distances = 0;
    for (int t = 0; t < nBonds; ++t) {
        for (int side = 0; side < 2; ++side) {
            const int end = side == 0 ? bonds[t].i : bonds[t].j;
            const int v = side == 0 ? bonds[t].j : bonds[t].i;
            for (const MmffNeighbour& nk : nb[v]) {
                const int k = nk.atom;
                // Drops the outer atom itself and leaves each angle to its lower-numbered end, in
                // step with the count in famber2.
                if (k <= end) continue;
                const int m = bondIndex(v, k);
                const AngleRule* rule = angleRule(T[end], T[v], T[k]);
                double K = 0.0, theta0 = 0.0;
                if (rule != nullptr) {
                    K = rule->k, theta0 = rule->theta0;
                } else if ((*runFlags & kDefZeroBit) != 0 || allFrozen(pars, {end, v, k})) {
                    // K stays 0 and the present angle becomes the reference, so the angle is still
                    // listed but adds no energy.
                    theta0 = fieldAngleDegrees(coordinates, end, v, k);
                } else {
                    KX_printf("Unable to find angle rule for %s-%s-%s (%d,%d,%d)\n", typeName(T[end]).text,
                              typeName(T[v]).text, typeName(T[k]).text, T[end], T[v], T[k]);
                    return 6;
                }
                if (K < 0.0) {
                    // A 1-3 distance term in place of the angle.
                    if (nBonds + distances + 1 >= pars->bondCapacity) return 12;
                    // The index is taken before the counter rises, so the distances follow the
                    // bonds without a gap. They enter nBondsH only at the end of the stage.
                    const int e = nBonds + distances++;
                    pars->bondAtoms[e] = {end, k};
                    pars->bondK[e] = K * -45.6159150943468;   // -K_file / 71.96625
                    // In such a rule the second number of the line is the distance itself, so it
                    // is not converted to radians.
                    pars->bondR0[e] = theta0;
                } else if (nAngles < angleCap) {
                    pars->angle1Terms[nAngles] = {t, m, end, v, k};
                    // Converts to radians here, as the rule holds degrees: 109.5 becomes 1.91114.
                    // K already has its final unit from readAngleRules.
                    pars->angle1Par[nAngles] = {theta0 * kDegToRad, K};
                    ++nAngles;
                }
                // Improper of a trigonal centre, once per centre.
                if (Z[end] == 0 || Z[v] == 0 || Z[k] == 0 || handled[v]) continue;
                int heavy = 0, others = 0;
                for (const MmffNeighbour& q : nb[v]) (Z[q.atom] != 0 && q.kind > 0 ? heavy : others)++;
                if (heavy != 3 || others != 0) continue;
                // Marked before the rule is looked up, so a centre without a rule is not tried
                // again at its other angles.
                handled[v] = 1;
                int f = -1;
                for (const MmffNeighbour& q : nb[v])
                    if (q.atom != end && q.atom != k) f = q.atom;
                const int bf = bondIndex(v, f), bk = bondIndex(v, k), be = bondIndex(v, end);
                if (f < 0 || bf < 0 || bk < 0 || be < 0) {
                    KX_printf("Unable to find bond connecting '%s' and '%s' in OOP\n", setupLabel(pars, v).text,
                              setupLabel(pars, f < 0 ? k : f).text);
                    continue;
                }
                int o[3] = {T[end], T[k], T[f]};
                std::sort(o, o + 3);
                const int z = T[v];
                // The most specific rule comes first: all three types, then one wildcard, then
                // two. Types 2, 5, 9 are tried as 2-5-9, X-5-9, X-2-9, X-2-5, X-X-2, X-X-5, X-X-9.
                // Sorted types with the wildcards in front match the stored order.
                const int tries[7][3] = {{o[0], o[1], o[2]}, {kWild, o[1], o[2]}, {kWild, o[0], o[2]},
                                         {kWild, o[0], o[1]}, {kWild, kWild, o[0]}, {kWild, kWild, o[1]},
                                         {kWild, kWild, o[2]}};
                const OopRule* found = nullptr;
                int wild = 0;
                for (int q = 0; q < 7 && found == nullptr; ++q) {
                    found = oopRule(tries[q][0], tries[q][1], tries[q][2], z);
                    wild = q == 0 ? 0 : q < 4 ? 1 : 2;
                }
                // A missing improper rule is not an error, unlike a missing angle rule: the centre
                // just gets no entry. The last test makes sure that all three entries fit.
                if (found == nullptr || found->barrier2 == 0.0 || nOops + 3 > oopCap) continue;
                centreLevel[v] = wild;
                int outer[3] = {end, k, f};
                std::sort(outer, outer + 3);
                const int p = outer[0], q = outer[1], s = outer[2];
                // The centre stays third while the outer atoms rotate, so each of them is bonded
                // last once. Outer atoms 4, 7, 9 on centre 5 give 7-9-5-4, 9-4-5-7 and 4-7-5-9.
                const int order[3][4] = {{q, s, v, p}, {s, p, v, q}, {p, q, v, s}};
                for (const auto& e : order) {
                    // Read as i, j, k, l: i-j is not a bond; j-k and k-l are.
                    pars->oopTerms[nOops] = {e[0], e[1], e[2], e[3], -1, bondIndex(e[1], v), bondIndex(v, e[3]), 0};
                    double* par = pars->oopTorPar + 4 * nOops;
                    par[0] = par[2] = par[3] = 0.0;
                    // The four numbers have the layout of a torsion rule, so the second one is the
                    // two-fold coefficient. Each of the three entries gets the full value.
                    par[1] = found->barrier2;
                    ++nOops;
                }
            }
        }
    }
    pars->nAngles1 = nAngles;
    pars->nOops = nOops;
    // nBends carried the angle estimate from famber2. The angles are now in the angle1 list, so
    // the count is cleared.
    pars->nBends = 0;
    pars->nStrBends = 0;
    if (level > 2) {
        KX_printf("\nAngle Terms Used:\n");
        for (int a = 0; a < nAngles; ++a) {
            const AngleTerm& e = pars->angle1Terms[a];
            KX_printf("%5d : %4s-%4s-%4s ->  %8.4f * ( %7.3f - t )^2\n", a + 1, setupLabel(pars, e.i).text,
                      setupLabel(pars, e.j).text, setupLabel(pars, e.k).text, pars->angle1Par[a].k * 71.96568079721443,
                      pars->angle1Par[a].theta0 * kRadToDeg);
        }
        for (int d = 0; d < distances; ++d) {
            const int e = nBonds + d;
            KX_printf("%5d :   %4s-%4s   ->  %7.2f * (Rij - %8.4f)^2\n", e + 1,
                      setupLabel(pars, pars->bondAtoms[e].i).text, setupLabel(pars, pars->bondAtoms[e].j).text,
                      pars->bondK[e] * kMdynAToKcalHalf, pars->bondR0[e]);
        }
        if (nOops > 0) KX_printf("\nOOP Terms Used:\n");
        for (int o = 0; o < nOops; ++o) {
            const OopTerm& e = pars->oopTerms[o];
            KX_printf("%5d : %4s -%4s -%4s;%4s => %8.4f", o + 1, setupLabel(pars, e.a).text,
                      setupLabel(pars, e.centre).text, setupLabel(pars, e.c).text, setupLabel(pars, e.d).text,
                      pars->oopTorPar[4 * o + 1] / 2.0);
            if (centreLevel[e.c] == 0) KX_printf(" \n");
            else KX_printf("  %dX\n", centreLevel[e.c]);
        }
    }
    // From here on the 1-3 distances count as bond terms. famberb4 therefore limits itself to the
    // number kept in gStageBonds.
    pars->nBondsH += distances;
    return 0;
}

// Torsion stage: for each bond it combines the neighbours of both ends, records 1-4 pairs, stores
// the torsions with a non-zero coefficient and picks the key torsions. It runs last because nTors
// arrives as an estimate and leaves as the true count.
int famberb4(AmberParamFile* pf, const uint32_t* runFlags, MerckPars* pars) {
    const int32_t* T = pars->atomTypes;
    const int level = levelOf(runFlags);
    const int estimate = std::max(pars->nTors, 1);
    pars->nTors = estimate;
    if (allocFieldTorsionLists(pars) != 0) return 12;
    std::free(pars->keyTorsions);
    // Seven integers per entry, as in torsionTerms. Each bond adds no more key torsions than
    // torsions, so the size of the torsion list is enough.
    pars->keyTorsions = zeroed<int32_t>(7LL * (estimate + 1));
    if (pars->keyTorsions == nullptr) {
        KX_printf("Unable to allocate space to read in Torsion tables\n");
        return 12;
    }
    if (pf->loadState <= kMerckLoading) {
        const int status = readTorsionRules(pf, level);
        if (status != 0) return status;
    }
    const auto nb = mmffNeighbours(pars);
    const BondTerm* bonds = pars->bondAtoms;
    // The bond entries of the bond stage (not the 1-3 terms after them).
    const int nBonds = std::min(gStageBonds, pars->nBondsH);
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    const int32_t* atomRings = pars->ringData.atomRings;
    const Ring* rings = pars->ringData.rings;
    std::vector<char> marked(static_cast<size_t>(pars->nAtoms), 0);
    int count = 0, keys = 0;
    double offset = 0.0;
    // Neighbours of a positive kind or of kind -1 take part in torsions; links of other kinds are
    // passed over.
    auto counts = [](const MmffNeighbour& q) { return q.kind > 0 || q.kind == -1; };
    for (int b = 0; b < nBonds; ++b) {
        const int j = bonds[b].i, k = bonds[b].j;
        const int first = count;
        int copied = 0;
        for (const MmffNeighbour& ni : nb[j]) {
            const int i = ni.atom;
            if (i == k || !counts(ni)) continue;
            for (const MmffNeighbour& nl : nb[k]) {
                const int l = nl.atom;
                // l equal to i means that the two ends meet in a three-membered ring, where no
                // torsion exists.
                if (l == j || l == i || !counts(nl)) continue;
                // A 1-4 pair unless the torsion lies in a 3-, 4- or 5-ring:
                // an exocyclic end atom keeps it (AMBER scales every pair
                // three bonds apart that is not also 1-2 or 1-3).
                bool in3 = false, in4 = false, in5 = false;
                torsionRings(atomRings, rings, i, j, k, l, &in3, &in4, &in5);
                // Comes before the rule lookup, so a torsion whose coefficients are all 0 still
                // records its 1-4 pair.
                if (T[j] != -1 && T[k] != -1 && !in3 && !in4 && !in5) addPair(&pars->pairs14, i, l);
                const TorsionRule* rule = torsionRule(T[i], T[j], T[k], T[l]);
                // The general rule leaves both ends open and keeps the two central types. A rule
                // with one open end is not looked for.
                if (rule == nullptr) rule = torsionRule(kWild, T[j], T[k], kWild);
                double v[4] = {0.0, 0.0, 0.0, 0.0};
                if (rule != nullptr) {
                    std::copy(rule->v, rule->v + 4, v);
                } else if ((*runFlags & kDefZeroBit) == 0 && !allFrozen(pars, {i, j, k, l})) {
                    KX_printf(" Unable to find torsion parameter for %s-%s-%s-%s\n", typeName(T[i]).text,
                              typeName(T[j]).text, typeName(T[k]).text, typeName(T[l]).text);
                    return 6;
                }
                // A rule with only zeros, or a tolerated missing one, adds no term and so saves
                // work in each energy evaluation.
                if (v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0 && v[3] == 0.0) continue;
                if (count >= estimate) continue;
                int32_t* e = pars->torsionTerms + 7 * count;
                e[0] = i, e[1] = j, e[2] = k, e[3] = l;
                // The rows of the three bonds i-j, j-k and k-l are stored with the atoms. The
                // middle one is the bond of the outer loop and needs no search.
                e[4] = bondIndex(i, j), e[5] = b, e[6] = bondIndex(k, l);
                std::copy(v, v + 4, pars->torsionPar + 4 * count);
                // The series' constant part: each negative coefficient's
                // term lies 2|V| below AMBER's (1 +- cos) form.
                double constant = 0.0;
                // Coefficients -1, 7, -0.5 and 0 give 2 + 1 = 3. The sum is kept for each torsion
                // and also added to the total for the molecule.
                for (double c : v)
                    if (c < 0.0) constant += 2.0 * -c;
                pars->torsionOffsets[count] = constant;
                offset += constant;
                ++count;
            }
        }
        // Key torsions of this bond.
        for (int t = first; t < count; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            // Passes over a torsion whose first or second atom has type 5, and one whose two end
            // atoms have both been used already, so each chosen torsion brings in at least one new
            // end atom.
            if (T[e[0]] == 5 || T[e[1]] == 5 || (marked[e[0]] && marked[e[3]])) continue;
            std::copy(e, e + 7, pars->keyTorsions + 7 * keys++);
            marked[e[0]] = marked[e[3]] = 1;
            ++copied;
        }
        // If no torsion of the bond qualified, its last one is taken, so a bond that has torsion
        // terms always has a key torsion.
        if (copied == 0 && count > first) std::copy(pars->torsionTerms + 7 * (count - 1),
                                                    pars->torsionTerms + 7 * count, pars->keyTorsions + 7 * keys++);
    }
    pars->nTors = count;
    pars->nKeyTorsions = keys;
    pars->torsEnergyOffset = offset;
    if (pars->printLevel > 2) {
        KX_printf("\nTorsion Terms Used:\n");
        for (int t = 0; t < count; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            const double* c = pars->torsionPar + 4 * t;
            KX_printf("%5d: %4s - %4s - %4s - %4s ", t + 1, setupLabel(pars, e[0]).text, setupLabel(pars, e[1]).text,
                      setupLabel(pars, e[2]).text, setupLabel(pars, e[3]).text);
            if (pars->printLevel > 5) KX_printf("(%3d- %3d- %3d) ", e[4] + 1, e[5] + 1, e[6] + 1);
            KX_printf("==> [ %8.3f %8.3f %8.3f %8.3f ]     \n", c[0], c[1], c[2], c[3]);
        }
    }
    if (pars->printLevel > 3) {
        KX_printf("\n1-4 Charge Interactions:\n");
        const PairList& p = pars->pairs14;
        for (int q = 0; q < p.count; ++q) {
            // A pair is packed as i * stride + j. With a stride of 100 the key 307 stands for
            // atoms 3 and 7.
            const int i = p.keys[q] / p.stride, j = p.keys[q] % p.stride;
            KX_printf("%5d: %5s - %5s     ", q + 1, setupLabel(pars, i).text, setupLabel(pars, j).text);
            if (q % 3 == 2) KX_printf("\n");
        }
        KX_printf("\n");
    }
    return 0;
}

// The text is a string literal or "", so the caller must not free it. fillAmber clears it early in
// each set-up.
const char* amberFailure() { return gAmberFailure; }

// Runs the whole set-up in a fixed order: parameter files, atom types, bonds and charges, angles,
// torsions. Each stage uses what the one before left in pars. Returns 0, 12 for a failed
// allocation or 6 for other failures.
int fillAmber(const int* atomCount, const int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
              const double* coordinates, const uint32_t* runFlags, int* noticeFlag, MerckPars* pars) {
    AmberParamFile* pf = &gAmberParamFile;
    *noticeFlag = 0;
    const MmMolecule* mol = pars->mol;
    const uint32_t engine = pars->engineFlags;
    const char* variant = mol != nullptr ? mol->options.amberVariant : "";
    // Another set or variant than the one in memory is read afresh.
    char wanted[24];
    // Must be spelled as loadedAmberSet spells it, since the two are compared as text: variant
    // 99SB on the newer set gives "AMBER99=99SB". The longest name, with a variant of eight
    // characters, needs 17 bytes.
    std::snprintf(wanted, sizeof wanted, "%s%s%s", (engine & kAmber99Bit) != 0 ? "AMBER99" : "AMBER98",
                  variant[0] != '\0' ? "=" : "", variant);
    if (pf->loadState == kMerckLoaded && std::strcmp(wanted, loadedAmberSet()) != 0) freeFambers();
    gAmberFailure = "";
    auto fail = [&](int status, const char* what) {
        gAmberFailure = what;
        closeAmberParamFiles(pf);
        // Nothing half-read stays: the next set-up reads the files again.
        if (pf->loadState == kMerckLoading) freeFambers();
        return status;
    };
    if (pf->loadState == kMerckNotLoaded) {
        // Set before the read, because this state tells the three stages to read their sections
        // and tells fail to discard what was read so far.
        pf->loadState = kMerckLoading;
        if (famberb0(pf, amberMap, amberHMap, *runFlags, engine, mol != nullptr ? mol->propDict : nullptr, variant) !=
            0) {
            KX_printf("Error finding parameters\n");
            *noticeFlag = 1;
            return fail(6, "reading the AMBER parameter file");
        }
    }
    const int n = *atomCount;
    if (allocTypingOutputs(pars, n, "Unable to create memory for Amber Charges\n") != 0) return fail(12, "allocating the AMBER charges");
    const int typed = xtoAmber_(pf, atomCount, atomicNumbers, bondTable, runFlags, coordinates, atomTypes,
                                pars->typeSymbols, pars->formalCharges, pars);
    if (typed > 0) {
        KX_printf("Error in assigning types\n");
        return fail(typed == 12 ? 12 : 6, "determining AMBER atom types");
    }
    int status = famber2(pf, runFlags, pars);
    if (status != 0) {
        KX_printf("Error finding parameters\n");
        return fail(status == 12 ? 12 : 6, "determining AMBER bond parameters");
    }
    // Must stand between the two stages: famber2 sets oopCapacity to the number of centres, and
    // famberb3 sizes its lists from it.
    pars->oopCapacity += pars->consKindCount[3];
    status = famberb3(pf, coordinates, runFlags, pars);
    if (status != 0) {
        KX_printf("Error finding angle parameters\n");
        return fail(status == 12 ? 12 : 6, "determining AMBER angle parameters");
    }
    status = famberb4(pf, runFlags, pars);
    if (status != 0) {
        KX_printf("Error finding torsion parameters\n");
        return fail(status == 12 ? 12 : 6, "determining AMBER torsion parameters");
    }
    // A file without increments and type charges leaves every charge 0.
    bool charged = false;
    for (int a = 0; a < n; ++a) charged = charged || pars->charges[a] != 0.0;
    // Only a notice, because a set of all-zero charges can still be used for the other terms.
    if (!charged) KX_printf("Notice: AMBER partial charges are all zero\n");
    if (polarizable(pars)) {
        // The arrays of an earlier set-up are released first, since the atom count may have
        // changed.
        std::free(pars->polDipoles), std::free(pars->polBlocks), std::free(pars->polFieldGradient),
            std::free(pars->polField);
        pars->polDipoles = zeroed<double>(15LL * n);
        pars->polBlocks = zeroed<double>(9LL * n);
        pars->polFieldGradient = zeroed<double>(6LL * n);
        pars->polField = zeroed<double>(6LL * n);
        if (pars->polDipoles == nullptr || pars->polBlocks == nullptr || pars->polFieldGradient == nullptr ||
            pars->polField == nullptr) {
            KX_printf("Unable to allocate space for polarization model\n");
            closeAmberParamFiles(pf);
            return 12;
        }
    }
    closeAmberParamFiles(pf);
    // The state changes only after all three stages have read their rules. From then on a set-up
    // with the same set and variant needs no file.
    if (pf->loadState == kMerckLoading) pf->loadState = kMerckLoaded;
    return 0;
}

// shrink_to_fit after clear asks the vector to give its memory back, which clear alone does not
// do.
void freeAmber2() {
    gBondRules.clear();
    gBondRules.shrink_to_fit();
}

void freeAmberb2() {
    freeAmber2();
    gPbciRules.clear();
    gPbciRules.shrink_to_fit();
}

void freeAmberb3() {
    gAngleRules.clear();
    gOopRules.clear();
}

void freeAmberb4() {
    gTorsionRules.clear();
    gTorsionRules.shrink_to_fit();
}

// Drops files, dictionary and rules together, because the rules hold numbers from that dictionary.
// With the state at "not loaded" the next fillAmber reads everything again.
void freeFambers() {
    closeAmberParamFiles(&gAmberParamFile);
    gAmberParamFile.loadState = kMerckNotLoaded;
    freeAmberb0();
    freeAmberb2();
    freeAmberb3();
    freeAmberb4();
}
