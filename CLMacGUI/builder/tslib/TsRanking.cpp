// Atom ranking shell by shell (higher atomic numbers first, a multiple
// bond counting as duplicated atoms), R/S labels from the ranked
// neighbours, and the reflection of a molecule.
#include <cmath>
#include <cstring>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

namespace {

constexpr int kGroupEnd = -1;
constexpr int kBranchEnd = -2;

// Copies of an atom reached through a bond: 2 x order, 3 for delocalised.
int multiplicity(int order) { return order == 5 ? 3 : (order > 0 ? 2 * order : 0); }

// A group holds the neighbours of one atom of the shell before: its
// parent, known by the rank of the parent's group (0 the highest) and the
// parent's element.
struct Group {
    int parentRank;
    int parentElement;
    std::vector<int> atoms;
};

struct Branch {
    int atom;
    unsigned char* visited;  // a row of atomCount flags
    std::vector<Group> shell;
    std::vector<int> signature;
    bool active;
};

// Signatures end at their first 0 (a dummy element ends the comparison).
int compareSignatures(const std::vector<int>& a, const std::vector<int>& b) {
    for (size_t i = 0;; ++i) {
        const bool endA = i >= a.size() || a[i] == 0, endB = i >= b.size() || b[i] == 0;
        if (endA || endB) return endA == endB ? 0 : (endA ? -1 : 1);
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
}

// Groups are explored in the order of their parents, as the CIP rules
// explore branches: those of a higher-ranked group first, then those of
// the heavier parent within a group, and only then by their own atoms.
int compareGroups(const CMol* mol, const Group& a, const Group& b) {
    if (a.parentRank != b.parentRank) return a.parentRank < b.parentRank ? 1 : -1;
    if (a.parentElement != b.parentElement) return a.parentElement > b.parentElement ? 1 : -1;
    for (size_t i = 0;; ++i) {
        const bool endA = i >= a.atoms.size(), endB = i >= b.atoms.size();
        if (endA || endB) return endA == endB ? 0 : (endA ? -1 : 1);
        const int za = mol->atoms[a.atoms[i]].element, zb = mol->atoms[b.atoms[i]].element;
        if (za != zb) return za > zb ? 1 : -1;
    }
}

void expand(const CMol* mol, Branch& branch) {
    // Sort the shell's groups, highest first (stable for equal groups).
    std::vector<Group>& shell = branch.shell;
    for (size_t i = 1; i < shell.size(); ++i)
        for (size_t j = i; j > 0 && compareGroups(mol, shell[j - 1], shell[j]) < 0; --j) std::swap(shell[j - 1], shell[j]);
    std::vector<int> ranks(shell.size(), 0);
    for (size_t i = 1; i < shell.size(); ++i)
        ranks[i] = ranks[i - 1] + (compareGroups(mol, shell[i - 1], shell[i]) != 0 ? 1 : 0);
    for (const Group& g : shell) {
        for (int a : g.atoms) branch.signature.push_back(mol->atoms[a].element);
        branch.signature.push_back(kGroupEnd);
    }
    std::vector<Group> next;
    for (size_t gi = 0; gi < shell.size(); ++gi)
        for (int a : shell[gi].atoms) {
            if (branch.visited[a]) continue;
            Group group{ranks[gi], mol->atoms[a].element, {}};
            if (mol->atoms[a].element > 0) {
                const CMolBondList& list = mol->bondlink[a];
                group.atoms.reserve(static_cast<size_t>(2 * list.count));
                for (int k = 0; k < list.count; ++k) {
                    const int n = otherAtom(list.bonds[k], a);
                    for (int c = multiplicity(list.bonds[k]->order); c > 0; --c) group.atoms.push_back(n);
                }
                std::vector<int>& atoms = group.atoms;
                for (size_t i = 1; i < atoms.size(); ++i)
                    for (size_t j = i; j > 0 && mol->atoms[atoms[j - 1]].element < mol->atoms[atoms[j]].element; --j)
                        std::swap(atoms[j - 1], atoms[j]);
            }
            branch.visited[a] = 1;
            next.push_back(std::move(group));
        }
    if (next.empty()) {
        branch.signature.push_back(kBranchEnd);
        branch.active = false;
    }
    shell = std::move(next);
}

double sign3(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// True when two of the centre's neighbours end there (no other bond) with
// the same element on bonds of the same order: their branches explore alike
// and rank equal, so the centre has no R/S label (a CH2 or CH3 carbon).
bool hasTwinEnds(const CMol* mol, const CMolBondList& list, const int* n) {
    for (int i = 0; i < list.count; ++i) {
        if (mol->bondlink[n[i]].count != 1) continue;
        for (int j = i + 1; j < list.count; ++j)
            if (mol->bondlink[n[j]].count == 1 && mol->atoms[n[i]].element == mol->atoms[n[j]].element &&
                list.bonds[i]->order == list.bonds[j]->order)
                return true;
    }
    return false;
}

}  // namespace

int cmpAtoms(CMol* mol, int* branches, int n, const int* premarked, int m, int centre, unsigned char* visited) {
    if (n <= 1) return n;
    if (ensureBondlink(mol) != 1) return kCMolError;
    const int atoms = mol->atomCount;
    std::vector<Branch> list(n);
    // Without the caller's rows, one block holds every branch's row.
    std::vector<unsigned char> ownVisited(visited ? 0 : static_cast<size_t>(n) * atoms);
    unsigned char* rows = visited ? visited : ownVisited.data();
    for (int i = 0; i < n; ++i) {
        Branch& b = list[i];
        b.atom = branches[i];
        b.visited = rows + static_cast<size_t>(i) * atoms;
        if (visited) std::memset(b.visited, 0, atoms);
        b.signature.reserve(32);
        for (int k = 0; k < m; ++k)
            if (premarked[k] >= 0 && premarked[k] < atoms) b.visited[premarked[k]] = 1;
        int w = 1;
        if (centre >= 0 && centre < atoms) {
            b.visited[centre] = 1;
            const CMolBond* bond = getBond(mol, centre, b.atom);
            if (mol->atoms[centre].element >= 1 && bond) w = multiplicity(bond->order);
        }
        b.shell.push_back(Group{0, 0, std::vector<int>(w, b.atom)});
        b.active = true;
    }
    for (bool any = true; any;) {
        for (Branch& b : list)
            if (b.active) expand(mol, b);
        // Retirement is decided on the signatures of one pass, so it is
        // applied only after every branch was compared.
        if (!visited) {
            std::vector<char> unique(n, 0);
            for (int i = 0; i < n; ++i) {
                if (!list[i].active) continue;
                unique[i] = 1;
                for (int j = 0; j < n && unique[i]; ++j)
                    if (j != i && list[j].active && compareSignatures(list[i].signature, list[j].signature) == 0)
                        unique[i] = 0;
            }
            for (int i = 0; i < n; ++i)
                if (unique[i]) list[i].active = false;
        }
        any = false;
        for (const Branch& b : list) any = any || b.active;
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (compareSignatures(list[i].signature, list[j].signature) < 0) std::swap(list[i], list[j]);
    int distinct = 1;
    for (int i = 0; i < n; ++i) {
        branches[i] = list[i].atom;
        if (i > 0 && compareSignatures(list[i - 1].signature, list[i].signature) != 0) ++distinct;
    }
    return distinct;
}

int calcChirality(const CMolAtom* centre, const CMolAtom* a, const CMolAtom* b, const CMolAtom* c,
                  const CMolAtom* d) {
    const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    const double v[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
    const double w[3] = {d->x - centre->x, d->y - centre->y, d->z - centre->z};
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return static_cast<int>(sign3(w[0] * cross[0] + w[1] * cross[1] + w[2] * cross[2]));
}

int getRS(CMol* mol, int atom, int mode) {
    if (ensureBondlink(mol) != 1) return kCMolError;
    const CMolBondList& list = mol->bondlink[atom];
    if (list.count != 4) return 0;
    int n[4];
    for (int i = 0; i < 4; ++i) n[i] = otherAtom(list.bonds[i], atom);
    if (mode == 2) {
        if (hasTwinEnds(mol, list, n)) return 0;
        const int ranks = cmpAtoms(mol, n, 4, nullptr, 0, atom, nullptr);
        if (ranks == kCMolError) return kCMolError;
        if (ranks != 4) return 0;
    }
    const CMolAtom* at = mol->atoms;
    const int s = calcChirality(&at[atom], &at[n[0]], &at[n[1]], &at[n[2]], &at[n[3]]);
    return s < 0 ? 2 : (s > 0 ? 1 : 0);
}

int createRS(CMol* mol, int mode) {
    for (int i = 0; i < mol->atomCount; ++i) mol->atoms[i].rs = getRS(mol, i, mode);
    return 1;
}

int C_getRS(CMol* mol, int* labels) {
    for (int i = 0; i < mol->atomCount; ++i) {
        labels[i] = getRS(mol, i, 2);
        if (labels[i] == kCMolError) return 0;
    }
    return 1;
}

int mirrorRS(CMol* mol) {
    for (int i = 0; i < mol->atomCount; ++i) {
        CMolAtom& a = mol->atoms[i];
        a.x = -a.x;
        if (a.rs == 1) a.rs = 2;
        else if (a.rs == 2) a.rs = 1;
    }
    return 1;
}

int C_mirrorRS(CMol* mol, double* xyz) {
    mirrorRS(mol);
    for (int i = 0; i < mol->atomCount; ++i) {
        xyz[3 * i] = mol->atoms[i].x, xyz[3 * i + 1] = mol->atoms[i].y, xyz[3 * i + 2] = mol->atoms[i].z;
    }
    return 1;
}

int calcIsomerism(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c, const CMolAtom* d) {
    const double u[3] = {a->x - b->x, a->y - b->y, a->z - b->z};
    const double v[3] = {d->x - c->x, d->y - c->y, d->z - c->z};
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2] > 0 ? 1 : -1;
}
