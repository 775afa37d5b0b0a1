// Reaction keys and arrow operations on a library molecule: the key that
// selects database entries, the marking of reacting atoms, the bond orders
// and distance constraints of a transition-state guess, and arrows read
// from a text of atom labels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

namespace {

// Works on the arrows of a molecule, each a source atom pair (atom1, atom2) and a destination pair
// (atom3, atom4). genTransition fills the arrow list from text and the other operations read it.
// getTransitionCode reduces the arrows to sorted element pairs, while applyTransition rewrites the
// orders of the bonds they name, adds missing destination bonds and records a target distance for
// each bond it handles. Arrows may hold -1 for an atom, so the indices are checked against the
// atom count before use.
struct ElementPair {
    int first, second;
};

// The smaller element comes first, so O-H and H-O both give {1, 8}. One bad index turns the whole
// pair into {-1, -1}, which getTransitionCode leaves out of the key.
ElementPair pairOf(const CMol* mol, int a, int b) {
    if (a < 0 || b < 0 || a >= mol->atomCount || b >= mol->atomCount) return {-1, -1};
    const int za = mol->atoms[a].element, zb = mol->atoms[b].element;
    return {std::min(za, zb), std::max(za, zb)};
}

bool pairLess(const ElementPair& x, const ElementPair& y) {
    return x.first != y.first ? x.first < y.first : x.second < y.second;
}

// Length of a bond evaluated with another order.
double lengthAtOrder(const CMol* mol, const CMolBond* bond, int order) {
    // A copy is changed, so the molecule's own bond keeps its order.
    CMolBond probe = *bond;
    probe.order = order;
    return T_bondLengthGuess(mol, &probe);
}

// Old order -> (length order, final order) of a falling and a rising bond.
void fallingOrders(int old, int* lengthOrder, int* finalOrder) {
    // The length order is only used to average the target distance; the final order is what the
    // bond keeps. A double bond is measured towards a single one and left delocalised (5).
    switch (old) {
    case 1: *lengthOrder = 0, *finalOrder = 0; break;
    case 2: *lengthOrder = 1, *finalOrder = 5; break;
    case 3: *lengthOrder = 2, *finalOrder = 2; break;
    case 4: *lengthOrder = 3, *finalOrder = 3; break;
    case 5: *lengthOrder = 0, *finalOrder = 1; break;
    default: *lengthOrder = 0, *finalOrder = 0; break;
    }
}

// A single bond ends at 5, the same order as a double bond that falls. Orders 2, 3 and 4 keep
// their value, and only the target distance reflects the change.
void risingOrders(int old, int* lengthOrder, int* finalOrder) {
    switch (old) {
    case 1: *lengthOrder = 2, *finalOrder = 5; break;
    case 2: *lengthOrder = 3, *finalOrder = 2; break;
    case 3: *lengthOrder = 4, *finalOrder = 3; break;
    case 4: *lengthOrder = 5, *finalOrder = 4; break;
    case 5: *lengthOrder = 2, *finalOrder = 2; break;
    default: *lengthOrder = 0, *finalOrder = 0; break;
    }
}

bool isAtom(const CMol* mol, int a) { return a >= 0 && a < mol->atomCount; }

void constrainBond(CMol* mol, CMolBond* bond, bool rising) {
    int lengthOrder, finalOrder;
    (rising ? risingOrders : fallingOrders)(bond->order, &lengthOrder, &finalOrder);
    // Halfway between the lengths at the present order and at the length order. This has to come
    // before the order is overwritten, since the present order is one of the two inputs.
    const double value = (lengthAtOrder(mol, bond, bond->order) + lengthAtOrder(mol, bond, lengthOrder)) * 0.5;
    addConstraint(mol, bond->atom1, bond->atom2, -1, -1, value, 0);
    bond->order = finalOrder;
}

}  // namespace

// Appends by passing the current count as the index. A distance between two atoms leaves a3 and a4
// at -1.
int addConstraint(CMol* mol, int a1, int a2, int a3, int a4, double value, double value2) {
    return C_setConstraint(mol, mol->constraintCount, a1, a2, a3, a4, value, value2);
}

// Returns a malloc'ed, 0-terminated array that the caller must free, or null without arrows. One
// arrow from a C-H pair to an O-H pair gives the halves 1 6 and 1 8; they first differ at 6 < 8,
// so the key is 1 6 1 8 0.
int* getTransitionCode(const CMol* mol) {
    const int n = mol->transitionCount;
    if (n <= 0) return nullptr;
    std::vector<ElementPair> sources(n), destinations(n);
    for (int i = 0; i < n; ++i) {
        const CMolTransition& t = mol->transitions[i];
        sources[i] = pairOf(mol, t.atom1, t.atom2);
        destinations[i] = pairOf(mol, t.atom3, t.atom4);
    }
    std::sort(sources.begin(), sources.end(), pairLess);
    std::sort(destinations.begin(), destinations.end(), pairLess);
    std::vector<int> first, second;
    for (const ElementPair& p : sources) first.push_back(p.first), first.push_back(p.second);
    for (const ElementPair& p : destinations) second.push_back(p.first), second.push_back(p.second);
    // The key is the same for a reaction and its reverse: the smaller half first.
    for (int i = 0; i < 2 * n; ++i)
        if (first[i] != second[i]) {
            if (first[i] > second[i]) std::swap(first, second);
            break;
        }
    // Two halves of n pairs need at most 4n values plus the closing 0; skipped -1 entries only
    // make the key shorter.
    int* key = static_cast<int*>(std::malloc(sizeof(int) * (4 * n + 1)));
    if (!key) return nullptr;
    int k = 0;
    for (const std::vector<int>* half : {&first, &second})
        for (int v : *half)
            if (v != -1) key[k++] = v;
    key[k] = 0;
    return key;
}

// The codes array needs one entry per atom. Each entry is set to outCode first, so an atom shared
// by several arrows simply gets inCode again.
CMol* mapTransition(CMol* mol, int* codes, int inCode, int outCode) {
    for (int i = 0; i < mol->atomCount; ++i) codes[i] = outCode;
    for (int i = 0; i < mol->transitionCount; ++i) {
        const CMolTransition& t = mol->transitions[i];
        for (int a : {t.atom1, t.atom2, t.atom3, t.atom4})
            if (isAtom(mol, a)) codes[a] = inCode;
    }
    return mol;
}

int applyTransition(CMol* mol) {
    // The bond lists are dropped before bonds are edited and rebuilt at the end, so they include
    // the added ones. Arrows are applied in order, and a later arrow sees the bond orders left by
    // an earlier one.
    freeBondlink(mol);
    mol->constraintCount = 0;
    for (int i = 0; i < mol->transitionCount; ++i) {
        const CMolTransition t = mol->transitions[i];
        if (isAtom(mol, t.atom1) && isAtom(mol, t.atom2)) {
            if (CMolBond* bond = getBond(mol, t.atom1, t.atom2)) constrainBond(mol, bond, false);
        }
        if (isAtom(mol, t.atom3) && isAtom(mol, t.atom4) && t.atom3 != t.atom4) {
            if (CMolBond* bond = getBond(mol, t.atom3, t.atom4)) {
                constrainBond(mol, bond, true);
            } else if (addBond(mol, t.atom3, t.atom4, 0)) {
                // The new bond is read back as the last entry of the array. It stays at order 0,
                // with a target halfway between the lengths for orders 0 and 1.
                const CMolBond* added = mol->bonds[mol->bondCount - 1];
                const double value = (lengthAtOrder(mol, added, 0) + lengthAtOrder(mol, added, 1)) * 0.5;
                addConstraint(mol, t.atom3, t.atom4, -1, -1, value, 0);
            }
        }
    }
    createBondlink(mol);
    return 1;
}

// Both index sets are sorted before comparison, so the order of the atoms does not matter: 3, 7,
// -1, -1 finds a constraint stored as 7, 3, -1, -1. The first match wins, and the result points
// into the molecule's own array.
CMolConstraint* getConstraint(CMol* mol, int a, int b, int c, int d) {
    int want[4] = {a, b, c, d};
    std::sort(want, want + 4);
    for (int i = 0; i < mol->constraintCount; ++i) {
        CMolConstraint& k = mol->constraints[i];
        int have[4] = {k.atom1, k.atom2, k.atom3, k.atom4};
        std::sort(have, have + 4);
        if (std::equal(want, want + 4, have)) return &k;
    }
    return nullptr;
}

int genTransition(CMol* mol, const char* text) {
    constexpr int kMaxArrows = 20;
    auto* arrows = static_cast<CMolTransition*>(std::malloc(sizeof(CMolTransition) * kMaxArrows));
    if (!arrows) return 0;
    // The old arrows are released only once the new block exists, so a failed allocation leaves
    // them untouched.
    std::free(mol->transitions);
    mol->transitions = arrows;
    mol->transitionCount = 0;
    const std::string copy = text ? text : "";
    int group[4], filled = 0;
    size_t pos = 0;
    while (mol->transitionCount < kMaxArrows) {
        pos = copy.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) break;
        // No separator follows the last token; min then turns npos into the length of the text.
        const size_t end = std::min(copy.find_first_of(" \t", pos), copy.size());
        const std::string token = copy.substr(pos, end - pos);
        pos = end;
        // An unknown label leaves -1 in the arrow and parsing goes on. With repeated labels the
        // first atom wins.
        int atom = -1;
        for (int i = 0; i < mol->atomCount; ++i)
            if (mol->atoms[i].label && token == mol->atoms[i].label) {
                atom = i;
                break;
            }
        group[filled++] = atom;
        if (filled == 4) {
            mol->transitions[mol->transitionCount++] = CMolTransition{group[0], group[1], group[2], group[3]};
            filled = 0;
        }
    }
    // Succeeds when the labels came in whole groups of four, or when there were none. Six labels
    // store one arrow and return 0; text after the twentieth arrow is not read.
    return filled == 0 ? 1 : 0;
}
