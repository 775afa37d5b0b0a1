// Atom signatures from the connection table, and pattern matching of
// typing rules against them.
#include "mechanics/forcefield/AtomTyping.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Building signatures

namespace {

// Holds one printable atom name by value: up to 39 characters and the terminator.
struct Label {
    char text[40];
};

// Labels sit in one block of labelWidth characters per atom, without relying on terminators: with
// width 8, atom0 2 starts at character 16. At most 39 characters are copied, so the terminator
// written after strncpy always fits. Without a label block the 1-based atom number is printed
// instead.
Label atomLabel(const MerckPars* pars, int atom0) {
    Label l{};
    if (pars != nullptr && pars->labels != nullptr && pars->labelWidth > 0) {
        const int width = pars->labelWidth < 39 ? pars->labelWidth : 39;
        std::strncpy(l.text, pars->labels + static_cast<size_t>(atom0) * pars->labelWidth, width);
        l.text[width] = '\0';
    } else {
        std::snprintf(l.text, sizeof l.text, "%d", atom0 + 1);
    }
    return l;
}

// Stores a neighbour in the next free slot of a class; false when full.
bool storeSlot(int32_t* slots, int used, int capacity, int neighbour) {
    if (used >= capacity) return false;
    slots[used] = neighbour;
    return true;
}

// Records one bond in the signature of atom0, whose element must already be set. partner is
// 1-based while atom0 is 0-based. The ordinary bond classes raise total together with their own
// count, so total stays the sum of the class counts; ligand and lone-pair entries stay out of it.
void addBond(AtomSignature* s, int atom0, int partner, int kind, const int32_t* elements, const MerckPars* pars) {
    const char* label = nullptr;
    Label l;
    // The label is formatted only when a warning needs it, and at most once per call, since this
    // runs for every bond.
    auto name = [&]() {
        if (label == nullptr) {
            l = atomLabel(pars, atom0);
            label = l.text;
        }
        return label;
    };
    switch (kind) {
        case 1:
        case -1:
            // Tested for equality, so only the tenth sigma bond warns. That bond and later ones
            // still raise the count and total, but storeSlot keeps their partners out of the nine
            // slots.
            if (s->sigmaCount == kSigmaSlots) {
                KX_printf("!!Warning, Atom %s has too many sigma bonds\n", name());
                KX_printf("           Do you need to use Ligand points and bonds?\n");
            }
            storeSlot(s->sigma, s->sigmaCount, kSigmaSlots, partner);
            ++s->sigmaCount;
            ++s->total;
            return;
        case 2:
            if (s->doubleCount == kDoubleSlots) KX_printf("!!Warning, Atom %s has too many double bonds\n", name());
            storeSlot(s->doubles, s->doubleCount, kDoubleSlots, partner);
            ++s->doubleCount;
            ++s->total;
            return;
        case 3:
            // A third triple bond is dropped entirely: count and total stay as they were, so each
            // further one warns again.
            if (s->tripleCount == kTripleSlots) {
                KX_printf("!!Warning, Atom %s has too many triple bonds\n", name());
                return;
            }
            s->triple[s->tripleCount++] = partner;
            ++s->total;
            return;
        case 4:
            if (s->ligandCount > 0) KX_printf("!!Warning, Atom %s has quad bond & ligand points\n", name());
            // Quadruple and ligand neighbours share one array, so the next free slot is the sum of
            // both counts.
            if (!storeSlot(s->quad, s->quadCount + s->ligandCount, kQuadSlots, partner)) {
                KX_printf("!!Warning, Atom %s has too many quadruple bonds\n", name());
            }
            ++s->quadCount;
            ++s->total;
            return;
        case kBondKindAromatic:
            if (s->aromaticCount == kAromaticSlots) {
                KX_printf("!!Warning, Atom %s has too many aromatic/delocalized bonds\n", name());
            }
            storeSlot(s->aromatic, s->aromaticCount, kAromaticSlots, partner);
            ++s->aromaticCount;
            ++s->total;
            return;
        // Kind 0 counts only between a ligand point (element 0) and a real atom; between two
        // points or two atoms it is ignored. total is left alone, which lets matchApat recognise
        // an atom that has nothing but ligand bonds by total == 0.
        case 0: {
            const bool selfPoint = s->element == 0;
            const bool partnerPoint = elements[partner - 1] == 0;
            if (selfPoint == partnerPoint) return;
            if (s->quadCount > 0) KX_printf("!!Warning, Atom %s quad-bond and ligand points\n", name());
            if (!storeSlot(s->quad, s->quadCount + s->ligandCount, kQuadSlots, partner)) {
                KX_printf("!!Warning, Atom %s has too many ligand points\n", name());
            }
            ++s->ligandCount;
            return;
        }
        case kBondKindLonePair:
            // Lone pairs beyond the fourteenth are neither stored nor counted.
            if (s->lonePairCount == kLonePairSlots) {
                KX_printf("!!Warning, Atom %s has too many lone pairs\n", name());
                return;
            }
            s->lonePair[s->lonePairCount++] = partner;
            return;
        default:
            return;
    }
}

}  // namespace

void setMapSignatures(int atomCount, const int32_t* elements, const int32_t* bondTable,
                      AtomSignature* signatures, int dump, const MerckPars* pars) {
    // Clearing also resets assigned and geometry, so types given earlier are forgotten and
    // patterns that ask for a typed atom fail until typing runs again.
    std::memset(signatures, 0, sizeof(AtomSignature) * static_cast<size_t>(atomCount));
    for (int a = 0; a < atomCount; ++a) signatures[a].element = elements[a];
    if (dump) KX_printf("Dumping Bonding Table\n");
    for (int a = 0; a < atomCount; ++a) {
        if (dump) KX_printf(" Atom %-5s : ", atomLabel(pars, a).text);
        forEachBond(bondTable, a + 1, [&](int partner, int kind) {
            // Partners numbered above atomCount are skipped, since the element and label lookups
            // below would read past the job's atoms.
            if (partner > atomCount) return;
            if (dump) KX_printf("(%d, %-5s)", kind, atomLabel(pars, partner - 1).text);
            addBond(&signatures[a], a, partner, kind, elements, pars);
        });
        if (dump) KX_printf("\n");
    }
}

// ---------------------------------------------------------------------------
// Matching

namespace {

// Tests one neighbour (1-based) against one pattern code. Positive codes are atomic numbers. A
// negative code outside the named ones asks for a type, so -37 fits only a neighbour already typed
// 37; such rows depend on the order in which atoms are typed.
bool codeFits(const AtomSignature* signatures, int code, int neighbour) {
    const AtomSignature& n = signatures[neighbour - 1];
    const int z = n.element;
    if (code > 0) return z == code;
    switch (code) {
        case kCodeNotHydrogen: return z != 1;
        case kCodeMetal: return isMetal(z) != 0;
        case kCodeMmffAtom:
            return z == 1 || (z >= 6 && z <= 9) || (z >= 14 && z <= 17) || z == 35 || z == 53;
        case kCodeOxygenOrHalogen: return z == 8 || z == 9 || z == 16 || z == 17 || z == 35 || z == 53;
        case kCodeCarbonOrHydrogen: return z == 6 || z == 1;
        case kCodeHalogen: return z == 9 || z == 17 || z == 35 || z == 53;
        default: return n.assigned != nullptr && n.assigned->type == -code;
    }
}

// A pattern count of 2 or 0 must be met exactly, while -2 accepts two or more: three bonds fit -2
// but not 2.
bool countFits(int atomCount, int patternCount) {
    return patternCount >= 0 ? atomCount == patternCount : atomCount >= -patternCount;
}

// The pattern's codes claim distinct neighbours, each the first unclaimed
// one that satisfies it; code 0 ends the list with success.
bool listFits(const AtomSignature* signatures, const int32_t* neighbours, int neighbourCount,
              const int32_t* codes, int codeCount, int codeCapacity) {
    // Keeps the index inside claimed, which has as many entries as the largest neighbour list.
    if (neighbourCount > kSigmaSlots) neighbourCount = kSigmaSlots;
    if (codeCount > codeCapacity) codeCount = codeCapacity;
    bool claimed[kSigmaSlots] = {};
    for (int c = 0; c < codeCount; ++c) {
        const int code = codes[c];
        if (code == 0) return true;
        int first = -1;
        // A claim is never revised, so the order of codes matters. For neighbours 6 and 8, the
        // codes {6, kCodeNotHydrogen} fit, but {kCodeNotHydrogen, 6} fail because the first code
        // takes the carbon. Specific codes belong before general ones.
        for (int n = 0; n < neighbourCount; ++n) {
            if (claimed[n]) continue;
            if (code == kCodeMmffAtom) {
                // This code looks no further than the first unclaimed neighbour: -2 marks that it
                // was there but unsuitable, which fails the list, whereas -1 (no neighbour left)
                // is tolerated below.
                first = codeFits(signatures, code, neighbours[n]) ? n : -2;
                break;
            }
            if (codeFits(signatures, code, neighbours[n])) {
                first = n;
                break;
            }
        }
        if (first == -1 && code == kCodeMmffAtom) continue;  // none left
        if (first < 0) return false;
        claimed[first] = true;
    }
    return true;
}

bool classFits(const AtomSignature* signatures, const AtomSignature* atom, const AtomSignature* pattern,
               BondClass c) {
    const ClassView a = bondClass(atom, c);
    const ClassView p = bondClass(pattern, c);
    if (!countFits(*a.count, *p.count)) return false;
    // The count may exceed the slots of an over-full class, so only stored neighbours are offered
    // to listFits.
    int available = *a.count < a.capacity ? *a.count : a.capacity;
    return listFits(signatures, a.slots, available, p.slots, std::abs(*p.count), p.capacity);
}

}  // namespace

// Tests run from cheap to costly: element or type, bond counts, neighbour codes, then ligands,
// lone pairs and geometry. A negative pattern element is decided by the atom's assigned type
// alone, and the rest of the pattern is not read.
int matchApat(const AtomSignature* signatures, const AtomSignature* atom, const AtomSignature* p) {
    if (p->element == 0) {
        if (atom->total == 0 && atom->lonePairCount == 0 && atom->ligandCount != 0) return 1;
    } else if (p->element < 0) {
        return (atom->assigned != nullptr && atom->assigned->type == -p->element) ? 1 : 0;
    } else if (p->element != atom->element) {
        return 0;
    }

    // A negative total is a minimum: -3 accepts three or more bonds. If the pattern also gives no
    // class counts, the atom is accepted here, before ligands, lone pairs and geometry are looked
    // at.
    if (p->total < 0) {
        if (atom->total < -p->total) return 0;
        if (p->sigmaCount + p->doubleCount + p->tripleCount + p->quadCount + p->aromaticCount == 0) return 1;
    } else {
        if (atom->total != p->total || atom->sigmaCount != p->sigmaCount || atom->doubleCount != p->doubleCount ||
            atom->tripleCount != p->tripleCount || atom->quadCount != p->quadCount ||
            atom->aromaticCount != p->aromaticCount) {
            return 0;
        }
    }

    // After an exact total the counts already agree, so this checks the neighbour codes; after a
    // minimum total it also compares the count of each class the atom has bonds in.
    for (int c = 0; c < kBondClassCount; ++c) {
        const BondClass bc = static_cast<BondClass>(c);
        if (*bondClass(atom, bc).count > 0 && !classFits(signatures, atom, p, bc)) return 0;
    }

    if (atom->ligandCount != 0 && p->ligandCount != 0) {
        if (atom->ligandCount != p->ligandCount) return 0;
        // Ligand neighbours follow the quadruple neighbours in the shared slots.
        int first = atom->quadCount < kQuadSlots ? atom->quadCount : kQuadSlots;
        // With 2 quadruple and 8 ligand neighbours, first is 2 and only 7 of the 9 slots remain,
        // so 7 are compared.
        int available = atom->ligandCount < kQuadSlots - first ? atom->ligandCount : kQuadSlots - first;
        if (!listFits(signatures, atom->quad + first, available, p->quad, p->ligandCount, kQuadSlots)) return 0;
    }

    if (atom->lonePairCount != 0 && p->lonePairCount != 0) {
        // A negative count here is not a minimum: for an atom with a single lone-pair partner, -2
        // requires that partner to have exactly 2 lone-pair entries itself.
        if (p->lonePairCount < 0 && atom->lonePairCount == 1) {
            const int partner = atom->lonePair[0];
            if (partner <= 0) return 0;
            if (signatures[partner - 1].lonePairCount != -p->lonePairCount) return 0;
        } else if (atom->lonePairCount != p->lonePairCount) {
            return 0;
        }
    }

    // Pattern geometry 0 accepts any; another value cannot fit while the atom's geometry is still
    // 0.
    if (p->geometry != 0 && p->geometry != atom->geometry) return 0;
    return 1;
}

namespace {

// One row's effect on the best match so far.
inline void considerRow(const AtomSignature* signatures, const AtomSignature* sig, const TypeTemplate& row,
                        const TypeTemplate** best) {
    // The quick reject only rules rows out, so matchApat still decides the survivors.
    if (patternQuickReject(sig, &row.pattern) || !matchApat(signatures, sig, &row.pattern)) return;
    // Any other matching row with type 0 or below clears the best found so far, but later rows can
    // still set a new one. Priorities 5, 5, 3 leave the second row; a cancelling row after them
    // leaves none.
    if (row.type > 0 || (row.type == -1 && sig->element == 0)) {
        if (*best == nullptr || (*best)->priority <= row.priority) *best = &row;
    } else {
        *best = nullptr;
    }
}

}  // namespace

const TypeTemplate* getTypeMatch(const AtomSignature* signatures, const TypeTemplate* table, int firstRow,
                                 int atom, int rowCount) {
    if (firstRow > 399 || firstRow < 0) return nullptr;
    const int last = rowCount < 400 ? rowCount : 400;
    const AtomSignature* sig = &signatures[atom];
    const TypeTemplate* best = nullptr;
    for (int r = firstRow; r < last; ++r) {
        const TypeTemplate& row = table[r];
        // Since -400 and below end the block, a row's element field can name only assigned types 1
        // to 399.
        if (row.pattern.element <= kBlockEnd) break;
        considerRow(signatures, sig, row, &best);
    }
    return best;
}

bool templateCanNeverMatch(const TypeTemplate& row) {
    const AtomSignature& p = row.pattern;
    // Rows with a negative element are matched by assigned type alone, so their counts prove
    // nothing.
    if (p.element <= kBlockEnd || p.element < 0) return false;  // markers and "already typed" rows
    for (int c = 0; c < kBondClassCount; ++c) {
        const ClassView v = bondClass(&p, static_cast<BondClass>(c));
        if (std::abs(*v.count) > v.capacity) return true;
    }
    if (p.total < 0) return false;
    bool anyAtLeast = false;
    int sum = 0;
    for (int c = 0; c < kBondClassCount; ++c) {
        const int count = *bondClass(&p, static_cast<BondClass>(c)).count;
        if (count < 0) anyAtLeast = true;
        // An atom's total equals the sum of its class counts, so total 4 with sigma 3 and double 1
        // is possible, but total 4 with sigma 3 alone is not. A negative count cannot equal an
        // atom's count either.
        sum += count;
    }
    // An exact total compares every class count exactly.
    return anyAtLeast || sum != p.total;
}
