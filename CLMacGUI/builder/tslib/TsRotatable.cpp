// Rings, rotatable bonds and flexible rings of a library molecule, and the
// choice between a systematic and a Monte Carlo conformer search.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

namespace {

// Finds for each ring atom one ring that starts at it, then assigns folds, the number of positions
// to try, to bonds and rings, with 0 meaning not selected. molToBR proposes the folds in two plain
// arrays and BRToMol stores them on the molecule as selected bonds and rings. getMethodBR and
// getCyclesBR count search steps from that stored selection, so BRToMol has to run before them.
// ensureRings builds bond lists and rings on demand, and the small bond and ring tests rely on
// them being there.
constexpr int kSearchCap = 1000000;

int bondCountAt(const CMol* mol, int atom) { return mol->bondlink[atom].count; }

int neighbourAt(const CMol* mol, int atom, int k) { return otherAtom(mol->bondlink[atom].bonds[k], atom); }

// A null ring array means not yet built. createRings allocates one spare slot, so a molecule
// without rings still gets a non-null array and is not searched again.
int ensureRings(CMol* mol) {
    if (ensureBondlink(mol) != 1) return kCMolError;
    if (!mol->rings) return createRings(mol);
    return 1;
}

// The first closed walk back to the root, found depth first in list order
// (marks are not cleared when the search backs up).
bool findRing(const CMol* mol, int root, std::vector<unsigned char>& visited, std::vector<int>& path) {
    // Stack and path grow and shrink together, so on success the path holds the ring in order,
    // with the root first and its two ring neighbours second and last. Keeping the marks limits
    // the walk to one visit per atom; a root that lies on a ring is still closed, but the ring
    // need not be the shortest.
    struct Frame {
        int atom, previous, next;
    };
    std::fill(visited.begin(), visited.end(), 0);
    visited[root] = 1;
    path.assign(1, root);
    std::vector<Frame> stack{{root, root, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= bondCountAt(mol, f.atom)) {
            stack.pop_back();
            path.pop_back();
            continue;
        }
        const int b = neighbourAt(mol, f.atom, f.next++);
        // Stepping straight back to the root over the bond just used is not a ring, hence the test
        // against the previous atom.
        if (b == root && b != f.previous) return true;
        if (!visited[b]) {
            visited[b] = 1;
            path.push_back(b);
            stack.push_back({b, f.atom, 0});
        }
    }
    return false;
}

// Order 0 passes as single too, while a pair without a bond does not.
bool bondIsSingle(const CMol* mol, int a, int b) {
    const CMolBond* bond = getBond(mol, a, b);
    return bond && bond->order <= 1;
}

int endFold(const CMol* mol, const CMolBond* bond, int end) {
    const int n = bondCountAt(mol, end);
    // With three neighbours the shape decides: a dihedral near zero means the end is flat and gets
    // 2, a pyramidal one gets 3. Otherwise four neighbours give 3, five give 4, and fewer than
    // three fall back to 3.
    if (n == 3) {
        const CMolAtom* at = mol->atoms;
        const double d = calcDihedral(&at[neighbourAt(mol, end, 0)], &at[neighbourAt(mol, end, 1)],
                                      &at[neighbourAt(mol, end, 2)], &at[end]);
        return std::fabs(d) < 0.05 ? 2 : 3;
    }
    (void)bond;
    return n > 3 ? n - 1 : 3;
}

// An amide end: exactly two other bonds, one of order `order` to a
// terminal atom of `element`, the other single.
bool amideEnd(const CMol* mol, int end, int far, int element, int order) {
    const CMolBondList& list = mol->bondlink[end];
    int others = 0, special = 0, single = 0;
    for (int i = 0; i < list.count; ++i) {
        const CMolBond* b = list.bonds[i];
        const int n = otherAtom(b, end);
        if (n == far) continue;
        ++others;
        // Only the first match counts as special, so the second hydrogen of an NH2 end falls
        // through to the single count and that end still qualifies.
        if (b->order == order && mol->atoms[n].element == element && bondCountAt(mol, n) == 1 && !special)
            ++special;
        else if (b->order == 1)
            ++single;
    }
    return others == 2 && special == 1 && single == 1;
}

int product(const std::vector<int>& factors) {
    long long p = 1;
    for (int f : factors) {
        // The cap is tested by division before multiplying, so p stays within it. Twelve folds of
        // 3 give 531441; for a thirteenth, 1000000 / 3 = 333333 is below that, and the cap is
        // returned.
        if (f > 0 && kSearchCap / f < p) return kSearchCap;
        p *= f;
    }
    return static_cast<int>(p);
}

// The estimate is the square of the summed folds, so it grows far more slowly than the product. A
// sum above 1000 would square to more than the cap and returns the cap instead.
int monteCarlo(const std::vector<int>& terms) {
    long long s = 0;
    for (int f : terms) {
        s += f;
        if (s > kSearchCap) {
            s = kSearchCap;
            break;
        }
    }
    return s <= 1000 ? static_cast<int>(s * s) : kSearchCap;
}

std::vector<int> contributions(const CMol* mol) {
    std::vector<int> terms;
    // A ring paired with its opposite atom counts as 2 whatever its fold; other rings and the
    // bonds count with their fold.
    for (int i = 0; i < mol->selectedRingCount; ++i)
        terms.push_back(mol->selectedRings[i]->partner ? 2 : mol->selectedRings[i]->fold);
    for (int i = 0; i < mol->selectedBondCount; ++i) terms.push_back(mol->selectedBonds[i]->fold);
    return terms;
}

}  // namespace

// ================================================================== rings

int createRings(CMol* mol) {
    // Each atom is tried as a root, so a lone six-membered ring is stored six times, once from
    // each of its atoms. getRing depends on this layout.
    freeRings(mol);
    if (ensureBondlink(mol) != 1) return kCMolError;
    std::vector<unsigned char> visited(mol->atomCount);
    std::vector<int> path;
    std::vector<CMolRing*> found;
    for (int r = 0; r < mol->atomCount; ++r) {
        if (!findRing(mol, r, visited, path)) continue;
        auto* ring = static_cast<CMolRing*>(std::calloc(1, sizeof(CMolRing)));
        int32_t* atoms = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * path.size()));
        if (!ring || !atoms) {
            std::free(ring), std::free(atoms);
            // Rings collected so far belong to this function until the array is filled, so each
            // failure path has to free them.
            for (CMolRing* f : found) std::free(f->atoms), std::free(f);
            return kCMolError;
        }
        for (size_t i = 0; i < path.size(); ++i) atoms[i] = path[i];
        ring->atoms = atoms;
        ring->size = static_cast<int32_t>(path.size());
        found.push_back(ring);
    }
    mol->rings = static_cast<CMolRing**>(std::malloc(sizeof(CMolRing*) * (found.size() + 1)));
    if (!mol->rings) {
        for (CMolRing* f : found) std::free(f->atoms), std::free(f);
        return kCMolError;
    }
    for (size_t i = 0; i < found.size(); ++i) mol->rings[i] = found[i];
    mol->ringCount = static_cast<int32_t>(found.size());
    return 1;
}

void freeRings(CMol* mol) {
    for (int i = 0; i < mol->ringCount; ++i) {
        std::free(mol->rings[i]->atoms);
        std::free(mol->rings[i]);
    }
    std::free(mol->rings);
    // Null makes the next ensureRings call search again.
    mol->rings = nullptr;
    mol->ringCount = 0;
    // Ring selections point into the rings.
    mol->selectedRingCount = 0;
}

// Matches the first atom only, giving the ring found from this atom as root; atomInRing accepts
// any position and may return a ring that starts elsewhere.
CMolRing* getRing(const CMol* mol, int atom) {
    for (int i = 0; i < mol->ringCount; ++i)
        if (mol->rings[i]->atoms[0] == atom) return mol->rings[i];
    return nullptr;
}

int inRing(const CMolRing* ring, int atom) {
    for (int i = 0; i < ring->size; ++i)
        if (ring->atoms[i] == atom) return 1;
    return 0;
}

CMolRing* atomInRing(const CMol* mol, int atom) {
    for (int i = 0; i < mol->ringCount; ++i)
        if (inRing(mol->rings[i], atom)) return mol->rings[i];
    return nullptr;
}

// Both ends on one closed walk are enough: a bond that cuts across the walk closes a ring of its
// own.
CMolRing* bondInRing(const CMol* mol, const CMolBond* bond) {
    for (int i = 0; i < mol->ringCount; ++i)
        if (inRing(mol->rings[i], bond->atom1) && inRing(mol->rings[i], bond->atom2)) return mol->rings[i];
    return nullptr;
}

// Looks at the angles at the root's two ring neighbours and returns 1 when both exceed about 90
// degrees (1.57 radians).
int checkRing(const CMol* mol, const CMolRing* ring) {
    if (ring->size < 3) return 0;
    const CMolAtom* at = mol->atoms;
    const int* p = ring->atoms;
    const int n = ring->size;
    return calcAngle(&at[p[n - 2]], &at[p[n - 1]], &at[p[0]]) > 1.57 && calcAngle(&at[p[2]], &at[p[1]], &at[p[0]]) > 1.57
               ? 1
               : 0;
}

int isRingSmall(const CMolRing* ring) { return ring->size < 6 ? 1 : 0; }

int isRingLigand(const CMol* mol, const CMolRing* ring) { return mol->atoms[ring->atoms[0]].element == 0 ? 1 : 0; }

// Only the four bonds nearest the root matter, two on each side. A double bond farther round the
// ring does not make it rigid for this root, though it may for another one.
int isRingRigid(const CMol* mol, const CMolRing* ring) {
    const int* p = ring->atoms;
    const int n = ring->size;
    if (n < 3) return 1;
    return bondIsSingle(mol, p[n - 1], p[n - 2]) && bondIsSingle(mol, p[0], p[n - 1]) &&
                   bondIsSingle(mol, p[0], p[1]) && bondIsSingle(mol, p[1], p[2])
               ? 0
               : 1;
}

// Looks for a neighbour outside this ring that is itself the root of a ring, as where two rings
// are fused or joined by a bond.
int isRingMulti(const CMol* mol, const CMolRing* ring) {
    const int root = ring->atoms[0];
    const int left = ring->atoms[1], right = ring->atoms[ring->size - 1];
    for (int k = 0; k < bondCountAt(mol, root); ++k) {
        const int n = neighbourAt(mol, root, k);
        if (n == left || n == right) continue;
        const CMolRing* other = getRing(mol, n);
        if (other && other != ring) return 1;
    }
    return 0;
}

// ================================================================== bonds

int isBondLigand(const CMol* mol, const CMolBond* bond) {
    return mol->atoms[bond->atom1].element == 0 || mol->atoms[bond->atom2].element == 0 ? 1 : 0;
}

int isBondTerminal(const CMol* mol, const CMolBond* bond) {
    return bondCountAt(mol, bond->atom1) == 1 || bondCountAt(mol, bond->atom2) == 1 ? 1 : 0;
}

// Order 0 and delocalised bonds count as rigid as well as multiple ones.
int isBondRigid(const CMolBond* bond) { return bond->order != 1 ? 1 : 0; }

// Needs a terminal double-bonded oxygen on the carbon and a hydrogen on the nitrogen, so an amide
// whose nitrogen carries two carbon groups is not matched. The order of the bond itself is not
// tested here; molToBR has already dropped bonds other than single.
int isBondAmide(const CMol* mol, const CMolBond* bond) {
    int c = bond->atom1, n = bond->atom2;
    if (mol->atoms[c].element != 6) std::swap(c, n);
    if (mol->atoms[c].element != 6 || mol->atoms[n].element != 7) return 0;
    return amideEnd(mol, c, n, 8, 2) && amideEnd(mol, n, c, 1, 1) ? 1 : 0;
}

// Turning about a bond in line with its neighbour moves nothing there, as beside a triple bond.
// The test uses the present coordinates and allows 0.05 radians from a straight angle.
int isBondLinear(const CMol* mol, const CMolBond* bond) {
    for (int end : {bond->atom1, bond->atom2}) {
        if (bondCountAt(mol, end) != 2) continue;
        const int far = otherAtom(bond, end);
        int other = neighbourAt(mol, end, 0);
        if (other == far) other = neighbourAt(mol, end, 1);
        const double angle = calcAngle(&mol->atoms[other], &mol->atoms[end], &mol->atoms[far]);
        if (std::fabs(angle - 3.14159265358979) <= 0.05) return 1;
    }
    return 0;
}

// The larger end wins: a flat end with 2 joined to a tetrahedral one with 3 gives 3.
int bondFold(const CMol* mol, const CMolBond* bond) {
    const int f1 = endFold(mol, bond, bond->atom1), f2 = endFold(mol, bond, bond->atom2);
    return f1 > f2 ? f1 : f2;
}

// Walks outward from atom without crossing to from, and returns 1 at the first bond with a
// non-zero fold. A caller's visited array must hold atomCount flags; it is not cleared here and
// keeps the marks.
int isBondSelected(const CMol* mol, int atom, int from, const int* bondFolds, unsigned char* visited) {
    std::vector<unsigned char> own;
    if (!visited) {
        own.assign(mol->atomCount, 0);
        visited = own.data();
    }
    visited[atom] = 1;
    if (from >= 0) visited[from] = 1;
    std::vector<int> stack{atom};
    while (!stack.empty()) {
        const int a = stack.back();
        stack.pop_back();
        const CMolBondList& list = mol->bondlink[a];
        for (int k = 0; k < list.count; ++k) {
            const CMolBond* b = list.bonds[k];
            const int n = otherAtom(b, a);
            // The starting bond is skipped because it normally has a fold itself and would end the
            // search at once.
            if (a == atom && n == from) continue;
            // Folds are indexed by position in the bond array, so the position has to be looked up
            // from the pointer.
            const int index = static_cast<int>(std::find(mol->bonds, mol->bonds + mol->bondCount, b) - mol->bonds);
            if (bondFolds[index] != 0) return 1;
            if (!visited[n]) {
                visited[n] = 1;
                stack.push_back(n);
            }
        }
    }
    return 0;
}

// Asks whether a turn by one fold step only swaps equal groups at atom a. A methyl end has four
// bonds and fold 3, and its three hydrogens share one rank, so the turn gives nothing new. A
// selected bond farther out rules this out, since equal groups may then be in different
// conformations.
int isBondSymmetric(CMol* mol, int a, int b, int fold, const int* bondFolds) {
    const int count = bondCountAt(mol, a);
    if (fold != count - 1) return 0;
    if (isBondSelected(mol, a, b, bondFolds, nullptr)) return 0;
    std::vector<int> others;
    for (int k = 0; k < count; ++k)
        if (neighbourAt(mol, a, k) != b) others.push_back(neighbourAt(mol, a, k));
    return cmpAtoms(mol, others.data(), static_cast<int>(others.size()), nullptr, 0, a, nullptr) == 1 ? 1 : 0;
}

// ============================================================== selection

int molToBR(CMol* mol, int* bondFolds, int* atomFolds) {
    if (ensureRings(mol) != 1) return kCMolError;
    std::fill(bondFolds, bondFolds + mol->bondCount, 0);
    std::fill(atomFolds, atomFolds + mol->atomCount, 0);
    for (int i = 0; i < mol->ringCount; ++i) {
        const CMolRing* r = mol->rings[i];
        // Three states are kept while this function runs: 0 for no ring, -1 for a ring atom that
        // is not selected, 3 for a flexible one.
        atomFolds[r->atoms[0]] =
            isRingSmall(r) || isRingLigand(mol, r) || isRingRigid(mol, r) || isRingMulti(mol, r) ? -1 : 3;
    }
    for (int i = 0; i < mol->ringCount; ++i) {
        const CMolRing* r = mol->rings[i];
        // In a six-membered ring only one opposite pair stays selected. With atoms 0 to 5 in
        // order, the ring from atom 0 keeps 0 and 3 and sets the rest to -1, so the ring from atom
        // 1 no longer passes the test.
        if (r->size == 6 && atomFolds[r->atoms[0]] == 3 && atomFolds[r->atoms[3]] == 3)
            for (int k : {1, 2, 4, 5}) atomFolds[r->atoms[k]] = -1;
    }
    for (int i = 0; i < mol->bondCount; ++i) {
        const CMolBond* b = mol->bonds[i];
        if (b->atom1 == b->atom2 || b->atom1 < 0 || b->atom2 < 0 || b->atom1 >= mol->atomCount ||
            b->atom2 >= mol->atomCount)
            continue;
        if (!(atomFolds[b->atom1] == 0 || atomFolds[b->atom2] == 0 || !bondInRing(mol, b))) continue;
        if (isBondLigand(mol, b) || isBondTerminal(mol, b) || isBondRigid(b) || isBondAmide(mol, b) ||
            isBondLinear(mol, b))
            continue;
        bondFolds[i] = bondFold(mol, b);
    }
    // Dropping one bond can make another symmetric, so passes repeat until nothing changes. In a
    // tert-butyl group the methyl bonds go first; only then can the bond holding the group be
    // recognised. Each repeat has cleared at least one fold, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < mol->bondCount; ++i) {
            const int f = bondFolds[i];
            if (f == 0) continue;
            const CMolBond* b = mol->bonds[i];
            const int s1 = isBondSymmetric(mol, b->atom1, b->atom2, f, bondFolds);
            if (s1 == kCMolError) return kCMolError;
            if (s1 || isBondSymmetric(mol, b->atom2, b->atom1, f, bondFolds)) {
                bondFolds[i] = 0;
                changed = true;
            }
        }
    }
    // Done last because the bond loop above needs -1 and 0 kept apart to recognise ring atoms.
    for (int i = 0; i < mol->atomCount; ++i)
        if (atomFolds[i] < 0) atomFolds[i] = 0;
    return 1;
}

int BRToMol(CMol* mol, int* bondFolds, int* atomFolds) {
    // The counts are cleared before anything can fail, so an early error leaves an empty
    // selection.
    mol->selectedBondCount = 0;
    mol->selectedRingCount = 0;
    if (ensureRings(mol) != 1) return kCMolError;
    std::free(mol->selectedBonds);
    std::free(mol->selectedRings);
    mol->selectedBonds = static_cast<CMolBond**>(std::malloc(sizeof(CMolBond*) * (mol->bondCount + 1)));
    mol->selectedRings = static_cast<CMolRing**>(std::malloc(sizeof(CMolRing*) * (mol->ringCount + 1)));
    if (!mol->selectedBonds || !mol->selectedRings) return kCMolError;
    for (int i = 0; i < mol->bondCount; ++i) mol->bonds[i]->fold = 0;
    for (int i = 0; i < mol->ringCount; ++i) mol->rings[i]->fold = 0, mol->rings[i]->partner = nullptr;
    if (bondFolds)
        for (int i = 0; i < mol->bondCount; ++i)
            if (bondFolds[i] != 0) {
                mol->bonds[i]->fold = bondFolds[i];
                mol->selectedBonds[mol->selectedBondCount++] = mol->bonds[i];
            }
    if (!atomFolds) return 1;
    int status = 1;
    for (int i = 0; i < mol->atomCount; ++i) {
        const int v = atomFolds[i];
        if (v == 0) continue;
        CMolRing* ring = getRing(mol, i);
        if (!ring) {
            printOVWarning("Selected atom %d is not part of a rotatable ring", i + 1);
            status = kCMolError;
            break;
        }
        // A negative value marks an atom already taken as the partner of an earlier ring; its sign
        // is restored and no second ring is selected for it.
        if (v < 0) {
            atomFolds[i] = -v;
            continue;
        }
        ring->fold = v;
        mol->selectedRings[mol->selectedRingCount++] = ring;
        const int* p = ring->atoms;
        // Two opposite atoms of a six-membered ring, with the other four unselected, become one
        // entry with a partner. This is the pattern molToBR leaves for such a ring.
        if (ring->size == 6 && atomFolds[p[3]] != 0 && atomFolds[p[1]] == 0 && atomFolds[p[2]] == 0 &&
            atomFolds[p[4]] == 0 && atomFolds[p[5]] == 0) {
            ring->partner = getRing(mol, p[3]);
            atomFolds[p[3]] = -atomFolds[p[3]];
        }
    }
    // The array is handed back as it came.
    for (int i = 0; i < mol->atomCount; ++i)
        if (atomFolds[i] < 0) atomFolds[i] = -atomFolds[i];
    return status;
}

// Returns 2 for Monte Carlo when its estimate is strictly smaller, otherwise 1. Four bonds of fold
// 3 give 144 against 81, so systematic; five give 225 against 243, so Monte Carlo.
int getMethodBR(const CMol* mol) {
    const std::vector<int> terms = contributions(mol);
    return monteCarlo(terms) < product(terms) ? 2 : 1;
}

int getCyclesBR(const CMol* mol, int method) {
    const std::vector<int> terms = contributions(mol);
    return method == 1 ? product(terms) : monteCarlo(terms);
}

int C_selectBR(CMol* mol, int* bondFolds, int* atomFolds, int* method) {
    if (molToBR(mol, bondFolds, atomFolds) != 1 || BRToMol(mol, bondFolds, atomFolds) != 1) return 0;
    *method = getMethodBR(mol);
    return 1;
}

// Reports the geometric fold of a bond outside rings, even one molToBR would leave out as rigid or
// symmetric.
int C_getBondFold(CMol* mol, int bondIndex, int* fold) {
    if (bondIndex < 0 || bondIndex >= mol->bondCount || ensureRings(mol) != 1) return 0;
    const CMolBond* bond = mol->bonds[bondIndex];
    if (bond->atom1 == bond->atom2 || bondInRing(mol, bond)) return 0;
    *fold = bondFold(mol, bond);
    return 1;
}

// Answers 3 for an atom on any stored ring, without the size and rigidity tests of molToBR.
int C_getRingFold(CMol* mol, int atom, int* fold) {
    if (atom < 0 || atom >= mol->atomCount || ensureRings(mol) != 1 || !atomInRing(mol, atom)) return 0;
    *fold = 3;
    return 1;
}

int C_getCyclesBR(CMol* mol, int* bondFolds, int* atomFolds, int* method, int* cycles) {
    // With folds supplied, method is an input and the caller's choice is used. Without them the
    // selection is made here and method becomes an output, set before the cycles are counted from
    // it.
    if (bondFolds || atomFolds) {
        if (BRToMol(mol, bondFolds, atomFolds) != 1) return 0;
        *cycles = getCyclesBR(mol, *method);
        return 1;
    }
    std::vector<int> bonds(mol->bondCount + 1, 0), atoms(mol->atomCount + 1, 0);
    if (molToBR(mol, bonds.data(), atoms.data()) != 1 || BRToMol(mol, bonds.data(), atoms.data()) != 1) return 0;
    *method = getMethodBR(mol);
    *cycles = getCyclesBR(mol, *method);
    return 1;
}
