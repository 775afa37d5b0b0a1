// xtocharmm_: CHARMM atom typing with the rule tables charmmMap and
// charmmHmap (built-in rows and the parameter file's SYMB / HDEF rows).
#include "mechanics/forcefield/CharmmSetup.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/CharmmParamFile.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/XTypes.h"

#include <cstdlib>
#include <cstring>

namespace {

// The element rows of the rule map stand in three blocks closed by group markers; the general rows
// follow the third marker.
constexpr int kPasses = 3;
enum { kClassC, kClassO, kClassN, kClassS, kClassP, kClassHalogen, kClassCount };

// Gives -1 for an element without an element pass. Hydrogen is such a one, and so is element 85,
// which isHalogen accepts; these atoms depend on the general rows, the X types or the hydrogen
// rows.
int elementClass(int z) {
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

// First row of each element class in each element pass, and the first
// general row. The scan starts at row 0: the methine row CTL1 stands there
// and must be reachable by the carbon pass.
struct PassIndex {
    // -1 where a pass has no row of that class; the caller then skips the pass for such atoms.
    int start[kPasses][kClassCount];
    int general;
};

// Walks the map once up to the third group marker. With rows C, C, N before the first marker,
// start[0] holds 0 for carbon and 2 for nitrogen. If the third marker is never met, general stays
// at the row count.
PassIndex buildPassIndex(const TypeTemplate* map, int rows) {
    PassIndex p;
    for (auto& pass : p.start)
        for (int& s : pass) s = -1;
    p.general = rows;
    int pass = 0, previous = -1;
    for (int r = 0; r < rows; ++r) {
        const int e = map[r].pattern.element;
        if (e == kMarkerGroup3End) {
            p.general = r + 1;
            break;
        }
        if (e <= kMarkerTableEnd) break;
        if (e == kMarkerGroup1End || e == kMarkerGroup2End) {
            // start has room for kPasses blocks, so a surplus marker ends the walk before pass can
            // index beyond it.
            if (++pass >= kPasses) break;
            previous = -1;
            continue;
        }
        const int c = e > 0 ? elementClass(e) : -1;
        if (c < 0) continue;
        // The test for a negative start keeps the first row when a class comes back later in the
        // same block.
        if (c != previous && p.start[pass][c] < 0) p.start[pass][c] = r;
        previous = c;
    }
    return p;
}

// Counts the rows before the end marker. The bound on kCharmmMapRows stops the count when the
// table is full and holds no marker.
int mapRowCount() {
    int r = 0;
    while (r < kCharmmMapRows && charmmMap[r].pattern.element != kMarkerTableEnd) ++r;
    return r;
}

struct Symbol {
    // Type names fill eight characters without a terminator; the ninth, zeroed character makes
    // them usable with strcmp, strstr and printf.
    char text[9];
};
Symbol nameOf(const TypeTemplate* t) {
    Symbol s{};
    if (t != nullptr) std::memcpy(s.text, t->name, 8);
    return s;
}

// Numeric hint: rows of that type number (hydrogens: the hydrogen rows);
// the last that fits the atom, else the first of that number.
const TypeTemplate* numericHintRow(const AtomSignature* sig, int atom, int type) {
    const bool hydrogen = sig[atom].element == 1;
    const TypeTemplate* table = hydrogen ? charmmHmap : charmmMap;
    const int rows = hydrogen ? kCharmmHmapRows : kCharmmMapRows;
    const TypeTemplate *first = nullptr, *fitting = nullptr;
    for (int r = 0; r < rows && table[r].pattern.element != kMarkerTableEnd; ++r) {
        if (table[r].type != type) continue;
        if (first == nullptr) first = &table[r];
        if (matchApat(sig, &sig[atom], &table[r].pattern)) fitting = &table[r];
    }
    return fitting != nullptr ? fitting : first;
}

// Text hint among the general rows: "+x"/"-x" the last fitting row whose
// name contains x; any other text the last fitting row of that name, else
// the first of that name.
const TypeTemplate* textHintRow(const AtomSignature* sig, int atom, const char* hint, int firstGeneral) {
    const bool contains = hint[0] == '+' || hint[0] == '-';
    const TypeTemplate *first = nullptr, *fitting = nullptr;
    for (int r = firstGeneral; r < kCharmmMapRows && charmmMap[r].pattern.element != kMarkerTableEnd; ++r) {
        const TypeTemplate& row = charmmMap[r];
        // Marker rows carry negative element values and are no types to choose from.
        if (row.pattern.element < 0) continue;
        const Symbol name = nameOf(&row);
        if (contains ? std::strstr(name.text, hint) == nullptr : std::strcmp(name.text, hint) != 0) continue;
        if (first == nullptr) first = &row;
        if (matchApat(sig, &sig[atom], &row.pattern)) fitting = &row;
    }
    // The signed form has no fallback to the first named row: without a fitting row it gives null,
    // and the caller keeps the type found by the rules.
    return contains ? fitting : (fitting != nullptr ? fitting : first);
}

}  // namespace

// Assignments collect in sig[].assigned and are copied to types and labels at the very end. The
// steps override one another in their order: element passes, general rows by priority, X types for
// what is left, hydrogen rows, then hints. A status of 6 therefore leaves types at the zeros of
// step 3, while labels are not yet written.
int xtocharmm_(MerckParamFile* paramFile, const int* atomCount, const int32_t* atomicNumbers, int32_t* bondTable,
               const uint32_t* runFlags, const double* coordinates, int32_t* types, char* labels, double* charges,
               MerckPars* pars) {
    (void)coordinates;
    const int n = *atomCount;
    // The low three bits of the run flags set the detail of the rule dumps and the hydrogen
    // warnings; the hint messages follow pars->printLevel instead.
    const int flagLevel = static_cast<int>(*runFlags & 7u);
    const int printLevel = pars != nullptr ? pars->printLevel : 0;
    auto label = [&](int a) { return pars != nullptr ? setupLabel(pars, a) : SetupLabel{}; };

    // 1. Signatures and the pass index.
    AtomSignature* sig = static_cast<AtomSignature*>(mallocR(sizeof(AtomSignature) * (n > 0 ? n : 1)));
    if (sig == nullptr) {
        KX_printf("Unable to allocate atoms list\n");
        return 12;
    }
    // Frees the signatures on every return from here on, so the exits below need to care for the
    // ring data alone.
    struct Release {
        AtomSignature* p;
        ~Release() { std::free(p); }
    } release{sig};
    const int rows = mapRowCount();
    const PassIndex passes = buildPassIndex(charmmMap, rows);

    // 2. Aromatic rules of the file, checked and kept while it loads.
    if (paramFile != nullptr && paramFile->file != nullptr && paramFile->loadState <= kMerckLoading) {
        // Needs the index built above, since passes.general is handed on. A failure here returns
        // before the outputs are cleared.
        const int status = readCharmmAromRules(paramFile, passes.general);
        if (status != 0) return status;
    }

    // 3. Outputs cleared; signatures; bridging atoms bonded.
    for (int a = 0; a < n; ++a) {
        types[a] = 0;
        charges[a] = 0.0;
    }
    if (flagLevel > 5) {
        KX_printf("Dumping MMFF Rules\n");
        dumpTypes();
    }
    setMapSignatures(n, atomicNumbers, bondTable, sig, flagLevel > 5, pars);
    bool bridged = false;
    for (int a = 0; a < n; ++a) {
        const AtomSignature& s = sig[a];
        // Looks for bridges, such as a hydrogen between two borons: two sigma partners and a total
        // of 2. The two partners then get a bond of kind 1 in the caller's table unless they have
        // one already.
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
    // The signatures were derived from the bond table, so the added bonds call for a second build
    // before any rule is matched.
    if (bridged) setMapSignatures(n, atomicNumbers, bondTable, sig, flagLevel > 5, pars);

    // 4. Element passes; a later pass overrides an earlier one.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int a = 0; a < n; ++a) {
            const int c = elementClass(sig[a].element);
            if (c < 0 || passes.start[pass][c] < 0) continue;
            const TypeTemplate* m = getTypeMatch(sig, charmmMap, passes.start[pass][c], a, kCharmmMapRows);
            if (m != nullptr) sig[a].assigned = m;
        }
    }

    // 5. General rows, twice.
    for (int round = 0; round < 2; ++round) {
        // The whole signature array is passed to the matcher, so the second round runs against the
        // assignments the first one left.
        for (int a = 0; a < n; ++a) {
            const TypeTemplate* m = getTypeMatch(sig, charmmMap, passes.general, a, kCharmmMapRows);
            if (m == nullptr) continue;
            // On equal priority the general row wins: a row of priority 3 replaces an assigned 3
            // but not an assigned 4.
            if (sig[a].assigned == nullptr || sig[a].assigned->priority <= m->priority) sig[a].assigned = m;
        }
    }

    // 6. Existing X types; no new ones are made for this field.
    int xTyped = 0;
    for (int a = 0; a < n; ++a) {
        AtomSignature& s = sig[a];
        // A hydrogen with a total of 1 waits for step 8; a bridging one that no general row fitted
        // needs an X type here.
        if (s.assigned != nullptr || (s.element == 1 && s.total == 1)) continue;
        const TypeTemplate* found = nullptr;
        for (int r = 0; r < numXtypes && r < kMaxXTypes; ++r)
            if (matchApat(sig, &s, &xTypeMap[r].pattern)) found = &xTypeMap[r];
        if (found == nullptr) {
            KX_printf("  Unknown atom type %s (%d).  Using X-type\n", label(a).text, a + 1);
            return 6;
        }
        s.assigned = found;
        ++xTyped;
    }

    // 7. Rings, fragments and the ring-membership table.
    int32_t* atomRings =
        static_cast<int32_t*>(mallocR(sizeof(int32_t) * kRingSlotsPerAtom * static_cast<size_t>(n > 0 ? n : 1)));
    if (atomRings == nullptr) return 12;
    MmRingData ringData;
    MmFragment* fragments = nullptr;
    int status = buildRingDS(n, *runFlags, bondTable, atomicNumbers, &ringData.rings, &fragments,
                             &ringData.fragmentAtoms, atomRings, &ringData.ringCount, &ringData.fragmentCount, pars);
    // The record keeps the fragments under another pointer type; the block is still released with
    // std::free.
    ringData.fragments = reinterpret_cast<int32_t*>(fragments);
    ringData.atomRings = atomRings;
    auto releaseRings = [&ringData]() {
        free_Ring(ringData.ringCount, ringData.rings);
        std::free(ringData.fragments);
        std::free(ringData.fragmentAtoms);
        std::free(ringData.atomRings);
    };
    // The search may have filled part of its outputs, so the release covers them on failure too.
    if (status != 0) {
        releaseRings();
        return status;
    }

    // 8. Hydrogens by the heavy atom they sit on.
    for (int a = 0; a < n; ++a) {
        AtomSignature& s = sig[a];
        // Takes hydrogens with a single sigma partner, replacing what a general row gave them; a
        // bridging hydrogen keeps its earlier type.
        if (s.element != 1 || s.sigmaCount != 1) continue;
        // Sigma partners are numbered from 1, the signatures from 0.
        const int nb = s.sigma[0] - 1;
        const TypeTemplate* found = nullptr;
        for (int r = 0; r < kCharmmHmapRows && charmmHmap[r].pattern.element > kBlockEnd; ++r)
            if (matchApat(sig, &sig[nb], &charmmHmap[r].pattern)) found = &charmmHmap[r];
        if (found == nullptr) {
            if (flagLevel > 2)
                KX_printf("Couldn't type hydrogen atom %s (%d).  Defaulting to H_.\n", label(a).text, a + 1);
            // Row 0 of the hydrogen table is the default, so it has to stay in first place.
            found = &charmmHmap[0];
        }
        s.assigned = found;
    }

    // 9. Hints.
    const int32_t* hints = pars != nullptr ? pars->hintCodes : nullptr;
    const MmMolecule* mol = pars != nullptr ? pars->mol : nullptr;
    for (int a = 0; a < n && hints != nullptr; ++a) {
        const int code = hints[a];
        // Codes from -1001 to -1999 name a type number, so -1023 asks for type 23. Codes from
        // -2001 down name a text, so -2003 asks for text 2. Larger codes are not hints of this
        // kind.
        if (atomicNumbers[a] <= 0 || code >= -1000) continue;
        if (code <= -2000) {
            const char* text = mol != nullptr ? getHintStr(-2001 - code, mol->hints, mol->nHints) : nullptr;
            if (text == nullptr) {
                KX_printf("WARNING: unknown hint for atom %s (%d)\n", label(a).text, a + 1);
                continue;
            }
            // The copy stops at 32 characters and the zeroed 33rd ends it, so a longer hint is
            // cut.
            char hint[33] = {};
            std::strncpy(hint, text, 32);
            const TypeTemplate* row = textHintRow(sig, a, hint, passes.general);
            if (row == nullptr) {
                KX_printf("  Cannot use hint '%s'for atom '%s'\n", hint, label(a).text);
                continue;
            }
            sig[a].assigned = row;
            if (printLevel > 1)
                KX_printf("  Using hint '%s' for atom %4s(%4s)\n", hint, label(a).text, nameOf(row).text);
        } else {
            const int type = -1000 - code;
            const TypeTemplate* row = numericHintRow(sig, a, type);
            if (row == nullptr) {
                KX_printf("  Cannot use hint '%d'for %s\n", type, label(a).text);
                continue;
            }
            sig[a].assigned = row;
            if (printLevel > 1)
                KX_printf("  Using hint '%d' for atom %4s(%4s)\n", type, label(a).text, nameOf(row).text);
        }
    }

    // 10. Every atom must now have a type.
    for (int a = 0; a < n; ++a) {
        // After steps 6 and 8 this can catch a hydrogen whose total is 1 but which does not have
        // exactly one sigma partner.
        if (sig[a].assigned != nullptr) continue;
        KX_printf("  Unknown atom #%d.  Creating x-type\n", a + 1);
        releaseRings();
        return 6;
    }

    // 11. Names and numbers; the rings go to the work record.
    std::memset(labels, 0, static_cast<size_t>(n) * 8);
    for (int a = 0; a < n; ++a) {
        std::memcpy(labels + 8 * static_cast<size_t>(a), sig[a].assigned->name, 8);
        types[a] = sig[a].assigned->type;
    }
    if (pars != nullptr) {
        MmRingData& kept = pars->ringData;
        // The record owns its ring data, so the old blocks go before the new ones are taken over.
        // After the copy releaseRings must not run, or the record would point to freed memory.
        free_Ring(kept.ringCount, kept.rings);
        std::free(kept.fragments);
        std::free(kept.fragmentAtoms);
        std::free(kept.atomRings);
        kept = ringData;
    } else {
        releaseRings();
    }
    // The count was taken in step 6, so an X-typed atom that a hint retyped later is still
    // included.
    return xTyped > 0 ? -xTyped : 0;
}
