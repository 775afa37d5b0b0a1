// xtomerck_: the MMFF94 atom typing of a mechanics job.
#include "mechanics/forcefield/MmffTyping.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/PropArchive.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffRuleIndex.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTypingInternal.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/TemplateTyping.h"
#include "mechanics/forcefield/XTypes.h"
#include "mechanics/driver/MmMolecule.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// Gives the atoms of a molecule force-field types by matching rule-table patterns against
// signatures of their bonds, and returns type numbers, symbols and formal charges. xtomerck_ runs
// the steps over one MmffTypingJob; an atom's current choice is the assigned pointer in its
// signature, which helpers read for neighbours and overwrite in place, so the order of steps and
// of atoms matters. Rule keys need final signatures, and hydrogens need their neighbours' types.
// The bond table is changed too: bonds are added, removed or given another kind.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Shared answer for an untyped atom or a type number outside the table, so callers of propsOf and
// propsOfType can read a field without testing for null.
const MerckTypeProps kNoProps{};

}  // namespace

// What an atom's records are tested against, but for its type (which the
// typing changes): fixed once the signatures are.
struct AtomRuleKeys {
    uint64_t counts;   // ruleCountsKey
    uint64_t around;   // ruleNeighbourMask
};

namespace {

// The neighbour types of an atom (ruleNeighbourTypeMask), looked at when a
// record first needs them: they change as the typing goes on.
struct NeighbourTypes {
    // Set together with mask on the first request; one instance serves a single atom during one
    // scan, so it cannot outlive a change of a neighbour's type.
    bool known = false;
    uint64_t mask = 0;
};

// Whether the atom fits a record's row: the record's cheap tests, then the
// full match.
inline bool fitsRecord(const AtomSignature* sig, const AtomSignature& s, const AtomRuleKeys& keys, uint64_t typed,
                       const RuleKey& key, const TypeTemplate& row, NeighbourTypes* aroundTypes) {
    switch (key.mode) {
        case kRuleExact:
            // An exact row needs equal bond counts, and each bit it needs must be present around
            // the atom. With needs 101 and around 001 in binary, the remainder 100 is not zero and
            // the row is refused.
            if (key.test != keys.counts || (key.needs & ~keys.around) != 0) return false;
            if (key.needsTyped != 0) {
                // Building the mask means visiting the neighbours, so it is put off until a row
                // that passed the count test asks about types, and is then reused for the rest of
                // the scan.
                if (!aroundTypes->known) *aroundTypes = {true, ruleNeighbourTypeMask(sig, s)};
                if ((key.needsTyped & ~aroundTypes->mask) != 0) return false;
            }
            break;
        case kRuleTyped:
            // The key alone decides here, so the pattern of such a row is not matched at all.
            return key.test == typed;   // an "already typed" row asks nothing more
        case kRuleWide:
            if (patternQuickReject(&s, &row.pattern)) return false;
            break;
        case kRuleOpen:
            break;
    }
    // The tests above can only refuse a row. Whatever passes them still has to match the full
    // pattern, which has the final word.
    return matchApat(sig, &s, &row.pattern) != 0;
}

// The best row of one scan of genTypeMap for the atom, as getTypeMatch
// gives it: among the fitting rows after the last fitting cancel row (type
// not positive), the latest of the highest priority. Read from the end: the
// last fitting row first, then earlier rows only while one of them could
// have a higher priority (or, as a cancel row, ends the search).
const TypeTemplate* bestInScan(const MmffTypingJob& job, int scan, int atom) {
    // With fitting rows of priority 2, 5 and 5 in table order and no cancel row, the last 5 is
    // found first and the two earlier rows are passed over, since neither is above 5. This matches
    // a forward reading in which an equal priority replaces the earlier row.
    const AtomSignature* sig = job.sig;
    const AtomSignature& s = sig[atom];
    const AtomRuleKeys& keys = job.ruleKeys[atom];
    const RuleRun run = mmffRuleRun(scan, s.element, keys.counts);
    // A negative count means the index offers no run for this atom, so the scan is read in full
    // from its first row. A count of zero is different: it is a valid empty run and gives null.
    if (run.count < 0) return getTypeMatch(sig, genTypeMap, mmffScanStart(scan), atom);
    const uint64_t typed = ruleTypeKey(s);
    NeighbourTypes aroundTypes;
    const TypeTemplate* best = nullptr;
    for (int k = run.count - 1; k >= 0; --k) {
        const RuleKey& key = run.keys[k];
        const TypeTemplate& row = genTypeMap[key.row];
        // A row of type -1 counts as a real type for an atom of element 0, and as a cancel row for
        // others.
        const bool cancels = !(row.type > 0 || (row.type == -1 && s.element == 0));
        // A cancel row is tested whatever the best priority is, because a fitting one hides all
        // rows before it.
        const bool matters = best == nullptr || cancels || row.priority > best->priority;
        if (matters && fitsRecord(sig, s, keys, typed, key, row, &aroundTypes)) {
            // Rows before the cancel row are void, so the best found after it stands. That is null
            // when no later row fitted.
            if (cancels) return best;
            best = &row;
        }
        // priorMax bounds the priority of the rows still to be read. Once none can exceed the
        // best, an earlier cancel row could not change the answer either, as it only voids rows
        // before itself.
        if (best != nullptr && key.priorMax <= best->priority) break;
    }
    return best;
}

// The last hydrogen rule that the hydrogen's neighbour fits, or null.
const TypeTemplate* lastHydrogenRule(const MmffTypingJob& job, int neighbour) {
    const AtomSignature* sig = job.sig;
    const AtomSignature& s = sig[neighbour];
    const AtomRuleKeys& keys = job.ruleKeys[neighbour];
    const RuleRun run = mmffRuleRun(kScanHydrogen, s.element, keys.counts);
    // Without an index run the table is read forwards and a later fit overwrites an earlier one,
    // which gives the same row as the backward search below.
    if (run.count < 0) {
        const TypeTemplate* found = nullptr;
        for (int r = 0; r < kHTypeMapRows && hTypeMap[r].pattern.element > kBlockEnd; ++r) {
            const AtomSignature* pattern = &hTypeMap[r].pattern;
            if (!patternQuickReject(&s, pattern) && matchApat(sig, &s, pattern)) found = &hTypeMap[r];
        }
        return found;
    }
    const uint64_t typed = ruleTypeKey(s);
    NeighbourTypes aroundTypes;
    for (int k = run.count - 1; k >= 0; --k) {
        const TypeTemplate& row = hTypeMap[run.keys[k].row];
        // Priority plays no part for hydrogens: reading from the end, the first fit is the last
        // rule that fits, and the search can stop.
        if (fitsRecord(sig, s, keys, typed, run.keys[k], row, &aroundTypes)) return &row;
    }
    return nullptr;
}

// First neighbour of a class, or 0 (1-based atom numbers).
int firstOf(const AtomSignature& s, BondClass c) {
    const ClassView v = bondClass(&s, c);
    // Zero can stand for "no neighbour" because slots hold 1-based numbers. Callers must test for
    // it before subtracting 1 to index job.sig.
    return *v.count > 0 ? v.slots[0] : 0;
}

// ---------------------------------------------------------------------------
// Step 4: bridging atoms get their two neighbours bonded.

int bridgeNeighbours(MmffTypingJob& job, bool* added) {
    *added = false;
    // Signatures are read here but not refreshed, so they do not show the bonds added. The caller
    // rebuilds them when added comes back true.
    for (int a = 0; a < job.n; ++a) {
        const AtomSignature& s = job.sig[a];
        if (s.sigmaCount != 2) continue;
        // The total must also be 2, so that the atom has its two sigma bonds and nothing else. A
        // carbon qualifies with two sigma bonds and one triple bond, total 3.
        const bool hOrHalogen = (s.element == 1 || isHalogen(s.element)) && s.total == 2;
        const bool carbon = s.element == 6 && s.total == 3 && s.tripleCount == 1;
        if (!hOrHalogen && !carbon) continue;
        const int p = s.sigma[0], q = s.sigma[1];
        if (s.element == 1) {
            const int ep = job.sig[p - 1].element, eq = job.sig[q - 1].element;
            // A hydrogen between a halogen and a nitrogen is left out, in either order, so these
            // two do not get bonded to each other.
            if ((isHalogen(ep) && eq == 7) || (isHalogen(eq) && ep == 7)) continue;
        }
        // This also covers two bridges over the same pair: the first adds the bond, and the second
        // finds it in the table and adds nothing.
        if (bondKindBetween(job.bondTable, p, q) != 0) continue;
        const int status = setBondTableKind(job.bondTable, p, q, 1);
        if (status != 0) return status;
        *added = true;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Step 7: neighbourhood rules.

void oxygenRule(MmffTypingJob& job, int a) {
    // The rows of the st tables are matched against the oxygen's neighbour, yet the row found is
    // given to the oxygen. The symbol the oxygen already has picks the table.
    AtomSignature& s = job.sig[a];
    // The neighbour is sought among sigma bonds first, then aromatic, then double ones. An oxygen
    // with none of these keeps its type.
    int nb = firstOf(s, kSigma);
    if (nb == 0) nb = firstOf(s, kAromatic);
    if (nb == 0) nb = firstOf(s, kDouble);
    if (nb == 0) return;
    const TypeTemplate* table = nullptr;
    // The prefixes are tried in order and the first hit decides. An oxygen with another symbol
    // leaves table null and keeps what the group passes gave it.
    if (symbolBegins(job, a, "ON") || symbolBegins(job, a, "O2N") || symbolBegins(job, a, "O3N")) table = st1;
    else if (symbolBegins(job, a, "O-S") || symbolBegins(job, a, "O=S")) table = st2;
    else if (symbolBegins(job, a, "OP") || symbolBegins(job, a, "O=P")) table = st3;
    else if (symbolBegins(job, a, "OCl")) table = st4;
    if (table == nullptr) return;
    const TypeTemplate* m = getTypeMatch(job.sig, table, 0, nb - 1);
    // The row wins at equal or higher priority only, so a more specific earlier choice survives.
    if (m != nullptr) replaceWhenNotWeaker(&s, m);
}

void carbonRules(MmffTypingJob& job, int a) {
    // Two separate cases: a carbon whose symbol begins with CO2M passes a type on to its oxygens
    // and stops, while a carbon of total 3 may turn itself and its nitrogens into a charged group.
    AtomSignature& s = job.sig[a];
    if (symbolBegins(job, a, "CO2M")) {
        for (int c = 0; c < kBondClassCount; ++c) {
            const ClassView v = bondClass(&s, static_cast<BondClass>(c));
            for (int k = 0; k < *v.count && k < v.capacity; ++k) {
                const int p = v.slots[k] - 1;
                // The assignment ignores priorities, so the neighbours take this row even over a
                // stronger one.
                if (symbolBegins(job, p, "OM2") || symbolBegins(job, p, "O=C")) job.sig[p].assigned = &O2CM[0];
            }
        }
        return;
    }
    if (s.total != 3) return;
    // Nine slots are enough, as the loops below look at no more than three sigma, three aromatic
    // and one double neighbour.
    int collected[9];
    int nCollected = 0;
    bool nPlus = false;
    // The answer false ends the whole rule, not just the loop. Nothing has been assigned at that
    // point, so leaving early changes no type.
    auto look = [&](int p, bool viaPi) -> bool {   // false: stop and discard
        const AtomSignature& t = job.sig[p];
        // An untyped neighbour is passed over before the oxygen test, so it neither counts as a
        // nitrogen nor stops the rule.
        if (t.assigned == nullptr) return true;
        // An oxygen with a single bond on this carbon rules out the charged group.
        if (t.element == 8 && t.total == 1) return false;
        const int type = t.assigned->type;
        if (t.element == 7 && t.total == 3 && type != 67 && type != 82) {
            collected[nCollected++] = p;
            // The group counts as charged only when a nitrogen of type 54, 55 or 56 is reached
            // through a double or aromatic bond. The same nitrogen on a sigma bond is collected
            // but does not set the flag.
            if (viaPi && (type == 54 || type == 55 || type == 56)) nPlus = true;
        }
        return true;
    };
    for (int k = 0; k < s.sigmaCount && k < 3; ++k)
        if (!look(s.sigma[k] - 1, false)) return;
    for (int k = 0; k < s.aromaticCount && k < 3; ++k)
        if (!look(s.aromatic[k] - 1, true)) return;
    if (s.doubleCount > 0 && !look(s.doubles[0] - 1, true)) return;
    if (!nPlus) return;
    // Two nitrogens give the NCNp and CNNp rows, three the NGDp and CGDp rows. Any other number
    // changes nothing. Carbon and nitrogens are changed together, without regard to priority, so
    // that the group stays consistent.
    if (nCollected == 2) {
        for (int k = 0; k < 2; ++k) job.sig[collected[k]].assigned = &NCNp[0];
        s.assigned = &CNNp[0];
    } else if (nCollected == 3) {
        for (int k = 0; k < 3; ++k) job.sig[collected[k]].assigned = &NGDp[0];
        s.assigned = &CGDp[0];
    }
}

const TypeTemplate* st8Row(const char* name) {
    for (int r = 0; r < 13 && st8[r].pattern.element > kBlockEnd; ++r) {
        // Names fill up to eight bytes and may lack a terminator, so the comparison is limited to
        // eight. Null means that no row has this name.
        if (std::strncmp(st8[r].name, name, 8) == 0) return &st8[r];
    }
    return nullptr;
}

void nitrogenRules(MmffTypingJob& job, int a) {
    AtomSignature& s = job.sig[a];
    // The blocks below run in a fixed order and read the type again each time, since an earlier
    // block may have changed it. As with the oxygens, table patterns are matched against a
    // neighbour and the result goes to this nitrogen.
    const int type = typeOf(job, a);
    const bool threeSigma = s.sigmaCount == 3;
    if (type == 8 && threeSigma) {
        for (int k = 0; k < 3; ++k) {
            const int p = s.sigma[k] - 1;
            // Every neighbour of type 25 is tried, not just the first. At equal priority the later
            // one wins.
            if (typeOf(job, p) != 25) continue;
            const TypeTemplate* m = getTypeMatch(job.sig, st9, 0, p);
            if (m != nullptr) replaceWhenNotWeaker(&s, m);
        }
    }
    if ((typeOf(job, a) == 10 || typeOf(job, a) == 40) && threeSigma) {
        for (int k = 0; k < 3; ++k) {
            const int p = s.sigma[k] - 1;
            const int pt = typeOf(job, p);
            if (pt != 2 && pt != 3) continue;
            const TypeTemplate* m = getTypeMatch(job.sig, st5, 0, p);
            if (m == nullptr) continue;
            // A nitrogen already known as NC=O or NC=S is not turned into type 40 by another
            // neighbour. Without this test the order of its bonds could decide the result.
            if (m->type == 40 && (symbolIs(job, a, "NC=O") || symbolIs(job, a, "NC=S"))) continue;
            replaceWhenNotWeaker(&s, m);
        }
    }
    const int t2 = typeOf(job, a);
    if ((t2 == 8 || t2 == 10 || t2 == 40) && threeSigma) {
        for (int k = 0; k < 3; ++k) {
            const int p = s.sigma[k] - 1;
            if (typeOf(job, p) != 9) continue;
            // The neighbour of type 9 must itself be doubly bonded to a nitrogen. One such
            // neighbour settles the matter, hence the break.
            const int d = firstOf(job.sig[p], kDouble);
            if (d != 0 && job.sig[d - 1].element == 7) {
                replaceWhenNotWeaker(&s, &NNeN[0]);
                break;
            }
        }
    }
    if (symbolIs(job, a, "NC%C")) {
        for (int k = 0; k < 3 && k < s.sigmaCount; ++k) {
            const int p = s.sigma[k] - 1;
            // Only the first neighbour of type 4 is tried, and the search ends there whether or
            // not st6 has a fitting row.
            if (typeOf(job, p) != 4) continue;
            const TypeTemplate* m = getTypeMatch(job.sig, st6, 0, p);
            if (m != nullptr) replaceWhenNotWeaker(&s, m);
            break;
        }
    }
    const int t3 = typeOf(job, a);
    if (t3 == 10 || t3 == 39 || t3 == 40 || t3 == 54 || t3 == 55) {
        // The partner is the first neighbour of type 57 or 80, looking through the double bond,
        // then the sigma bonds, then the aromatic ones. Calls after the first hit do nothing,
        // because partner is no longer negative.
        int partner = -1;
        auto consider = [&](int p1) {
            if (partner < 0 && p1 > 0) {
                const int pt = typeOf(job, p1 - 1);
                if (pt == 57 || pt == 80) partner = p1 - 1;
            }
        };
        consider(firstOf(s, kDouble));
        for (int k = 0; k < 3 && k < s.sigmaCount; ++k) consider(s.sigma[k]);
        for (int k = 0; k < 2 && k < s.aromaticCount; ++k) consider(s.aromatic[k]);
        // Failing that, a nitrogen with three sigma bonds falls back on its first untyped
        // neighbour, whose surroundings can still match an st7 pattern.
        if (partner < 0 && threeSigma) {
            for (int k = 0; k < 3; ++k) {
                if (job.sig[s.sigma[k] - 1].assigned == nullptr) {
                    partner = s.sigma[k] - 1;
                    break;
                }
            }
        }
        if (partner >= 0) {
            const TypeTemplate* m = getTypeMatch(job.sig, st7, 0, partner);
            if (m != nullptr) replaceWhenNotWeaker(&s, m);
        }
    }
    // Needs exactly one sigma bond, to type 18, and one double bond, to type 17. The new row is
    // set without comparing priorities.
    if (typeOf(job, a) == 9 && s.sigmaCount == 1 && s.doubleCount == 1 && typeOf(job, s.sigma[0] - 1) == 18 &&
        typeOf(job, s.doubles[0] - 1) == 17) {
        if (const TypeTemplate* r = st8Row("NSSO")) s.assigned = r;
    }
    const int t4 = typeOf(job, a);
    if (t4 == 62 || t4 == 9) {
        // Both the type 18 and the symbol SNO must agree. The guard on p1 allows for an empty
        // slot, which holds 0.
        auto isSno = [&](int p1) { return p1 > 0 && typeOf(job, p1 - 1) == 18 && symbolIs(job, p1 - 1, "SNO"); };
        bool hit = s.sigmaCount > 0 && isSno(s.sigma[0]);
        // The second sigma slot is read only when the atom has exactly two sigma bonds, and the
        // double bond only when there is exactly one.
        if (!hit && s.sigmaCount == 2) hit = isSno(s.sigma[1]);
        if (!hit && s.doubleCount == 1) hit = isSno(s.doubles[0]);
        if (hit) {
            if (const TypeTemplate* r = st8Row("NSO")) s.assigned = r;
        }
    }
}

// ---------------------------------------------------------------------------
// Step 12: charged-nitrogen rules; true when the carbon rule changed a type.

bool chargedNitrogenPass(MmffTypingJob& job) {
    // Atoms are visited by number and changed in place. If carbon 5 is retyped, nitrogen 3 was
    // already judged against its old type, so the caller runs the pass again when this flag is
    // set.
    bool carbonChanged = false;
    for (int a = 0; a < job.n; ++a) {
        AtomSignature& s = job.sig[a];
        const int type = typeOf(job, a);
        if (type == 55 && symbolIs(job, a, "NCN+")) {
            if (s.sigmaCount == 3) {
                for (int k = 0; k < 3; ++k) {
                    // One sigma neighbour with the symbol CB+ is enough for the three-bonded case.
                    if (symbolIs(job, s.sigma[k] - 1, "CB+")) {
                        s.assigned = st8Row("NC=N");
                        break;
                    }
                }
            } else if (s.sigmaCount == 2 && s.doubleCount == 1) {
                const int d = s.doubles[0] - 1;
                // None of the three neighbours may be of type 57, and the doubly bonded one must
                // be a carbon. Otherwise the nitrogen keeps NCN+.
                if (typeOf(job, s.sigma[0] - 1) != 57 && typeOf(job, s.sigma[1] - 1) != 57 && typeOf(job, d) != 57 &&
                    job.sig[d].element == 6) {
                    s.assigned = st8Row("N+=C");
                }
            }
        } else if (type == 56 && symbolIs(job, a, "NGD+") && s.sigmaCount == 3) {
            bool cgd = false;
            // The nitrogen loses NGD+ only when no sigma neighbour carries CGD+, that is, when the
            // centre of the group it belongs to is absent.
            for (int k = 0; k < 3; ++k) cgd = cgd || symbolIs(job, s.sigma[k] - 1, "CGD+");
            if (!cgd) replaceWhenNotWeaker(&s, st8Row("NC=N"));
        } else if (type == 58) {
            bool oxide = false;
            // Collects whether any neighbour has type 32. Empty slots hold 0 and are skipped.
            auto check = [&](int p1) { oxide = oxide || (p1 > 0 && typeOf(job, p1 - 1) == 32); };
            if (s.doubleCount >= 1) check(s.doubles[0]);
            if (s.doubleCount == 2) check(s.doubles[1]);
            for (int k = 0; k < s.sigmaCount && k < 3; ++k) check(s.sigma[k]);
            if (s.aromaticCount == 3)
                for (int k = 0; k < 3; ++k) check(s.aromatic[k]);
            if (oxide) s.assigned = st8Row("NPOX");
        } else if (type == 10 && s.sigmaCount == 3 && !symbolBegins(job, a, "NN") && !symbolIs(job, a, "NC=O") &&
                   !symbolIs(job, a, "NC=S")) {
            bool aromaticNeighbour = false, carbonyl = false;
            for (int k = 0; k < 3; ++k) {
                const int p = s.sigma[k] - 1;
                // An aromatic neighbour changes the nitrogen only if no carbon neighbour is C=O,
                // C=S or CONN. Both flags are gathered over all three bonds first, so the order of
                // the bonds does not matter.
                if (propsOf(job, p).arom != 0) aromaticNeighbour = true;
                if (job.sig[p].element == 6 &&
                    (symbolIs(job, p, "C=O") || symbolIs(job, p, "C=S") || symbolIs(job, p, "CONN"))) {
                    carbonyl = true;
                }
            }
            // This relies on mmffAromaticity having run, since the neighbours' types must already
            // be the aromatic ones.
            if (aromaticNeighbour && !carbonyl) replaceWhenNotWeaker(&s, st8Row("NC=C"));
        } else if (type == 8 && s.sigmaCount == 3) {
            for (int k = 0; k < 3; ++k) {
                const int p = s.sigma[k] - 1;
                const TypeTemplate* t = job.sig[p].assigned;
                // Looks for an aromatic nitrogen neighbour other than type 39; the first one found
                // decides.
                if (t != nullptr && job.sig[p].element == 7 && propsOfType(job, t->type).arom != 0 && t->type != 39) {
                    s.assigned = st8Row("NN=C");
                    break;
                }
            }
        } else if (type == 57) {
            int charged = 0;
            // Counts neighbours of type 55 or 56 over sigma, double and aromatic bonds.
            auto count = [&](int p1) {
                const int t = p1 > 0 ? typeOf(job, p1 - 1) : 0;
                if (t == 55 || t == 56) ++charged;
            };
            for (int k = 0; k < s.sigmaCount && k < 3; ++k) count(s.sigma[k]);
            if (s.doubleCount == 1) count(s.doubles[0]);
            for (int k = 0; k < s.aromaticCount && k < kAromaticSlots; ++k) count(s.aromatic[k]);
            // A type 57 carbon needs at least two such nitrogens to keep its type. With one or
            // none it becomes C=N+, and the nitrogens around it have to be looked at again.
            if (charged <= 1) {
                s.assigned = st8Row("C=N+");
                carbonChanged = true;
            }
        }
    }
    return carbonChanged;
}

// ---------------------------------------------------------------------------
// Step 13: hydrogens.

void typeHydrogens(MmffTypingJob& job) {
    for (int a = 0; a < job.n; ++a) {
        AtomSignature& s = job.sig[a];
        // A hydrogen with no sigma bond or with two is not handled here; a bridging one keeps the
        // type that the rule scans may have given it.
        if (s.element != 1 || s.sigmaCount != 1) continue;
        const int nb = s.sigma[0] - 1;
        // A hydrogen's type follows from its neighbour, so this has to run after the rings,
        // aromaticity and charged-nitrogen steps have finished changing the heavy atoms.
        const TypeTemplate* found = lastHydrogenRule(job, nb);
        if (found == nullptr) {
            if (job.flagLevel > 2) {
                KX_printf("Couldn't type hydrogen atom %s (%d).  Defaulting to H_.\n", labelOf(job, a).text, a + 1);
            }
            // The first row serves as the default, so each hydrogen reaching this point leaves
            // with a type.
            found = &hTypeMap[0];
        }
        s.assigned = found;
        if (found->type == 21 && job.sig[nb].sigmaCount == 2) {
            const AtomSignature& o = job.sig[nb];
            // Takes the bond of the neighbour that does not lead back to this hydrogen. For a = 4
            // and sigma slots 5 and 3, slot 0 is the hydrogen itself, so other is 3 - 1 = 2.
            const int other = (o.sigma[0] - 1 == a ? o.sigma[1] : o.sigma[0]) - 1;
            for (int r = 0; r < kHoTypeMapRows && hoTypeMap[r].pattern.element > -400; ++r) {
                // The atom beyond the neighbour refines the type. The loop has no break, so the
                // last fitting row wins.
                if (matchApat(job.sig, &job.sig[other], &hoTypeMap[r].pattern)) s.assigned = &hoTypeMap[r];
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Steps 9 and 14: X types.

int gXTypedThisJob = 0;

void giveXType(MmffTypingJob& job, int a, bool reuse) {
    AtomSignature& s = job.sig[a];
    // With reuse set, an X type that already fits is shared, so that like atoms get the same row;
    // the last fitting one is taken. Otherwise a new one is asked for straight away.
    if (reuse) {
        const TypeTemplate* found = nullptr;
        for (int r = 0; r < numXtypes && r < kMaxXTypes; ++r)
            if (matchApat(job.sig, &s, &xTypeMap[r].pattern)) found = &xTypeMap[r];
        if (found != nullptr) {
            s.assigned = found;
            return;
        }
    }
    int highest = lastMerckType();
    const TypeTemplate* made = nullptr;
    makeXtype(job.sig, a, job.coords, &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
    // The pointer stays null when no type was made, for which the atom is left untyped. Later
    // steps therefore still test assigned.
    if (made != nullptr) s.assigned = made;
}

const TypeTemplate* hintRow(MmffTypingJob& job, int a, int wantedType, const char* text, int textMode) {
    // textMode 0 looks for a type number, 1 for a name containing the text, and 2 for exactly that
    // name. A hydrogen uses hTypeMap for numbers only; names are sought in genTypeMap for all
    // elements.
    const bool hydrogen = job.sig[a].element == 1;
    const TypeTemplate* table = hydrogen && textMode == 0 ? hTypeMap : genTypeMap;
    const int rows = hydrogen && textMode == 0 ? kHTypeMapRows : kGenTypeMapRows;
    const TypeTemplate* first = nullptr;
    const TypeTemplate* fitting = nullptr;
    for (int r = 0; r < rows && table[r].pattern.element != kMarkerTableEnd; ++r) {
        const TypeTemplate& row = table[r];
        if (row.pattern.element < 0) continue;
        // The row's name has room for eight characters and no certain terminator, so it is copied
        // into nine zeroed bytes before the string functions see it.
        char name[9] = {};
        std::memcpy(name, row.name, 8);
        bool wanted;
        if (textMode == 0) wanted = row.type == wantedType;
        else if (textMode == 1) wanted = std::strstr(name, text) != nullptr;
        else wanted = std::strcmp(name, text) == 0;
        if (!wanted) continue;
        if (first == nullptr) first = &row;
        if (matchApat(job.sig, &job.sig[a], &row.pattern)) fitting = &row;
    }
    // A partial name must also fit the atom. For a number or a full name the first row so named is
    // taken even if its pattern does not fit, so an explicit hint overrules the patterns.
    if (textMode == 1) return fitting;
    return fitting != nullptr ? fitting : first;
}

void applyHints(MmffTypingJob& job, const int32_t* hintCodes, const char* const* hintTexts) {
    // Handles hints and leftovers in one loop: an atom whose hint is absent or unusable and which
    // is still untyped gets an X type at the end of its turn.
    for (int a = 0; a < job.n; ++a) {
        if (job.atomicNumbers[a] <= 0) continue;
        const int code = hintCodes != nullptr ? hintCodes[a] : 0;
        bool leaveAlone = false;
        if (code <= -1001 && code >= -1999) {
            // The code carries the type number itself: -1006 gives -1000 + 1006 = 6, and the
            // accepted range covers types 1 to 999.
            const int t = -1000 - code;
            const TypeTemplate* row = hintRow(job, a, t, nullptr, 0);
            if (row != nullptr) {
                job.sig[a].assigned = row;
                if (job.printLevel > 1) {
                    KX_printf("  Using hint '%d' for atom %4s(%4s)\n", t, labelOf(job, a).text, symbolOf(job, a).text);
                }
            } else {
                KX_printf("  Cannot use hint '%d'for %s\n", t, labelOf(job, a).text);
            }
        } else if (code <= -2000) {
            // Codes from -2001 down point into the text list: -2001 gives index 0 and -2003 gives
            // index 2. The code -2000 gives -1, which finds no text and leads to the warning.
            const int index = -2001 - code;
            const char* text = nullptr;
            if (hintTexts != nullptr) {
                int k = 0;
                while (hintTexts[k] != nullptr && k < index) ++k;
                // The walk stops at the list's closing null, so an index past the end either
                // differs from k or picks that null. Both leave text null.
                if (k == index) text = hintTexts[k];
            }
            if (text == nullptr) {
                KX_printf("WARNING: unknown hint for atom %s (%d)\n", labelOf(job, a).text, a + 1);
            } else {
                // At most 32 characters are kept, and the zeroed last byte ends the text.
                char hint[33] = {};
                std::strncpy(hint, text, 32);
                const TypeTemplate* row = nullptr;
                if (hint[0] == '+' || hint[0] == '-') {
                    // A signed hint containing a slash is not applied here and also keeps the atom
                    // from getting an X type below, so it may stay untyped.
                    if (std::strchr(hint, '/') != nullptr) leaveAlone = true;
                    else row = hintRow(job, a, 0, hint, 1);
                } else {
                    row = hintRow(job, a, 0, hint, 2);
                }
                if (!leaveAlone) {
                    if (row != nullptr) {
                        job.sig[a].assigned = row;
                        if (job.printLevel > 1) {
                            KX_printf("  Using hint '%s' for atom %4s(%4s)\n", hint, labelOf(job, a).text,
                                      symbolOf(job, a).text);
                        }
                    } else {
                        KX_printf("  Cannot use hint '%s'for atom '%s'\n", hint, labelOf(job, a).text);
                    }
                }
            }
        }
        // Catches what the earlier X-type step passed over, such as a singly bonded hydrogen that
        // typeHydrogens could not treat.
        if (!leaveAlone && job.sig[a].assigned == nullptr) {
            giveXType(job, a, false);
            ++gXTypedThisJob;
            if (job.printLevel > 2) {
                KX_printf("  Unknown atom #%d.  Creating x-type '%s'\n", a + 1, symbolOf(job, a).text);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Step 17: trigonal-bipyramidal centres.

double angleAt(const double* c, int centre, int p, int q) {
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = c[3 * p + k] - c[3 * centre + k];
        v[k] = c[3 * q + k] - c[3 * centre + k];
    }
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // An atom lying exactly on the centre has no direction. The answer 0 never beats another angle
    // in the caller's search for the widest one.
    if (uu <= 0.0 || vv <= 0.0) return 0.0;
    double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / std::sqrt(uu * vv);
    // Rounding can push the quotient slightly past 1 or -1 for atoms in line, where acos would
    // return NaN.
    cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
    return std::acos(cosine) * kDegreesPerRadian;
}

int trigonalBipyramids(MmffTypingJob& job) {
    for (int a = 0; a < job.n; ++a) {
        const AtomSignature& s = job.sig[a];
        // Takes centres of geometry 5 with at least three bonds, all of them sigma.
        if (propsOf(job, a).geometry != 5 || s.sigmaCount <= 2 || s.total != s.sigmaCount) continue;
        const int m = s.sigmaCount < kSigmaSlots ? s.sigmaCount : kSigmaSlots;
        int bp = -1, bq = -1;
        double best = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = i + 1; j < m; ++j) {
                // The widest angle marks the axial pair. In an ideal bipyramid it is 180 degrees,
                // against 120 between equatorial bonds and 90 between the two sorts.
                const double angle = angleAt(job.coords, a, s.sigma[i] - 1, s.sigma[j] - 1);
                if (angle > best) {
                    best = angle;
                    bp = i;
                    bq = j;
                }
            }
        // If no angle exceeds 100 degrees, as with three bonds at right angles, no pair can be
        // called axial and the bonds stay as they are.
        if (best <= 100.0) continue;
        for (int i = 0; i < m; ++i) {
            if (i == bp || i == bq) continue;
            // Only the bonds outside the axial pair change kind. Signatures, rings and formal
            // charges were worked out before this step, so the new kind does not affect them.
            const int status = setBondTableKind(job.bondTable, a + 1, s.sigma[i], kBondKindAromatic);
            if (status != 0) return status;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Step 19: the typing code of each fragment.

int typingCodes(MmffTypingJob& job, const MmRingData& rings, PropDict* propertyList) {
    // The same capacity is passed to getTypeDesc, so the buffer and the limit must be changed
    // together.
    const int capacity = job.n * 4 + 8;
    char* buffer = static_cast<char*>(mallocR(capacity));
    int32_t* path = static_cast<int32_t*>(mallocR(sizeof(int32_t) * (job.n + 2)));
    int32_t* closure = static_cast<int32_t*>(mallocR(sizeof(int32_t) * (job.n + 2)));
    if (buffer == nullptr || path == nullptr || closure == nullptr) {
        // Freeing a null pointer does nothing, so one branch serves whichever of the three
        // allocations failed.
        std::free(buffer);
        std::free(path);
        std::free(closure);
        KX_printf("Unable to allocate memory for SMILE conversion\n");
        return 12;
    }
    for (int f = 0; f < rings.fragmentCount; ++f) {
        // A fragment takes two integers in the list, the first being where its atoms begin in
        // fragmentAtoms. Those atoms are 0-based.
        const int start = rings.fragments[2 * f];
        int atom = rings.fragmentAtoms[start];
        // Steps inwards from an end atom over a sigma, double or triple bond. Without such a bond
        // it returns the atom itself.
        auto onlyNeighbour = [&](int x) {
            const AtomSignature& s = job.sig[x];
            int nb = firstOf(s, kSigma);
            if (nb == 0) nb = firstOf(s, kDouble);
            if (nb == 0) nb = firstOf(s, kTriple);
            return nb > 0 ? nb - 1 : x;
        };
        if (job.sig[atom].total == 1) atom = onlyNeighbour(atom);
        int from = -1;
        // Moves the start up to two atoms along a chain to reach a branching point if one is near.
        // From a hydrogen of water it goes to the oxygen, then to a hydrogen, where total 1 ends
        // the loop and the line after it steps back to the oxygen.
        for (int step = 0; step < 2 && job.sig[atom].total == 2; ++step) {
            const AtomSignature& s = job.sig[atom];
            int next = -1;
            for (int c = 0; c < kBondClassCount && next < 0; ++c) {
                const ClassView v = bondClass(&s, static_cast<BondClass>(c));
                for (int k = 0; k < *v.count && k < v.capacity; ++k) {
                    // Does not go back to the atom just left. On the first step from is -1, so any
                    // bond will do.
                    if (v.slots[k] - 1 != from) {
                        next = v.slots[k] - 1;
                        break;
                    }
                }
            }
            if (next < 0) break;
            from = atom;
            atom = next;
        }
        if (job.sig[atom].total == 1) atom = onlyNeighbour(atom);
        getTypeDesc(job.sig, atom, buffer, 0, 1, job.n, path, closure, capacity);
        KX_printf(" SMILE(ov) code      : %s\n", buffer);
        if (propertyList != nullptr) addToPropArc(propertyList, "SMILE_OV", 1, 1, 6, nullptr, buffer);
    }
    std::free(buffer);
    std::free(path);
    std::free(closure);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

const MerckTypeProps& propsOfType(const MmffTypingJob& job, int type) {
    // Types start at kMinMerckType, so the index is shifted by it. The range test covers untyped
    // atoms and X types beyond the table.
    if (type < kMinMerckType || type > kMaxMerckType) return kNoProps;
    return job.props[type - kMinMerckType];
}

const MerckTypeProps& propsOf(const MmffTypingJob& job, int atom) {
    const TypeTemplate* t = job.sig[atom].assigned;
    return t != nullptr ? propsOfType(job, t->type) : kNoProps;
}

namespace {

// The charges of the centres the fall-back rows type: in the ring count,
// and as the formal charge the partial charges start from. A sulfonium
// S+ of three sigma bonds takes type 17 (S=O) as RDKit and Open Babel type
// it, and that type's formal charge, 0, as they give it.
struct FallbackCharge {
    const char* symbol;
    double ring;
    double formal;
};
const FallbackCharge kFallbackCharges[] = {{"S+", 1.0, 0.0},    {"S=X+", 1.0, 1.0}, {"S4=X", 1.0, 1.0},
                                           {"N=X-", -1.0, -1.0}, {"P-", -1.0, -1.0}, {"N=P", 0.0, 0.0}};

const FallbackCharge* fallbackCharge(const MmffTypingJob& job, int atom) {
    const TypeTemplate* t = job.sig[atom].assigned;
    // Negative priority marks the fall-back rows. A row of the same symbol with ordinary priority
    // is not affected by the table and takes its charge from the type properties.
    if (t != nullptr && t->priority < 0)
        for (const FallbackCharge& row : kFallbackCharges)
            if (symbolIs(job, atom, row.symbol)) return &row;
    return nullptr;
}

}  // namespace

double typeFormalCharge(const MmffTypingJob& job, int atom) {
    // Differs from typeRingCharge only for fall-back rows whose two values differ: S+ starts with
    // formal charge 0 here but counts as 1 in a ring.
    const FallbackCharge* row = fallbackCharge(job, atom);
    return row ? row->formal : propsOf(job, atom).formalCharge;
}

double typeRingCharge(const MmffTypingJob& job, int atom) {
    const FallbackCharge* row = fallbackCharge(job, atom);
    return row ? row->ring : propsOf(job, atom).formalCharge;
}

Symbol symbolOf(const MmffTypingJob& job, int atom) {
    // Starts zeroed, so an untyped atom yields an empty text that can still be printed.
    Symbol s{};
    const TypeTemplate* t = job.sig[atom].assigned;
    if (t != nullptr) std::memcpy(s.text, t->name, 8);
    return s;
}

AtomLabel labelOf(const MmffTypingJob& job, int atom) {
    AtomLabel l{};
    const MerckPars* p = job.pars;
    if (p != nullptr && p->labels != nullptr && p->labelWidth > 0) {
        // Labels are stored as columns of fixed width without terminators. With labelWidth 4, atom
        // 2 begins at byte 8. Wider columns are cut to 39 characters to leave room for the closing
        // zero.
        const int width = p->labelWidth < 39 ? p->labelWidth : 39;
        std::strncpy(l.text, p->labels + static_cast<size_t>(atom) * p->labelWidth, width);
        l.text[width] = '\0';
    } else {
        const int z = job.atomicNumbers[atom];
        char element[5] = "?";
        if (z >= 0 && z < 115) {
            std::memcpy(element, MM_at_label[z], 4);
            element[4] = '\0';
            // Element names are padded to four characters; the trailing blanks go so that the
            // number follows directly.
            for (int k = 3; k >= 0 && element[k] == ' '; --k) element[k] = '\0';
        }
        std::snprintf(l.text, sizeof l.text, "%s%d", element, atom + 1);
    }
    return l;
}

bool replaceWhenNotWeaker(AtomSignature* s, const TypeTemplate* candidate) {
    if (candidate == nullptr) return false;
    // An equal priority replaces the current row, so the rule applied later wins. True does not
    // mean the type differs, since the candidate may be the very row already assigned.
    if (s->assigned == nullptr || s->assigned->priority <= candidate->priority) {
        s->assigned = candidate;
        return true;
    }
    return false;
}

int mmffExtraRuleStart() { return mmffScanStart(kScanExtra); }

int readAromSectionsInto(MerckParamFile* pf, const TypeTemplate* typeTable, int typeRows, int firstRow,
                         AromTypeRule* rules, int ruleCapacity) {
    if (pf == nullptr || pf->file == nullptr) return 0;
    // The list ends at an entry with negative ringSize. New rules are written over that end mark
    // and a new one is set behind them, so a second read of the same sections would append their
    // rules again.
    int count = 0;
    while (count < ruleCapacity && rules[count].ringSize >= 0) ++count;
    const int builtin = count;
    char line[kMerckLineMax + 2];
    for (int sec = 0; sec < pf->sectionCount[kSecArom] && sec < kMaxSectionsPerKind; ++sec) {
        if (std::fseek(pf->file, pf->sectionPos[kSecArom][sec], SEEK_SET) != 0) return 6;
        while (gFGETS(line, sizeof line, pf->file) != nullptr) {
            const size_t len = std::strlen(line);
            if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
            if (line[0] == '#' || line[0] == '*') continue;
            if (line[0] == '$') {
                // Of the lines starting with a dollar sign only $END closes the section; others,
                // such as its heading, are skipped.
                if (strncasecmp(line, "$END", 4) == 0) break;
                continue;
            }
            char pattern[40] = {}, symbol[40] = {};
            int f[6] = {};
            // Pattern, symbol and the first three numbers are required, which makes five fields.
            // The last three numbers are optional and stay 0.
            if (std::sscanf(line, "%39s %39s %d %d %d %d %d %d", pattern, symbol, &f[0], &f[1], &f[2], &f[3], &f[4],
                            &f[5]) < 5) {
                KX_printf("Couldn't parse line in AROM section.\n>> %s\n", line);
                return 6;
            }
            const TypeTemplate* row = nullptr;
            // The search begins at firstRow, so the rows before it cannot be named by a rule of
            // the file.
            for (int r = firstRow; r < typeRows && row == nullptr; ++r) {
                if (std::strncmp(typeTable[r].name, symbol, 8) == 0) row = &typeTable[r];
            }
            if (row == nullptr) {
                KX_printf("Couldn't not find type \"%s\" in SYMB section.", symbol);
                KX_printf("Parsing line in AROM section.\n>> %s\n", line);
                return 6;
            }
            // One entry is kept back for the end mark. With capacity 100, a rule is accepted at
            // count 98 and its mark goes to index 99; at count 99 the rule is refused.
            if (count + 1 >= ruleCapacity) {
                KX_printf("Too many aromatic type descriptors\n");
                KX_printf("  %d built in, now have %d.\n>> %s\n", builtin, count + 1, line);
                return 6;
            }
            AromTypeRule& rule = rules[count++];
            std::memset(&rule, 0, sizeof rule);
            // A longer pattern is cut to leave one byte, and the memset above has already made
            // that byte the terminator.
            std::memcpy(rule.pattern, pattern, strnlen(pattern, sizeof rule.pattern - 1));
            rule.target = *row;
            rule.element = f[0];
            rule.ringSize = f[1];
            rule.position = f[2];
            rule.cationic = f[3];
            rule.anionic = f[4];
            rule.special = f[5];
            // The end mark is renewed after each rule, so the list is properly closed even if a
            // later line fails and the function returns 6.
            std::memset(&rules[count], 0, sizeof rules[count]);
            rules[count].ringSize = -1;
        }
    }
    return 0;
}

int readAromSections(MerckParamFile* pf, int extraStart) {
    return readAromSectionsInto(pf, genTypeMap, kGenTypeMapRows, extraStart, aromD, kAromDRows);
}

int xtomerck_(MerckParamFile* paramFile, const int* atomCount, int32_t* atomicNumbers, int32_t* bondTable,
              const uint32_t* runFlags, const double* coordinates, const double* aromOopSum, int32_t* atomTypes,
              char* symbolicTypes, double* formalCharges, const char* const* hintTexts, MerckPars* pars,
              MerckTypeProps* typeProps, PropDict* propertyList) {
    // Returns 0 when no atom needed an X type, minus their number when some did, and a positive
    // status on failure. Callers must therefore not treat every nonzero value as an error.
    MmffTypingJob job{};
    job.n = *atomCount;
    job.bondTable = bondTable;
    job.atomicNumbers = atomicNumbers;
    job.coords = coordinates;
    // Without a caller's value the limit is 5.0.
    job.aromOopSum = aromOopSum != nullptr ? *aromOopSum : 5.0;
    job.runFlags = *runFlags;
    job.engineFlags = pars != nullptr ? pars->engineFlags : 0u;
    // The low three bits of the run flags are the report level, from 0 to 7.
    job.flagLevel = static_cast<int>(job.runFlags & 7u);
    job.printLevel = pars != nullptr ? pars->printLevel : 0;
    job.props = typeProps;
    job.pars = pars;
    gXTypedThisJob = 0;
    // Hint texts and property list of the job itself unless the caller gives
    // its own.
    std::vector<const char*> jobHints;
    if (hintTexts == nullptr && pars != nullptr && pars->mol != nullptr && pars->mol->hints != nullptr) {
        // The copied list is closed with a null, which applyHints relies on to find its end. The
        // vector lives at function scope because hintTexts points into it until then.
        for (int h = 0; h < pars->mol->nHints; ++h) jobHints.push_back(pars->mol->hints[h]);
        jobHints.push_back(nullptr);
        hintTexts = jobHints.data();
    }
    if (propertyList == nullptr && pars != nullptr && pars->mol != nullptr) propertyList = pars->mol->propDict;

    // 1. Signatures: small jobs use a buffer the thread keeps from job to
    // job, larger ones their own block; either is counted as the job's memory.
    constexpr int kKeptSignatures = 2048;
    static thread_local std::vector<AtomSignature> keptSignatures;
    const size_t sigCount = static_cast<size_t>(job.n > 0 ? job.n : 1);
    // 2048 atoms still use the kept buffer and 2049 get their own block. If growing the buffer
    // fails, the job falls back on an own block too.
    bool ownBlock = sigCount > static_cast<size_t>(kKeptSignatures);
    if (!ownBlock && keptSignatures.size() < sigCount) {
        try {
            keptSignatures.resize(kKeptSignatures);
        } catch (const std::bad_alloc&) {
            ownBlock = true;
        }
    }
    job.sig = ownBlock ? static_cast<AtomSignature*>(mallocR(sizeof(AtomSignature) * sigCount))
                       : static_cast<AtomSignature*>(addAllocR(sizeof(AtomSignature) * sigCount, keptSignatures.data()));
    if (job.sig == nullptr) {
        KX_printf("Unable to allocate atoms list\n");
        return 12;
    }
    struct Cleanup {
        MmffTypingJob& job;
        bool ownBlock;
        ~Cleanup() {
            // Runs on every return below. The kept buffer belongs to its vector and must not be
            // freed here.
            if (ownBlock) std::free(job.sig);
        }
    } cleanup{job, ownBlock};

    // 2. Aromatic rules of the parameter file.
    if (paramFile != nullptr && paramFile->file != nullptr && paramFile->loadState != kMerckLoaded) {
        const int status = readAromSections(paramFile, mmffScanStart(kScanExtra));
        if (status != 0) return status;
    }

    // 3. Outputs cleared.
    for (int a = 0; a < job.n; ++a) {
        atomTypes[a] = 0;
        formalCharges[a] = 0.0;
    }
    if (job.flagLevel > 5) {
        KX_printf("Dumping MMFF Rules\n");
        dumpTypes();
    }

    // 4. Signatures; bridging atoms.
    setMapSignatures(job.n, atomicNumbers, bondTable, job.sig, job.flagLevel > 5, pars);
    bool bridged = false;
    int status = bridgeNeighbours(job, &bridged);
    if (status != 0) return status;
    // The new bonds alter the counts and neighbours of the bonded atoms, so all signatures are
    // made afresh before keys or rules use them.
    if (bridged) setMapSignatures(job.n, atomicNumbers, bondTable, job.sig, job.flagLevel > 5, pars);

    // The signatures are final: the atoms' keys of the rule index.
    static thread_local std::vector<AtomRuleKeys> keptKeys;
    std::vector<AtomRuleKeys> ownKeys;
    // Large jobs use a local vector, so the thread does not hold on to their memory.
    std::vector<AtomRuleKeys>& ruleKeys = ownBlock ? ownKeys : keptKeys;
    try {
        if (ruleKeys.size() < sigCount) ruleKeys.resize(ownBlock ? sigCount : kKeptSignatures);
    } catch (const std::bad_alloc&) {
        KX_printf("Unable to allocate atoms list\n");
        return 12;
    }
    // A later change to the bonds in a signature would leave these keys stale and make fitsRecord
    // refuse rows that fit.
    for (int a = 0; a < job.n; ++a) ruleKeys[a] = {ruleCountsKey(job.sig[a]), ruleNeighbourMask(job.sig, job.sig[a])};
    job.ruleKeys = ruleKeys.data();

    // 5. Ligand points.
    status = makeLigandPointRecords(job.n, job.sig, job.atomicNumbers, bondTable, pars);
    if (status != 0) return status;

    // 6. Group passes, then ligand points.
    for (int g = 0; g < kRuleGroups; ++g) {
        for (int a = 0; a < job.n; ++a) {
            const int c = ruleElementClass(job.sig[a].element);
            // Elements without a rule class have no scan in these passes and stay untyped for now.
            if (c < 0) continue;
            const TypeTemplate* m = bestInScan(job, g * kRuleClasses + c, a);
            // Within a group the priority decides, but between groups the later match simply
            // replaces the earlier one. Types set for lower-numbered atoms are already visible to
            // the ones after them.
            if (m != nullptr) job.sig[a].assigned = m;
        }
    }
    for (int a = 0; a < job.n; ++a) {
        if (job.sig[a].element != 0) continue;
        const TypeTemplate* m = getTypeMatch(job.sig, LigMap, 0, a, kLigMapRows);
        if (m != nullptr) job.sig[a].assigned = m;
    }

    // 7. Neighbourhood rules.
    for (int a = 0; a < job.n; ++a) {
        const int e = job.sig[a].element;
        const int t = typeOf(job, a);
        if (e == 8 && (t == 32 || t == 7)) oxygenRule(job, a);
        else if (e == 6) carbonRules(job, a);
        else if (e == 7) nitrogenRules(job, a);
    }

    // 8. Extra rules, twice. A second pass over a state the first left as it
    // was would match every atom alike again, so it runs only when the first
    // changed a type or a geometry.
    bool changed = true;
    for (int pass = 0; pass < 2 && changed; ++pass) {
        changed = false;
        for (int a = 0; a < job.n; ++a) {
            AtomSignature& s = job.sig[a];
            // A hydrogen with one bond and no ligand points waits for typeHydrogens.
            if (s.element == 1 && s.total == 1 && s.ligandCount == 0) continue;
            // Geometry is worked out from the coordinates only for untyped atoms that have none
            // yet.
            if (s.assigned == nullptr && s.geometry == 0) {
                double vectors[3 * 10];
                int count = 0;
                forEachBond(bondTable, a + 1, [&](int partner, int kind) {
                    // Lone pairs and points of element 0 are left out, and the limit of ten
                    // matches the size of vectors.
                    if (count >= 10 || kind == kBondKindLonePair || atomicNumbers[partner - 1] == 0) return;
                    for (int k = 0; k < 3; ++k)
                        vectors[3 * count + k] = coordinates[3 * (partner - 1) + k] - coordinates[3 * a + k];
                    ++count;
                });
                s.geometry = get_iax_hint(count, vectors);
                changed |= s.geometry != 0;
            }
            // The pointer is compared because replaceWhenNotWeaker also returns true when it sets
            // the same row again, which would force a needless second pass.
            const TypeTemplate* before = s.assigned;
            const TypeTemplate* m = bestInScan(job, kScanExtra, a);
            if (m != nullptr) replaceWhenNotWeaker(&s, m);
            changed |= s.assigned != before;
        }
    }

    // 9. X types for atoms still untyped.
    const bool extensions = (job.runFlags & kRunFlagExtensions) != 0;
    for (int a = 0; a < job.n; ++a) {
        AtomSignature& s = job.sig[a];
        // Singly bonded hydrogens are left for step 13, which gives them a type from their
        // neighbour.
        if (s.assigned != nullptr || (s.element == 1 && s.total == 1)) continue;
        ++gXTypedThisJob;
        giveXType(job, a, true);
        if (job.flagLevel > 2 || (job.flagLevel != 0 && !extensions)) {
            KX_printf("  Unknown atom type %s (%d).  Using X-type\n", labelOf(job, a).text, a + 1);
        }
    }

    // 10. Rings and fragments.
    int32_t* atomRings = static_cast<int32_t*>(mallocR(sizeof(int32_t) * kRingSlotsPerAtom * (job.n > 0 ? job.n : 1)));
    if (atomRings == nullptr) return 12;
    MmRingData rings;
    MmFragment* fragments = nullptr;
    status = buildRingDS(job.n, job.runFlags, bondTable, atomicNumbers, &rings.rings, &fragments,
                         &rings.fragmentAtoms, atomRings, &rings.ringCount, &rings.fragmentCount, pars);
    // typingCodes and the ring data kept in pars read the fragments as plain pairs of integers.
    rings.fragments = reinterpret_cast<int32_t*>(fragments);
    rings.atomRings = atomRings;
    // From here on an early return must call this first, since Cleanup looks after the signatures
    // only.
    auto releaseRings = [&]() {
        free_Ring(rings.ringCount, rings.rings);
        std::free(rings.fragments);
        std::free(rings.fragmentAtoms);
        std::free(rings.atomRings);
    };
    if (status != 0) {
        releaseRings();
        return status;
    }
    job.rings = rings.rings;
    job.ringCount = rings.ringCount;
    job.atomRings = atomRings;

    // 11. Aromaticity and small rings.
    mmffAromaticity(job);

    // 12. Charged nitrogens (a second pass when the carbon rule changed a type).
    if (chargedNitrogenPass(job)) chargedNitrogenPass(job);

    // 13. Hydrogens.
    typeHydrogens(job);

    // 14. Hints and the last X types.
    applyHints(job, pars != nullptr ? pars->hintCodes : nullptr, hintTexts);

    // 15. Ionic bonds.
    for (int a = 0; a < job.n; ++a) {
        if (typeOf(job, a) != 34) continue;
        const AtomSignature& s = job.sig[a];
        for (int k = 0; k < s.sigmaCount && k < kSigmaSlots; ++k) {
            const int p = s.sigma[k];
            const int pt = typeOf(job, p - 1);
            // Only the partner types 89, 90, 91 and 32 count as ionic, and only a bond still of
            // kind 1 is removed. The signature keeps listing the partner; just the bond table
            // changes.
            if (pt != 89 && pt != 90 && pt != 91 && pt != 32) continue;
            if (bondKindBetween(bondTable, a + 1, p) != 1) continue;
            status = setBondTableKind(bondTable, a + 1, p, 0);
            if (status != 0) {
                releaseRings();
                return status;
            }
            if (job.printLevel > 1) {
                KX_printf("removing ionic bond '%s' '%s'\n", labelOf(job, a).text, labelOf(job, p - 1).text);
            }
        }
    }

    // 16. Formal charges.
    mmffFormalCharges(job, formalCharges);

    // 17. Trigonal-bipyramidal centres.
    status = trigonalBipyramids(job);
    if (status != 0) {
        releaseRings();
        return status;
    }

    // 18. Outputs.
    std::memset(symbolicTypes, 0, static_cast<size_t>(job.n) * 8);
    for (int a = 0; a < job.n; ++a) {
        const TypeTemplate* t = job.sig[a].assigned;
        if (t == nullptr) continue;
        std::memcpy(symbolicTypes + 8 * a, t->name, 8);
        atomTypes[a] = t->type;
    }

    // 19. Typing code.
    const bool verbose = job.flagLevel > 2;
    // At levels 3 to 6 the code is written for fewer than 100 atoms, at level 7 for any number;
    // the flag must be set in either case.
    if (((verbose && job.n < 100) || job.flagLevel > 6) && (job.runFlags & kRunFlagTypingCode) != 0) {
        status = typingCodes(job, rings, propertyList);
        if (status != 0) {
            releaseRings();
            return status;
        }
    }

    if (pars != nullptr) {
        MmRingData& kept = pars->ringData;
        // The ring data of an earlier job is freed before the new set replaces it. Afterwards pars
        // owns the new set, so releaseRings must not be called on this path.
        free_Ring(kept.ringCount, kept.rings);
        std::free(kept.fragments);
        std::free(kept.fragmentAtoms);
        std::free(kept.atomRings);
        kept = rings;
    } else {
        releaseRings();
    }

    // 20. Done.
    if (job.flagLevel > 5) dumpXtypes(numXtypes, typeProps);
    // Three X-typed atoms give -3.
    return gXTypedThisJob > 0 ? -gXTypedThisJob : 0;
}
