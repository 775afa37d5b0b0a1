// Atom typing by rule tables (the AMBER and CHARMM fields).
#include "mechanics/forcefield/TemplateTyping.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/XTypes.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kPasses = 3;
// These values index PassIndex::start, so kClassCount has to stay last. ruleElementClass is the
// one place that maps atomic numbers to them.
enum { kClassC, kClassO, kClassN, kClassS, kClassP, kClassHalogen, kClassCount };


// First row of each element class in each element pass, and the first
// general row.
struct PassIndex {
    int start[kPasses][kClassCount];
    int general;
};

// Walks the rows once from `from`, moving to the next pass at END1 and END2 and stopping after
// END3. A class with no row in a pass keeps -1, which the caller reads as nothing to try. If there
// is no END3, general stays at rows, so the general search begins where the counted rows end.
PassIndex buildPassIndex(const TypeTemplate* map, int rows, int from) {
    PassIndex p;
    for (auto& pass : p.start)
        for (int& s : pass) s = -1;
    p.general = rows;
    int pass = 0, previous = -1;
    for (int r = from; r < rows; ++r) {
        const int e = map[r].pattern.element;
        if (e == kMarkerGroup3End) {
            p.general = r + 1;
            break;
        }
        if (e <= kMarkerTableEnd) break;
        if (e == kMarkerGroup1End || e == kMarkerGroup2End) {
            if (++pass >= kPasses) break;
            previous = -1;
            continue;
        }
        const int c = e > 0 ? ruleElementClass(e) : -1;
        if (c < 0) continue;
        // Just the first row of a class in a pass is recorded; getTypeMatch is started from there.
        // A second, separate block of the same class in the same pass gets no start of its own.
        if (c != previous && p.start[pass][c] < 0) p.start[pass][c] = r;
        previous = c;
    }
    return p;
}

// The end row itself is not counted, and a table without one is cut at capacity.
int rowCount(const TypeTemplate* table, int capacity) {
    int r = 0;
    while (r < capacity && table[r].pattern.element != kMarkerTableEnd) ++r;
    return r;
}

// Template names are 8 bytes and may fill them all without a terminator. The ninth byte, zeroed in
// nameOf, is what makes the strcmp, strstr and printf calls on a name valid. A null template gives
// an empty name.
struct Symbol {
    char text[9];
};
Symbol nameOf(const TypeTemplate* t) {
    Symbol s{};
    if (t != nullptr) std::memcpy(s.text, t->name, 8);
    return s;
}

// Numeric hint: rows of that type number (hydrogens: the hydrogen rows);
// the last that fits the atom, else the first of that number.
const TypeTemplate* numericHintRow(const TemplateTypingTables& t, const AtomSignature* sig, int atom, int type) {
    const bool hydrogen = sig[atom].element == 1;
    const TypeTemplate* table = hydrogen ? t.hmap : t.map;
    const int rows = hydrogen ? t.hmapRows : t.mapRows;
    const TypeTemplate *first = nullptr, *fitting = nullptr;
    for (int r = 0; r < rows && table[r].pattern.element != kMarkerTableEnd; ++r) {
        if (table[r].type != type) continue;
        if (first == nullptr) first = &table[r];
        if (matchApat(sig, &sig[atom], &table[r].pattern)) fitting = &table[r];
    }
    // A numeric hint is honoured even when none of its rows fits the bonding, by falling back to
    // the first row of that number. Null means that no row has the number at all.
    return fitting != nullptr ? fitting : first;
}

// Text hint among the rows from firstRow (rows of a negative element left
// out): "+x"/"-x" the last fitting row whose name contains x; any other
// text the last fitting row of that name, else the first of that name.
const TypeTemplate* textHintRow(const TemplateTypingTables& t, const AtomSignature* sig, int atom, const char* hint,
                                int firstRow) {
    const bool contains = hint[0] == '+' || hint[0] == '-';
    const TypeTemplate *first = nullptr, *fitting = nullptr;
    for (int r = firstRow; r < t.mapRows && t.map[r].pattern.element != kMarkerTableEnd; ++r) {
        const TypeTemplate& row = t.map[r];
        if (row.pattern.element < 0) continue;
        const Symbol name = nameOf(&row);
        if (contains ? std::strstr(name.text, hint) == nullptr : std::strcmp(name.text, hint) != 0) continue;
        if (first == nullptr) first = &row;
        if (matchApat(sig, &sig[atom], &row.pattern)) fitting = &row;
    }
    // An exact name may override the bonding pattern, but a hint starting with a sign can select
    // many rows, so there a fitting pattern is required and null is returned without one.
    return contains ? fitting : (fitting != nullptr ? fitting : first);
}

// The coordination code of an atom from the vectors to its neighbours of
// non-zero element (at most 10).
int geometryCode(int atom, const int32_t* bondTable, const int32_t* Z, const double* x) {
    // Room for ten neighbours; the test on count keeps further bonds from writing past the end.
    // Atom is 0-based but bond partners are 1-based, so partner 3 reads its coordinates from x[6]
    // to x[8].
    double vectors[3 * 10];
    int count = 0;
    forEachBond(bondTable, atom + 1, [&](int partner, int kind) {
        if (count >= 10 || kind == kBondKindLonePair || Z[partner - 1] == 0) return;
        for (int k = 0; k < 3; ++k) vectors[3 * count + k] = x[3 * (partner - 1) + k] - x[3 * atom + k];
        ++count;
    });
    return get_iax_hint(count, vectors);
}

// Neighbours (1-based) of an atom by its single, double and delocalised
// bonds.
template <class F>
void forEachPiNeighbour(const AtomSignature& s, F f) {
    for (int i = 0; i < s.sigmaCount && i < kSigmaSlots; ++i) f(s.sigma[i]);
    for (int i = 0; i < s.doubleCount && i < kDoubleSlots; ++i) f(s.doubles[i]);
    for (int i = 0; i < s.aromaticCount && i < kAromaticSlots; ++i) f(s.aromatic[i]);
}

// Closes the gap by shifting, so the order of the remaining neighbours is kept: removing 7 from
// {4, 7, 9} leaves {4, 9} and a count of 2. The count may exceed the number of slots, so the
// search is limited to the smaller of the two.
bool removeSlot(int32_t* slots, int32_t* count, int capacity, int neighbour) {
    const int used = *count < capacity ? *count : capacity;
    for (int i = 0; i < used; ++i) {
        if (slots[i] != neighbour) continue;
        for (int j = i + 1; j < used; ++j) slots[j - 1] = slots[j];
        --*count;
        return true;
    }
    return false;
}

// The bond a-b (0-based) becomes a delocalised bond in both signatures.
void delocaliseBond(AtomSignature* sig, int a, int b) {
    for (int side = 0; side < 2; ++side) {
        AtomSignature& s = sig[side == 0 ? a : b];
        const int partner = (side == 0 ? b : a) + 1;
        // A bond is added to the delocalised list only if it was taken from the single or double
        // list. Repeating the call on a bond already delocalised therefore changes nothing, which
        // matters for the bond shared by two fused rings.
        const bool taken = removeSlot(s.sigma, &s.sigmaCount, kSigmaSlots, partner) ||
                           removeSlot(s.doubles, &s.doubleCount, kDoubleSlots, partner);
        if (taken && s.aromaticCount < kAromaticSlots) s.aromatic[s.aromaticCount++] = partner;
    }
}

bool trigonalCarbon(const AtomSignature& s) {
    return s.element == 6 && s.total == 3 && s.tripleCount == 0 && s.quadCount == 0;
}

bool inList(const int32_t* slots, int count, int capacity, int neighbour) {
    for (int i = 0; i < count && i < capacity; ++i)
        if (slots[i] == neighbour) return true;
    return false;
}

// Rings of six trigonal carbons, each once (0-based atoms, in ring order).
std::vector<std::array<int, 6>> sixCarbonRings(int atomCount, const AtomSignature* sig) {
    // Depth-first search over paths of trigonal carbons, where depth is the number of atoms
    // already in path. Each ring would turn up from all six atoms and in both directions; two
    // tests keep one of these twelve.
    std::vector<std::array<int, 6>> rings;
    std::array<int, 6> path{};
    std::function<void(int)> extend = [&](int depth) {
        forEachPiNeighbour(sig[path[depth - 1]], [&](int partner) {
            const int next = partner - 1;
            // The start must be the lowest atom of the ring and its second atom lower than its
            // last. For a ring 0 to 5 the path 0,1,2,3,4,5 is kept and 0,5,4,3,2,1 dropped. The
            // closing test has to come before the next line, which rejects a return to path[0].
            if (next == path[0] && depth == 6 && path[1] < path[5]) rings.push_back(path);
            if (depth == 6 || next <= path[0] || !trigonalCarbon(sig[next])) return;
            for (int d = 1; d < depth; ++d)
                if (path[d] == next) return;
            path[depth] = next;
            extend(depth + 1);
        });
    };
    for (int a = 0; a < atomCount; ++a) {
        if (!trigonalCarbon(sig[a])) continue;
        path[0] = a;
        extend(1);
    }
    return rings;
}

// A ring carbon whose pi bond is a double bond inside the ring, or which
// is delocalised already (a ring it shares was made delocalised).
bool piInRing(const AtomSignature& s, const std::array<int, 6>& ring) {
    // A carbon without a double bond needs two delocalised bonds; one with neither kind, or with
    // its double bond pointing out of the ring, keeps the ring from counting as benzene.
    if (s.doubleCount == 0) return s.aromaticCount >= 2;
    if (s.doubleCount != 1) return false;
    for (int atom : ring)
        if (s.doubles[0] == atom + 1) return true;
    return false;
}

// The bond a-b (0-based) becomes a single or a double bond in both
// signatures, whatever it was.
void setSignatureBond(AtomSignature* sig, int a, int b, bool isDouble) {
    for (int side = 0; side < 2; ++side) {
        AtomSignature& s = sig[side == 0 ? a : b];
        const int partner = (side == 0 ? b : a) + 1;
        // The bond is first taken out of whichever list holds it and then added to the wanted one,
        // so it cannot appear in two lists. An atom that does not list the partner in any of the
        // three is left unchanged.
        const bool taken = removeSlot(s.sigma, &s.sigmaCount, kSigmaSlots, partner) ||
                           removeSlot(s.doubles, &s.doubleCount, kDoubleSlots, partner) ||
                           removeSlot(s.aromatic, &s.aromaticCount, kAromaticSlots, partner);
        if (!taken) continue;
        if (isDouble && s.doubleCount < kDoubleSlots) s.doubles[s.doubleCount++] = partner;
        else if (!isDouble && s.sigmaCount < kSigmaSlots) s.sigma[s.sigmaCount++] = partner;
    }
}

bool linked(const AtomSignature& s, int atom) {
    bool found = false;
    forEachPiNeighbour(s, [&](int partner) { found = found || partner == atom + 1; });
    return found;
}

// A ring atom whose pi bonds all stay in the ring: delocalised ring bonds,
// or one double bond to a ring atom (a nitrogen may have none: the one
// without the charge in a Kekule form).
bool piInFiveRing(const AtomSignature& s, const std::array<int, 5>& ring) {
    auto inRing = [&](int partner) {
        for (int atom : ring)
            if (atom + 1 == partner) return true;
        return false;
    };
    // A delocalised bond that leaves the ring rules the ring out. An imidazolium fused to a
    // benzene ring that was already delocalised is thus left as it is.
    for (int i = 0; i < s.aromaticCount && i < kAromaticSlots; ++i)
        if (!inRing(s.aromatic[i])) return false;
    if (s.doubleCount > 1 || (s.doubleCount == 1 && !inRing(s.doubles[0]))) return false;
    return s.doubleCount == 1 || s.aromaticCount >= 2 || (s.element == 7 && s.aromaticCount == 0);
}

bool ringNitrogen(const AtomSignature& s) { return s.element == 7 && s.total == 3 && s.tripleCount == 0; }

int heavyNeighbours(const AtomSignature* sig, const AtomSignature& s) {
    int count = 0;
    forEachPiNeighbour(s, [&](int partner) { count += sig[partner - 1].element > 1; });
    return count;
}

// Imidazolium rings (both nitrogens of three links), in ring order N1, C2,
// N3, C4, C5, each once.
std::vector<std::array<int, 5>> imidazoliumRings(int atomCount, const AtomSignature* sig) {
    std::vector<std::array<int, 5>> rings;
    for (int n1 = 0; n1 < atomCount; ++n1) {
        if (!ringNitrogen(sig[n1])) continue;
        forEachPiNeighbour(sig[n1], [&](int c2p) {
            const int c2 = c2p - 1;
            if (!trigonalCarbon(sig[c2])) return;
            forEachPiNeighbour(sig[c2], [&](int n3p) {
                const int n3 = n3p - 1;
                // Requiring N3 above N1 keeps one of the two ways round the ring, so the first
                // nitrogen in the result is the one with the lower atom number.
                if (n3 <= n1 || !ringNitrogen(sig[n3])) return;
                forEachPiNeighbour(sig[n3], [&](int c4p) {
                    const int c4 = c4p - 1;
                    if (c4 == c2 || !trigonalCarbon(sig[c4])) return;
                    forEachPiNeighbour(sig[c4], [&](int c5p) {
                        const int c5 = c5p - 1;
                        if (c5 == n3 || !trigonalCarbon(sig[c5]) || !linked(sig[c5], n1)) return;
                        const std::array<int, 5> ring{n1, c2, n3, c4, c5};
                        for (int atom : ring)
                            if (!piInFiveRing(sig[atom], ring)) return;
                        rings.push_back(ring);
                    });
                });
            });
        });
    }
    return rings;
}

}  // namespace

// Rewrites the five ring bonds as one Kekule form, with C4=C5 fixed and the other double bond from
// C2 to the nitrogen that takes the charge. Only the signatures change; neither the bond table nor
// a charge is touched. The rings are collected before the first change, so the edits cannot
// disturb the search.
void kekuliseImidazoliums(int atomCount, AtomSignature* sig) {
    for (const std::array<int, 5>& r : imidazoliumRings(atomCount, sig)) {
        // The charge goes to the nitrogen beside the more substituted
        // carbon (histidine's ND1, beside CG); the first nitrogen on a tie.
        const bool atN1 = heavyNeighbours(sig, sig[r[4]]) >= heavyNeighbours(sig, sig[r[3]]);
        setSignatureBond(sig, r[0], r[1], atN1);
        setSignatureBond(sig, r[1], r[2], !atN1);
        setSignatureBond(sig, r[2], r[3], false);
        setSignatureBond(sig, r[3], r[4], true);
        setSignatureBond(sig, r[4], r[0], false);
    }
}

void delocaliseKekuleForms(int atomCount, AtomSignature* sig) {
    // Benzene rings; a fused ring whose double bonds point into a ring made
    // delocalised follows on a later sweep.
    std::vector<std::array<int, 6>> rings = sixCarbonRings(atomCount, sig);
    std::vector<char> done(rings.size(), 0);
    // In a naphthalene form where both fused carbons have their double bonds in the first ring,
    // the second ring fails at first. Once the first is delocalised, those carbons have no double
    // bond and two delocalised ones, and the second passes. Every further sweep needs a newly
    // finished ring, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t r = 0; r < rings.size(); ++r) {
            if (done[r]) continue;
            bool benzene = true;
            for (int atom : rings[r]) benzene = benzene && piInRing(sig[atom], rings[r]);
            if (!benzene) continue;
            for (int k = 0; k < 6; ++k) delocaliseBond(sig, rings[r][k], rings[r][(k + 1) % 6]);
            done[r] = 1;
            changed = true;
        }
    }
    // Carboxylates: a carbon's two terminal oxygens, one or both by a double
    // bond.
    for (int c = 0; c < atomCount; ++c) {
        const AtomSignature& s = sig[c];
        if (!trigonalCarbon(s)) continue;
        int oxygens[3], count = 0, doubled = 0;
        forEachPiNeighbour(s, [&](int partner) {
            const AtomSignature& o = sig[partner - 1];
            if (o.element != 8 || o.total != 1 || count == 3) return;
            oxygens[count++] = partner - 1;
            if (inList(s.doubles, s.doubleCount, kDoubleSlots, partner)) ++doubled;
        });
        // Exactly two terminal oxygens are needed. An acid with its hydrogen present has one, and
        // a carbonate has three, so both are left alone. The bonds are changed after the walk over
        // the neighbours, because delocaliseBond edits the lists being walked.
        if (count != 2 || doubled == 0) continue;
        for (int k = 0; k < 2; ++k) delocaliseBond(sig, c, oxygens[k]);
    }
    kekuliseImidazoliums(atomCount, sig);
}

// Gives pars a fresh zeroed charge array but keeps an existing typeSymbols buffer at its old size;
// a new one is not cleared. Both stay owned by pars, also when 12 is returned. With n of 0 or
// less, room for one atom is still allocated.
int allocTypingOutputs(MerckPars* pars, int n, const char* message) {
    const size_t count = static_cast<size_t>(n > 0 ? n : 1);
    std::free(pars->formalCharges);
    pars->formalCharges = static_cast<double*>(mallocR(sizeof(double) * count));
    if (pars->formalCharges != nullptr) std::memset(pars->formalCharges, 0, sizeof(double) * count);
    if (pars->formalCharges != nullptr && pars->typeSymbols == nullptr)
        pars->typeSymbols = static_cast<char*>(mallocR(8 * count + 1));
    if (pars->formalCharges == nullptr || pars->typeSymbols == nullptr) {
        KX_printf("%s", message);
        return 12;
    }
    return 0;
}

int ruleElementClass(int z) {
    switch (z) {
        case 6: return kClassC;
        case 8: return kClassO;
        case 7: return kClassN;
        case 16: return kClassS;
        case 15: return kClassP;
        case 9: case 17: case 35: case 53: return kClassHalogen;
        default: return -1;
    }
}

// Returns rows when there is no END3 before the table end, meaning that the table has no general
// rows.
int firstGeneralRow(const TypeTemplate* map, int rows) {
    for (int r = 0; r < rows; ++r) {
        if (map[r].pattern.element == kMarkerGroup3End) return r + 1;
        if (map[r].pattern.element <= kMarkerTableEnd) break;
    }
    return rows;
}

// Turns each atom of element 0 that has a single bond into a record of the atoms it stands for,
// the partners with bond kind 0. Then it bonds the atom at the other end of the single bond, the
// metal, directly to these members. Without pars nothing is recorded and the bond table is
// unchanged.
int makeLigandPointRecords(int n, const AtomSignature* sig, const int32_t* Z, int32_t* bondTable, MerckPars* pars) {
    int points = 0;
    for (int a = 0; a < n; ++a)
        if (Z[a] == 0) ++points;
    if (points == 0 || pars == nullptr) return 0;
    pars->ligPts = static_cast<CentroidRecord*>(mallocR(sizeof(CentroidRecord) * points));
    pars->ligPtK = static_cast<double*>(mallocR(sizeof(double) * points));
    if (pars->ligPts == nullptr || pars->ligPtK == nullptr) {
        KX_printf("Unable to allocate memory for eta/ligand list\n");
        return 12;
    }
    pars->nLigPts = 0;
    for (int a = 0; a < n; ++a) {
        const AtomSignature& s = sig[a];
        // Points without a single bond get no record, so nLigPts can end up below the number of
        // records allocated.
        if (Z[a] != 0 || s.sigmaCount == 0) continue;
        CentroidRecord& c = pars->ligPts[pars->nLigPts];
        std::memset(&c, 0, sizeof c);
        pars->ligPtK[pars->nLigPts] = 0.0;
        c.tethered = a;
        forEachBond(bondTable, a + 1, [&](int partner, int kind) {
            if (kind != 0) return;
            if (c.memberCount >= kCentroidMaxMembers) {
                KX_printf("WARNING: too many bonds to ligand point %s\n", setupLabel(pars, a).text);
                return;
            }
            c.members[c.memberCount++] = partner - 1;
        });
        ++pars->nLigPts;
        for (int k = 0; k < s.sigmaCount && k < kSigmaSlots; ++k) {
            const int metal = s.sigma[k];
            for (int m = 0; m < c.memberCount; ++m) {
                // The kind is minus the number of members: a metal on a five-membered ring gets
                // five bonds of kind -5. The members were all collected before this loop, so the
                // count is final and the table is not changed while it is being walked. Members
                // are 0-based, the table 1-based.
                const int status = setBondTableKind(bondTable, metal, c.members[m] + 1, -c.memberCount);
                if (status != 0) {
                    KX_printf("Error adding ligand/eta bonds (ran out of space?)\n");
                    return status;
                }
            }
        }
    }
    return 0;
}

// Returns 0 when the rules covered every atom, minus the number of atoms given X types, or an
// error code such as 12 for memory and 6 for an atom that cannot be typed. The caller's bond table
// may gain bonds even when the call fails later. The order of the numbered steps matters, since
// later ones override or build on earlier ones.
int typeByTemplates(const TemplateTypingTables& t, int n, const int32_t* atomicNumbers, int32_t* bondTable,
                    uint32_t runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
                    MerckPars* pars) {
    const int flagLevel = static_cast<int>(runFlags & 7u);
    const int printLevel = pars != nullptr ? pars->printLevel : 0;
    const bool extensions = (runFlags & 0x800000u) != 0;
    auto label = [&](int a) {
        if (pars != nullptr) return setupLabel(pars, a);
        SetupLabel l{};
        std::snprintf(l.text, sizeof l.text, "%d", a + 1);
        return l;
    };

    // 1. Signatures and the pass index.
    AtomSignature* sig = static_cast<AtomSignature*>(mallocR(sizeof(AtomSignature) * (n > 0 ? n : 1)));
    if (sig == nullptr) {
        KX_printf("Unable to allocate atoms list\n");
        return 12;
    }
    // Frees the signatures on every return path below, so the early returns need no cleanup for
    // them.
    struct Release {
        AtomSignature* p;
        ~Release() { std::free(p); }
    } release{sig};
    const int rows = rowCount(t.map, t.mapRows);
    const PassIndex passes = buildPassIndex(t.map, rows, t.passStart);
    for (int a = 0; a < n; ++a) {
        types[a] = 0;
        charges[a] = 0.0;
    }

    // 2. Signatures; bridging atoms get their two neighbours bonded.
    setMapSignatures(n, atomicNumbers, bondTable, sig, flagLevel > 5, pars);
    bool bridged = false;
    for (int a = 0; a < n; ++a) {
        const AtomSignature& s = sig[a];
        // Two cases qualify: a hydrogen or halogen with exactly two single bonds, as in B-H-B, and
        // a carbon with two single bonds and a triple one, as in a carbonyl bridging two metals.
        if (s.sigmaCount != 2) continue;
        const bool hOrHalogen = (s.element == 1 || isHalogen(s.element)) && s.total == 2;
        const bool carbon = s.element == 6 && s.total == 3 && s.tripleCount == 1;
        if (!hOrHalogen && !carbon) continue;
        const int p = s.sigma[0], q = s.sigma[1];
        if (bondKindBetween(bondTable, p, q) != 0) continue;
        const int status = setBondTableKind(bondTable, p, q, 1);
        if (status != 0) return status;
        bridged = true;
    }
    // The new bonds change the neighbour counts, so the signatures are rebuilt, but after the
    // loop, so that one bridge does not affect the test for the next. This must come before
    // delocaliseKekuleForms, whose changes live only in the signatures and would be lost in a
    // rebuild.
    if (bridged) setMapSignatures(n, atomicNumbers, bondTable, sig, flagLevel > 5, pars);
    if (t.oneBondForm) delocaliseKekuleForms(n, sig);

    // 3. Ligand points.
    if (t.ligandPoints) {
        // The metal bonds added here do not enter the signatures, which are not rebuilt
        // afterwards. They are seen by geometryCode, which reads the bond table and skips the
        // ligand point itself.
        const int status = makeLigandPointRecords(n, sig, atomicNumbers, bondTable, pars);
        if (status != 0) return status;
    }

    // 4. Element passes; a later pass overrides an earlier one.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int a = 0; a < n; ++a) {
            const int c = ruleElementClass(sig[a].element);
            if (c < 0 || passes.start[pass][c] < 0) continue;
            const TypeTemplate* m = getTypeMatch(sig, t.map, passes.start[pass][c], a, t.mapRows);
            if (m != nullptr) sig[a].assigned = m;
        }
    }

    // 5. Ligand points by the ligand rules.
    if (t.ligandPoints) {
        for (int a = 0; a < n; ++a) {
            if (sig[a].element != 0) continue;
            const TypeTemplate* m = getTypeMatch(sig, LigMap, 0, a, kLigMapRows);
            if (m != nullptr) sig[a].assigned = m;
        }
    }

    // 6. General rows, twice.
    for (int round = 0; round < 2; ++round) {
        for (int a = 0; a < n; ++a) {
            AtomSignature& s = sig[a];
            if (t.geometryCodes) {
                if (s.element == 1 && s.total == 1 && s.ligandCount == 0) continue;
                if (s.assigned == nullptr && s.geometry == 0)
                    s.geometry = geometryCode(a, bondTable, atomicNumbers, coordinates);
            }
            const TypeTemplate* m = getTypeMatch(sig, t.map, passes.general, a, t.mapRows);
            if (m == nullptr) continue;
            // A general row replaces a type of equal or lower priority: with 3 assigned, a match
            // of priority 3 wins and one of 2 is ignored.
            if (s.assigned == nullptr || s.assigned->priority <= m->priority) s.assigned = m;
        }
    }

    // 7. X types.
    int highest = t.highestType;
    auto newXType = [&](int a) {
        const TypeTemplate* made = nullptr;
        makeXtype(sig, a, coordinates, &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
        if (made != nullptr) sig[a].assigned = made;
    };
    int xTyped = 0;
    for (int a = 0; a < n; ++a) {
        AtomSignature& s = sig[a];
        // Terminal hydrogens are left for step 9, which types them from their neighbour, so they
        // do not use up X types.
        if (s.assigned != nullptr || (s.element == 1 && s.total == 1)) continue;
        const TypeTemplate* found = nullptr;
        // There is no break, so the last fitting X type is used, where mmxtosybyl_ takes the
        // first. An atom that reuses an X type counts in xTyped just like one that needs a new
        // one.
        for (int r = 0; r < numXtypes && r < kMaxXTypes; ++r)
            if (matchApat(sig, &s, &xTypeMap[r].pattern)) found = &xTypeMap[r];
        if (found == nullptr && !t.makeXTypes) {
            KX_printf("  Unknown atom type %s (%d).  Using X-type\n", label(a).text, a + 1);
            return 6;
        }
        ++xTyped;
        if (found != nullptr) {
            s.assigned = found;
            continue;
        }
        newXType(a);
        // At levels 1 and 2 the message appears only if the extensions bit is clear; from level 3
        // on it appears either way, and at level 0 not at all.
        if (flagLevel > 2 || (flagLevel != 0 && !extensions))
            KX_printf("  Unknown atom type %s (%d).  Using X-type\n", label(a).text, a + 1);
    }

    // 8. Rings, fragments and the ring-membership table.
    int32_t* atomRings =
        static_cast<int32_t*>(mallocR(sizeof(int32_t) * kRingSlotsPerAtom * static_cast<size_t>(n > 0 ? n : 1)));
    if (atomRings == nullptr) return 12;
    MmRingData ringData;
    MmFragment* fragments = nullptr;
    int status = buildRingDS(n, runFlags, bondTable, atomicNumbers, &ringData.rings, &fragments,
                             &ringData.fragmentAtoms, atomRings, &ringData.ringCount, &ringData.fragmentCount, pars);
    ringData.fragments = reinterpret_cast<int32_t*>(fragments);
    ringData.atomRings = atomRings;
    // From here to step 12 the ring arrays belong to this call, so each early return has to run
    // this first.
    auto releaseRings = [&ringData]() {
        free_Ring(ringData.ringCount, ringData.rings);
        std::free(ringData.fragments);
        std::free(ringData.fragmentAtoms);
        std::free(ringData.atomRings);
    };
    if (status != 0) {
        releaseRings();
        return status;
    }

    // 9. Hydrogens by the heavy atom they sit on.
    for (int a = 0; a < n; ++a) {
        AtomSignature& s = sig[a];
        if (s.element != 1 || s.sigmaCount != 1) continue;
        const int nb = s.sigma[0] - 1;
        const TypeTemplate* found = nullptr;
        for (int r = 0; r < t.hmapRows && t.hmap[r].pattern.element > kBlockEnd; ++r)
            if (matchApat(sig, &sig[nb], &t.hmap[r].pattern)) found = &t.hmap[r];
        if (found == nullptr) {
            if (flagLevel > 2)
                KX_printf("Couldn't type hydrogen atom %s (%d).  Defaulting to H_.\n", label(a).text, a + 1);
            found = &t.hmap[0];
        }
        s.assigned = found;
    }

    // 10. Hints.
    const int32_t* hints = pars != nullptr ? pars->hintCodes : nullptr;
    const MmMolecule* mol = pars != nullptr ? pars->mol : nullptr;
    const int textFrom = t.textHintsFromGeneral ? passes.general : 0;
    for (int a = 0; a < n && hints != nullptr; ++a) {
        const int code = hints[a];
        // Codes of -1000 and above are no type hints. Below that, -1005 means type 5, since -1000
        // + 1005 = 5, and -2003 means text index 2, since -2001 + 2003 = 2. Hints come after all
        // the rule steps so that they override them, and a hint that cannot be used leaves the
        // earlier type in place.
        if (atomicNumbers[a] <= 0 || code >= -1000) continue;
        if (code <= -2000) {
            const char* text = mol != nullptr ? getHintStr(-2001 - code, mol->hints, mol->nHints) : nullptr;
            if (text == nullptr) {
                KX_printf("WARNING: unknown hint for atom %s (%d)\n", label(a).text, a + 1);
                continue;
            }
            char hint[33] = {};
            // Text beyond 32 characters is cut; the zeroed 33rd byte keeps the copy terminated.
            std::strncpy(hint, text, 32);
            const TypeTemplate* row = textHintRow(t, sig, a, hint, textFrom);
            if (row == nullptr) {
                KX_printf("  Cannot use hint '%s'for atom '%s'\n", hint, label(a).text);
                continue;
            }
            sig[a].assigned = row;
            if (printLevel > 1)
                KX_printf("  Using hint '%s' for atom %4s(%4s)\n", hint, label(a).text, nameOf(row).text);
        } else {
            const int type = -1000 - code;
            const TypeTemplate* row = numericHintRow(t, sig, a, type);
            if (row == nullptr) {
                KX_printf("  Cannot use hint '%d'for %s\n", type, label(a).text);
                continue;
            }
            sig[a].assigned = row;
            if (printLevel > 1)
                KX_printf("  Using hint '%d' for atom %4s(%4s)\n", type, label(a).text, nameOf(row).text);
        }
    }

    // 11. Every atom must now have a type.
    for (int a = 0; a < n; ++a) {
        // This catches atoms whose X type could not be made in step 7, and terminal hydrogens that
        // step 7 passed over and step 9 did not take. Step 12 reads assigned without a test and
        // depends on this loop.
        if (sig[a].assigned != nullptr) continue;
        if (!t.makeXTypes) {
            KX_printf("  Unknown atom #%d.  Creating x-type\n", a + 1);
            releaseRings();
            return 6;
        }
        if (printLevel > 2) KX_printf("  Unknown atom #%d.  Creating x-type\n", a + 1);
        newXType(a);
        ++xTyped;
        if (sig[a].assigned == nullptr) {
            releaseRings();
            return 6;
        }
    }

    // 12. Names and numbers; the rings go to the work record.
    std::memset(labels, 0, static_cast<size_t>(n) * 8);
    for (int a = 0; a < n; ++a) {
        std::memcpy(labels + 8 * static_cast<size_t>(a), sig[a].assigned->name, 8);
        types[a] = sig[a].assigned->type;
    }
    if (printLevel > 4) {
        KX_printf("\nInitial atom typing\n");
        KX_printf(" %3s   %4s  %6s  %3s\n", "#", "Name", "Type", "T#");
        for (int a = 0; a < n; ++a)
            KX_printf(" %3d ) %4s  %6s %3d\n", a + 1, label(a).text, nameOf(sig[a].assigned).text, types[a]);
    }
    if (pars != nullptr) {
        MmRingData& kept = pars->ringData;
        // The rings of an earlier run are freed before the new ones are copied in. The copy takes
        // over the pointers, so ringData must not be released on this path; without pars there is
        // no new owner and the arrays are freed.
        free_Ring(kept.ringCount, kept.rings);
        std::free(kept.fragments);
        std::free(kept.fragmentAtoms);
        std::free(kept.atomRings);
        kept = ringData;
    } else {
        releaseRings();
    }
    return xTyped > 0 ? -xTyped : 0;
}
