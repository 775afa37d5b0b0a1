// Coordinate map, curved step and progress measures of a minimization; see
// MinCoords.h.
#include "mechanics/driver/MinCoords.h"

#include "kx/KXOutput.h"
#include "kx/MMNumDof.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// crdMap codes of the dependent block.
constexpr int kCodeLigandPoint = 8, kCodeFrozen = 9, kCodeImage = 6, kCodeOther = 99;
// Largest turn of a terminal atom in one step (rad).
constexpr double kMaxTurn = 1.4;

// The pair is matched in either order by comparing smaller and larger index on both sides. The
// result is an index into bondAtoms, or -1 when the pair has no term or there is no bond array.
int bondTermOf(const MerckPars* pars, int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int count = pars->nBondsQ + pars->nBondsH;
    for (int t = 0; t < count && pars->bondAtoms != nullptr; ++t) {
        const int i = std::min(pars->bondAtoms[t].i, pars->bondAtoms[t].j);
        const int j = std::max(pars->bondAtoms[t].i, pars->bondAtoms[t].j);
        if (i == lo && j == hi) return t;
    }
    return -1;
}

// The ligand-point record whose point is this atom, or -1.
int ligandRecordOf(const MerckPars* pars, int atom) {
    for (int r = 0; r < pars->nLigPts && pars->ligPts != nullptr; ++r)
        if (pars->ligPts[r].tethered == atom) return r;
    return -1;
}

// Position of the atom of crdMap entry e: the variables for variable
// entries, else the reference coordinates.
const double* entryPosition(const MerckPars* pars, const double* x, int entry) {
    // Entries below ni3 / 3 own variable slots, so their position comes from x. Later entries have
    // none and are read from refCart, which holds whatever calcCoord or intcrd2catm last wrote
    // there.
    if (3 * entry < pars->ni3) return x + 3 * entry;
    return pars->refCart + 3 * pars->crdMap[3 * entry + 1];
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Image slots per atom in the molecule's symmetry block.
constexpr int kImageSlots = kSymMapStride;

// Point-group family flags of a three-character code.
struct Family {
    bool axis = false, plane = false, multi = false, inversion = false, linear = false;
    int order = 0;
};

// Sets the flags from the first letter and then refines them by the next two. C2V, for example,
// gives axis and plane with order 0, and CS gives a plane alone. siteTypeOf and externalCount read
// nothing but these flags, apart from the counts and the third character passed to them.
Family familyOf(const char* code) {
    Family f;
    // Each character is read only if the one before it is not the terminator, so codes of one or
    // two letters do not read past their end.
    const char a = code[0], b = code[0] ? code[1] : 0, c = b ? code[2] : 0;
    // The argument order is axis, plane, multi, order, inversion, linear, which differs from the
    // field order in Family.
    auto set = [&f](bool axis, bool plane, bool multi, int order, bool inversion, bool linear) {
        f.axis = axis;
        f.plane = plane;
        f.multi = multi;
        f.order = order;
        f.inversion = inversion;
        f.linear = linear;
    };
    switch (a) {
    case 'C':
        if (b == 'I' && c == 'V') set(true, true, false, 1, false, true);
        else if (b == 'I') set(false, false, false, 0, true, false);
        else if (b == 'S') set(false, true, false, 0, false, false);
        else if (c == 'V' || c == 'H') set(true, true, false, 0, false, false);
        else set(true, false, false, 0, false, false);
        break;
    case 'D':
        if (b == 'i') set(true, false, true, 1, true, true);
        else if (c == 'D' || c == 'H') set(true, true, true, 1, false, false);
        else set(true, false, true, 1, false, false);
        break;
    case 'S': set(true, true, true, 0, false, false); break;
    case 'T':
        if (b == 'H') set(true, true, true, 3, true, false);
        else if (b == 'D') set(true, true, true, 4, false, false);
        else set(true, true, true, 1, false, false);
        break;
    case 'O':
        if (b == 'H') set(true, true, true, 1, true, false);
        else set(true, false, true, 1, false, false);
        break;
    case 'I': set(true, true, true, 1, false, false); break;
    case 'K': set(false, false, true, 0, true, false); break;
    // An unknown first letter leaves all flags false, for which siteTypeOf returns 0 and
    // externalCount returns 6, the same as without symmetry.
    default: KX_printf("Unsupported Space Group '%s'\n", code); break;
    }
    return f;
}

// Site type of an atom fixed by c of the N operations (axis order n):
// 1 centre, 2 axis, 3 plane, 0 general.
int siteTypeOf(const Family& f, int c, int N, int n) {
    // The first matching test wins, so their order matters. For C2V with N = 4, an atom fixed by
    // all 4 operations passes the axis-and-plane test (c > 2) and gets 2, while one fixed by 2
    // operations falls through to the plane test and gets 3.
    if (f.multi && c == N) return 1;
    if (f.axis && !f.plane && c == n) return 2;
    if (f.axis && f.plane && c > 2) return 2;
    if (f.order != 0 && !f.plane && c == 2) return 2;
    if (f.order == 0 && f.plane && c == 2) return 3;
    if (f.order > 1 && c >= f.order) return 2;
    if (f.plane && c > 2) return 2;
    if (f.order != 0 && f.plane && c == 2) return 3;
    return 0;
}

// External degrees of freedom of the family (third character of the code).
int externalCount(const Family& f, char third) {
    if (f.linear) return f.axis ? 0 : 5;
    // A starting count is chosen first and then reduced for the axis or plane. C2V starts at 4 and
    // loses 3, leaving 1; C2 gives 4 - 2 = 2; CS gives 5 - 2 = 3; a family without flags keeps 6.
    int e;
    if (f.inversion || f.multi) e = 3;
    else if (!f.axis) e = f.plane ? 5 : 6;
    else if (third == 'H') e = 3;
    else if (f.order == 0) e = 4;
    else e = 3;
    if (f.axis) {
        if (f.plane || f.order != 0 || f.multi) e -= 3;
        else e -= 2;
    } else if (f.plane) {
        e -= 2;
    }
    return e;
}

// The atom's image under operation op (0-based), or -1.
int imageOf(const MmMolecule* mol, int atom, int op) {
    // The table stores atom numbers from 1, so zero or a negative value means that there is no
    // image, and one is subtracted to get the index used here.
    const int v = mol->symImageTable[static_cast<long>(atom) * kImageSlots + op];
    return v > 0 ? v - 1 : -1;
}

// Orders the unique list: hydrogens to the end, then each entry replaced by
// the image best bonded to the entries before it.
void orderUniqueList(const MerckPars* pars, const MmMolecule* mol, int* list, int count, int nOps) {
    const int32_t* z = pars->atomicNumbers;
    int hydrogens = 0;
    // Going backwards keeps the scan correct while entries are removed, because the entries that
    // shift down into place j have already been visited. Entry 0 is never moved, even if it is a
    // hydrogen.
    for (int j = count - 2; j >= 1; --j) {
        if (z == nullptr || z[list[j]] != 1) continue;
        const int h = list[j];
        for (int q = j; q < count - 1; ++q) list[q] = list[q + 1];
        list[count - 1] = h;
        ++hydrogens;
    }
    (void)hydrogens;
    // This becomes the end of the non-hydrogen part of the list. Entry 0 counts as part of it
    // whatever its element, to match the loop above that leaves it in place.
    int heavy = count;
    for (int q = 1; q < count && z != nullptr; ++q)
        if (z[list[q]] == 1) --heavy;
    // Counts how many of the first j entries, which are already settled, are bonded to the atom.
    auto bondedBefore = [&](int atom, int j) {
        int c = 0;
        for (int q = 0; q < j; ++q)
            if (pars->bondTable != nullptr && isConnc(pars->bondTable, atom, list[q]) >= 1) ++c;
        return c;
    };
    // Each place takes the atom or the symmetry image with the most bonds to settled entries. If
    // no candidate has a bond, a later heavy entry is swapped in and tried. The entry may thus
    // become another atom of the same symmetry set, so marks per atom can only be made after this
    // function has run.
    for (int j = 1; j < count; ++j) {
        for (int tries = 0;; ++tries) {
            int best = list[j], bestCount = bondedBefore(list[j], j);
            for (int op = 0; op < nOps; ++op) {
                const int o = imageOf(mol, list[j], op);
                if (o < 0 || o == list[j]) continue;
                const int c = bondedBefore(o, j);
                // The strict comparison keeps the listed atom when an image is merely as well
                // bonded.
                if (c > bestCount) {
                    best = o;
                    bestCount = c;
                }
            }
            if (bestCount > 0) {
                list[j] = best;
                break;
            }
            const int q = j + 1 + tries;
            // The search ends at the heavy atoms. A place in the hydrogen part stops here on its
            // first try and keeps its entry even without a bond.
            if (q >= heavy) break;
            std::swap(list[j], list[q]);
        }
    }
}

}  // namespace

const char* atomLabelOf(const MerckPars* pars, int atom, char* buffer, int size) {
    if (pars->labels != nullptr && pars->labelWidth > 0)
        return pars->labels + static_cast<long>(atom) * pars->labelWidth;
    // The text goes into the caller's buffer, so a message with two labels needs two separate
    // buffers.
    std::snprintf(buffer, static_cast<size_t>(size), "%d", atom + 1);
    return buffer;
}

double varDot(int n, const double* x, const double* y) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

double largestTripleSq(int n, const double* v) {
    double m = 0.0;
    // The last triple is read whole, so n must be a multiple of 3. The result is a squared length,
    // and the caller has to take the root.
    for (int e = 0; 3 * e < n; ++e) m = std::max(m, dot3(v + 3 * e, v + 3 * e));
    return m;
}

// ===========================================================================
// The map
// ===========================================================================

int calcCoord(MerckPars* pars, double* x, int* dof) {
    const int n = pars->nAtoms;
    // The Cartesian input is saved first because x is overwritten with the variable vector at the
    // end. Frozen atoms keep these positions in refCart from then on.
    for (int i = 0; i < 3 * n; ++i) pars->refCart[i] = x[i];
    // Symmetry set-up.
    const MmMolecule* mol = pars->mol;
    // A row of the image table has kImageSlots places, so a group with more operations than that
    // cannot be used and the run goes on without symmetry.
    const bool haveBlock = mol != nullptr && mol->symUnique != nullptr && mol->symImageTable != nullptr &&
                           mol->symOpMatrices != nullptr && mol->nSymOps > 1 && mol->nSymOps <= kImageSlots;
    const bool useSym = haveBlock && !(pars->runFlags & kRunNoSymmetry) && std::strncmp(mol->pointGroup, "C1", 2) != 0;
    Family family;
    // The arrays of an earlier call are released and cleared before the new set-up, so the map can
    // be rebuilt on the same record and a run without symmetry does not keep old tables.
    std::free(pars->symImages);
    std::free(pars->siteFlags);
    std::free(pars->symWeights);
    std::free(pars->symOps);
    pars->symImages = nullptr;
    pars->siteFlags = nullptr;
    pars->symWeights = nullptr;
    pars->symOps = nullptr;
    pars->symActive = 0;
    pars->nSymOps = 1;
    pars->nSymUnique = n;
    std::vector<int> unique;
    std::vector<char> isUnique, isImage;
    if (useSym) {
        pars->symActive = 1;
        pars->nSymOps = mol->nSymOps;
        pars->nSymUnique = mol->nSymUnique;
        family = familyOf(mol->pointGroup);
        const int ops = pars->nSymOps;
        pars->symOps = static_cast<double*>(std::malloc(sizeof(double) * 9 * ops));
        // The size is at least one element because malloc may return null for zero bytes, which
        // the check below would take for lack of memory.
        pars->symImages = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::max(1, n * ops)));
        pars->siteFlags = static_cast<unsigned char*>(std::calloc(std::max(1, n), 1));
        pars->symWeights = static_cast<double*>(std::malloc(sizeof(double) * std::max(1, n)));
        if (pars->symOps == nullptr || pars->symImages == nullptr || pars->siteFlags == nullptr ||
            pars->symWeights == nullptr) {
            KX_printf("Error allocating memory for symetry in 'internal' coords\n");
            return 12;
        }
        std::copy(mol->symOpMatrices, mol->symOpMatrices + 9 * ops, pars->symOps);
        for (int k = 0; k < pars->nSymUnique; ++k) pars->symWeights[k] = 1.0;
        // The molecule's list counts atoms from 1. Entries outside 1..n are dropped, which is why
        // nSymUnique is set again from the resulting list.
        for (int k = 0; k < mol->nSymUnique; ++k)
            if (mol->symUnique[k] >= 1 && mol->symUnique[k] <= n) unique.push_back(mol->symUnique[k] - 1);
        pars->nSymUnique = static_cast<int>(unique.size());
        orderUniqueList(pars, mol, unique.data(), static_cast<int>(unique.size()), ops);
        // The marks are made after orderUniqueList because it may have replaced a listed atom by
        // one of its images.
        isUnique.assign(n, 0);
        isImage.assign(n, 0);
        for (int u : unique) isUnique[u] = 1;
        // An atom counts as an image only if it is not itself in the unique list, so the two marks
        // never overlap.
        for (int u : unique)
            for (int op = 0; op < ops; ++op) {
                const int o = imageOf(mol, u, op);
                if (o >= 0 && !isUnique[o]) isImage[o] = 1;
            }
    }

    const bool freeze = (pars->runFlags & kRunPartial) != 0;
    const bool noTerminal = (pars->runFlags & kRunSetupBit) != 0;
    int* crd = pars->atomCrd;
    int rigidLines = 0;
    // Gives each atom one class, and the first test that fits decides: frozen, rigid group, ligand
    // point, unique, image, terminal, and free if none applies. A symmetry-unique atom with a
    // single neighbour is therefore kept as unique and does not take the curved step.
    for (int i = 0; i < n; ++i) {
        int cls = kCrdFree, second = -4, third = 0;
        // Without free flags an atom counts as free. Without atomic numbers it gets a nonzero
        // element, so no ligand record is looked up for it.
        const int fv = pars->freeFlags != nullptr ? pars->freeFlags[i] : 1;
        const int z = pars->atomicNumbers != nullptr ? pars->atomicNumbers[i] : 6;
        const int lig = z == 0 ? ligandRecordOf(pars, i) : -1;
        int neighbours[kMaxConnected + 1] = {0}, count = 0;
        if (pars->bondTable != nullptr) {
            int atom = i + 1;  // 1-based in and out
            connected_atoms_(pars->bondTable, &atom, &count, neighbours);
            for (int k = 0; k < count; ++k) --neighbours[k];
        }
        // The flags count only in a partial run: 0 freezes the atom, 1 leaves it to the tests
        // below, and 2 or more puts it in rigid group fv - 2.
        if (freeze && fv == 0) {
            cls = kCrdFrozen;
            second = -1;
        } else if (freeze && fv > 1) {
            cls = kCrdRigid;
            second = fv - 2;
            KX_printf("DEBUG: groups not yet fully implemented (no na)\n");
            ++rigidLines;
        } else if (lig >= 0 && pars->ligPtK != nullptr && pars->ligPtK[lig] <= 0.0) {
            cls = kCrdLigandPoint;
            // The record index is kept in the second field, where intcrd2catm finds it again to
            // reach the members of the point.
            second = lig;
        } else if (useSym && isUnique[i]) {
            cls = kCrdUnique;
            second = -5;
        } else if (useSym && isImage[i]) {
            cls = kCrdImage;
            second = -6;
        } else if (count == 1 && !noTerminal &&
                   !(neighbours[0] < i && crd[3 * neighbours[0]] == kCrdTerminal)) {
            // The condition above keeps two bonded atoms from both being terminal and each turning
            // about the other. In a diatomic, atom 0 becomes terminal and atom 1 then stays free.
            // Only neighbours with a lower index are checked, because later atoms have no class
            // yet.
            cls = kCrdTerminal;
            second = neighbours[0];
            // The bond index serves the warning below. The layout step later overwrites this field
            // with the atom's crdMap entry.
            third = bondTermOf(pars, i, neighbours[0]);
            if (third < 0) KX_printf("Warning: Can't find bond between %d and %d\n", i + 1, neighbours[0] + 1);
        }
        crd[3 * i] = cls;
        crd[3 * i + 1] = second;
        crd[3 * i + 2] = third;
    }
    // Lay out the three blocks.
    int e = 0;
    int* map = pars->crdMap;
    for (int i = 0; i < n; ++i) {
        if (crd[3 * i] != kCrdTerminal) continue;
        // The complement makes the code negative even for neighbour 0 (~0 = -1, ~4 = -5), so the
        // sign alone marks a terminal entry.
        map[3 * e] = ~crd[3 * i + 1];
        map[3 * e + 1] = i;
        // The neighbour's entry is not known until all blocks are laid out, so the link is filled
        // in afterwards.
        map[3 * e + 2] = -1;
        crd[3 * i + 2] = e++;
    }
    int sumDof = 0;
    int k = 0;
    const double zeroTol = mol != nullptr ? 0.001 * mol->options.symmetryTol : 1e-5;
    for (int i = 0; i < n; ++i) {
        if (crd[3 * i] == kCrdFree) {
            map[3 * e] = 0;
            map[3 * e + 1] = i;
            map[3 * e + 2] = -1;
            crd[3 * i + 2] = e++;
            sumDof += 3;
            continue;
        }
        if (crd[3 * i] != kCrdUnique) continue;
        map[3 * e] = 5;
        map[3 * e + 1] = i;
        // k numbers the unique atoms in atom order, not in the order of the unique list. It
        // selects the row of symImages and the elements of symWeights and siteFlags.
        map[3 * e + 2] = k;
        crd[3 * i + 2] = e++;
        const int ops = pars->nSymOps;
        // fixing counts the operations that leave the atom in place, and weight the distinct atoms
        // of its set, itself included. With four operations whose images are self, self, b, b,
        // fixing is 2, weight is 2, and the stored row is -1, -1, b, -1.
        int fixing = 0;
        double weight = 1.0;
        for (int op = 0; op < ops; ++op) {
            const int o = imageOf(mol, i, op);
            int stored = -1;
            if (o == i) {
                ++fixing;
            } else if (o >= 0) {
                bool repeated = false;
                // Only the first operation that yields an image is stored, so intcrd2catm writes
                // each image of this atom once and the weight does not count it twice.
                for (int q = 0; q < op; ++q) repeated = repeated || pars->symImages[k * ops + q] == o;
                if (!repeated) {
                    stored = o;
                    weight += 1.0;
                }
            }
            pars->symImages[k * ops + op] = stored;
        }
        pars->symWeights[k] = weight;
        unsigned char flags = 0;
        int dofHere = 3;
        // One operation, the identity, leaves every atom in place, so only a count above one shows
        // a special position.
        if (fixing > 1) {
            if (family.inversion && fixing != ops) --fixing;
            const int site = siteTypeOf(family, fixing, ops, mol->groupOrder);
            for (int c = 0; c < 3; ++c)
                if (std::fabs(x[3 * i + c]) < zeroTol) flags |= static_cast<unsigned char>(1u << c);
            // Bits 0 to 2 mark coordinates that are zero within the tolerance, and the site type
            // sits from bit 4 up. An atom on an axis with x = y = 0 gets 0x23.
            flags |= static_cast<unsigned char>(site << 4);
            // A centre cannot move, an axis leaves one direction, a plane two, and a general
            // position all three.
            dofHere = site == 1 ? 0 : site == 2 ? 1 : site == 3 ? 2 : 3;
            // A coordinate of a general position may be zero by chance, so its zero marks are
            // dropped.
            if (site == 0) flags = 0;
        }
        pars->siteFlags[k] = flags;
        sumDof += dofHere;
        ++k;
    }
    // ni3 is fixed here, between the variable blocks and the dependent one. Entries added below
    // get no variable slots, so this line cannot move past the next loop.
    pars->ni3 = 3 * e;
    for (int i = 0; i < n; ++i) {
        const int cls = crd[3 * i];
        if (cls == kCrdTerminal || cls == kCrdFree || cls == kCrdUnique) continue;
        map[3 * e] = cls == kCrdLigandPoint ? kCodeLigandPoint
                     : cls == kCrdFrozen    ? kCodeFrozen
                     : cls == kCrdImage     ? kCodeImage
                                            : kCodeOther;
        map[3 * e + 1] = i;
        map[3 * e + 2] = -1;
        crd[3 * i + 2] = e++;
        if (cls == kCrdRigid) KX_printf("DEBUG: groups not yet fully implemented\n");
    }
    // Neighbour entries of the terminal atoms.
    char b1[16], b2[16];
    // Terminal entries come first and are the only ones with a negative code, so the loop stops at
    // the first other entry. It runs after the whole layout because a neighbour may be in any
    // block.
    for (int t = 0; 3 * t < pars->ni3 && map[3 * t] < 0; ++t) {
        const int atom = map[3 * t + 1], nb = ~map[3 * t];
        if (crd[3 * nb] == kCrdRigid) {
            KX_printf("DEBUG: frozen atoms & rigid groups not yet fully implemented\n");
            KX_printf("DEBUG: ..terminal atoms may be attached to these\n");
            KX_printf("ERROR: Can't find atom %s to which terminal atom %s is connected\n",
                      atomLabelOf(pars, nb, b1, static_cast<int>(sizeof b1)), atomLabelOf(pars, atom, b2, static_cast<int>(sizeof b2)));
            // The link stays -1, and moveatoms_ and calgdp_ then treat this atom as one that steps
            // straight.
            continue;
        }
        map[3 * t + 2] = crd[3 * nb + 2];
    }
    (void)rigidLines;
    // Degrees of freedom: 3 per terminal and free atom, by site type for a
    // unique atom; less the external motions of the family.
    int terminals = 0;
    for (int t = 0; 3 * t < pars->ni3 && map[3 * t] < 0; ++t) ++terminals;
    const int sum = 3 * terminals + sumDof;
    // As an example, water in C2V has oxygen on the axis (1) and one unique hydrogen in a plane
    // (2). The sum of 3 less 1 external motion leaves 2. Without symmetry it is 9 - 6 = 3. If the
    // sum does not exceed the external count, it is passed on unreduced.
    const int external = useSym ? externalCount(family, mol->pointGroup[0] ? mol->pointGroup[2] : 0) : 6;
    *dof = sum > external ? sum - external : sum;
    if (pars->printLevel > 3 && useSym) KX_printf("Real DOFs %d - %d \n", sum, external);
    if (pars->printLevel > 3) {
        const int ops = pars->nSymOps;
        KX_printf("      (    crdMap   )");
        if (useSym) {
            KX_printf("%21s", " ");
            for (int op = 0; op < ops; ++op) KX_printf(" %3d", op + 1);
        }
        KX_printf("\n");
        const int lines = useSym ? pars->nSymUnique : n;
        for (int q = 0; q < lines; ++q) {
            if (pars->nLigPts > 0 && 3 * q >= pars->ni3) break;
            const int atom = map[3 * q + 1];
            if (atom >= 0 && atom < n)
                KX_printf(" %3d: (%3d %5s %3d) ", q + 1, map[3 * q],
                          atomLabelOf(pars, atom, b1, static_cast<int>(sizeof b1)), map[3 * q + 2] + 1);
            else
                KX_printf(" %3d: (%3d %5d %3d) ", q + 1, map[3 * q], atom, map[3 * q + 2] + 1);
            // The third field is an index into the symmetry arrays only for code 5; in other rows
            // it is a crdMap entry or -1, so the row ends here.
            if (map[3 * q] != 5) {
                KX_printf("\n");
                continue;
            }
            const int k = map[3 * q + 2];
            const unsigned f = pars->siteFlags[k];
            KX_printf("%s", f & 1 ? " x=0" : "    ");
            KX_printf("%s", f & 2 ? " y=0" : "    ");
            KX_printf("%s", f & 4 ? " z=0" : "    ");
            const int site = static_cast<int>(f >> 4);
            KX_printf("%s", site == 1 ? " O " : site == 2 ? " C " : site == 3 ? " s " : "   ");
            if (ops > 1) {
                KX_printf(" --> ");
                for (int op = 0; op < ops; ++op) {
                    const int o = pars->symImages[k * ops + op];
                    KX_printf(" %3s", o >= 0 ? atomLabelOf(pars, o, b2, static_cast<int>(sizeof b2)) : ".");
                }
            }
            KX_printf(" <%5.2f> \n", pars->symWeights[k]);
        }
    }
    // This comes last because the zero tests above still read Cartesian values from x. The copy
    // takes refCart as its source, since x is the target.
    catm2intcrd(pars, pars->refCart, x);
    return 0;
}

void catm2intcrd(const MerckPars* pars, const double* cart, double* vars) {
    // The loop covers all atoms and not just the variable ones, as frozen entries beyond ni3 are
    // copied too. vars therefore needs room for three doubles per atom.
    for (int e = 0; e < pars->nAtoms; ++e) {
        const int code = pars->crdMap[3 * e];
        if (code == kCodeImage) break;
        if (code > 0 && code != 5 && code != kCodeFrozen) continue;
        const int atom = pars->crdMap[3 * e + 1];
        for (int c = 0; c < 3; ++c) vars[3 * e + c] = cart[3 * atom + c];
    }
}

void intcrd2catm(const double* vars, MerckPars* pars) {
    const int n = pars->nAtoms;
    // Variable atoms come first, since both the images and the centroids below are computed from
    // positions in refCart.
    for (int e = 0; 3 * e < pars->ni3; ++e) {
        const int atom = pars->crdMap[3 * e + 1];
        for (int c = 0; c < 3; ++c) pars->refCart[3 * atom + c] = vars[3 * e + c];
    }
    // Symmetry images from their unique atoms: r(image) = R(op) r(unique).
    if (pars->symActive) {
        const int ops = pars->nSymOps;
        for (int e = 0; 3 * e < pars->ni3; ++e) {
            if (pars->crdMap[3 * e] != 5) continue;
            const int u = pars->crdMap[3 * e + 1], k = pars->crdMap[3 * e + 2];
            const double* r = pars->refCart + 3 * u;
            // Operation 0 is skipped as the identity. A stored -1 marks a place where the atom
            // maps to itself, has no image, or repeats an earlier one.
            for (int op = 1; op < ops; ++op) {
                const int o = pars->symImages[k * ops + op];
                if (o < 0) continue;
                const double* R = pars->symOps + 9 * op;
                double* out = pars->refCart + 3 * o;
                // The matrices are stored by rows and there is no translation, so the coordinates
                // must have the common point of the symmetry operations at the origin.
                for (int c = 0; c < 3; ++c) out[c] = R[3 * c] * r[0] + R[3 * c + 1] * r[1] + R[3 * c + 2] * r[2];
            }
        }
    }
    // Ligand points follow the images because a member may itself be a symmetry image and must
    // have its new position first.
    for (int e = pars->ni3 / 3; e < n; ++e) {
        if (pars->crdMap[3 * e] != kCodeLigandPoint) continue;
        const int atom = pars->crdMap[3 * e + 1];
        const CentroidRecord& r = pars->ligPts[pars->atomCrd[3 * atom + 1]];
        double s[3] = {0, 0, 0};
        for (int m = 0; m < r.memberCount; ++m)
            for (int c = 0; c < 3; ++c) s[c] += pars->refCart[3 * r.members[m] + c];
        // A record without members keeps its former position, which also avoids a division by
        // zero.
        for (int c = 0; c < 3 && r.memberCount > 0; ++c) pars->refCart[3 * atom + c] = s[c] / r.memberCount;
    }
}

// ===========================================================================
// Curved step
// ===========================================================================

namespace {

// Unit vector u from the neighbour to the atom, its length r, and the part
// t of p perpendicular to u with o = p.u.
struct TerminalFrame {
    double u[3], t[3];
    // o is signed, positive when the step lengthens the bond, and T is the length of t.
    double r, o, T;
};
TerminalFrame frameOf(const double* atom, const double* neighbour, const double* p) {
    TerminalFrame f;
    double b[3] = {atom[0] - neighbour[0], atom[1] - neighbour[1], atom[2] - neighbour[2]};
    f.r = std::sqrt(dot3(b, b));
    // With atom and neighbour at the same place, u is zero, so o is 0 and t is the whole of p.
    // Callers must also expect T = 0 for a purely radial step.
    for (int c = 0; c < 3; ++c) f.u[c] = f.r > 0.0 ? b[c] / f.r : 0.0;
    f.o = dot3(p, f.u);
    for (int c = 0; c < 3; ++c) f.t[c] = p[c] - f.o * f.u[c];
    f.T = std::sqrt(dot3(f.t, f.t));
    return f;
}

}  // namespace

void moveatoms_(const int* n, double* xnew, const double* x, const double* alpha, const double* p,
                const MerckPars* pars) {
    const double a = *alpha;
    if (pars->ni3 == 0 || pars->crdMap == nullptr) {
        // Cartesian run: every coordinate steps straight.
        for (int i = 0; i < *n; ++i) xnew[i] = x[i] + a * p[i];
        return;
    }
    if (*n != pars->ni3) KX_printf("DEBUG: error # of degrees of freedom not consistent\n");
    for (int e = 0; 3 * e < *n; ++e) {
        const int code = pars->crdMap[3 * e];
        double* out = xnew + 3 * e;
        const double* in = x + 3 * e;
        const double* step = p + 3 * e;
        // Free and unique atoms step straight, and so does a terminal atom whose neighbour link
        // was never set.
        if (code >= 0 || pars->crdMap[3 * e + 2] < 0) {
            for (int c = 0; c < 3; ++c) out[c] = in[c] + a * step[c];
            continue;
        }
        // The neighbour is taken at the start of the step, from x and not from xnew, so the result
        // does not depend on the order of the entries. calgdp_ uses the same point.
        const double* nb = entryPosition(pars, x, pars->crdMap[3 * e + 2]);
        const TerminalFrame f = frameOf(in, nb, step);
        if (f.r <= 0.0) {
            for (int c = 0; c < 3; ++c) out[c] = in[c] + a * step[c];
            continue;
        }
        // The angle is the arc a * T divided by the radius; a = 0.1, T = 2 and r = 1 give 0.2 rad.
        // The cap lies below pi/2, where the tangent used next would diverge.
        const double theta = std::min(a * f.T / f.r, kMaxTurn);
        double s;
        if (theta > 0.01) {
            // A shift of r * tan(theta) along the tangent, followed by scaling back to the sphere,
            // turns the bond by exactly theta. For r = 1, T = 2 and theta = 0.2, s is about 0.1014
            // and the shift 0.2027.
            s = f.r * std::tan(theta) / f.T;
        } else {
            const double t2 = theta * theta;
            // This is a * tan(theta) / theta as a power series, the same quantity as in the other
            // branch. It needs no division by T, which may be zero here.
            s = a * (1.0 + 0.333333333333 * t2 * (1.0 + 0.2 * t2 * (2.0 + 0.8095238095 * t2)));
        }
        double moved[3], d[3];
        for (int c = 0; c < 3; ++c) moved[c] = in[c] + s * f.t[c];
        for (int c = 0; c < 3; ++c) d[c] = moved[c] - nb[c];
        const double len = std::sqrt(dot3(d, d));
        // The radial part of the step changes the bond length linearly: r = 1, a = 0.1 and o = 0.5
        // give 1.05. The turn and the stretch are thus applied independently.
        const double target = f.r + a * f.o;
        for (int c = 0; c < 3; ++c) out[c] = nb[c] + (len > 0.0 ? d[c] * target / len : d[c]);
    }
}

double calgdp_(const int* n, const double* g, const double* p, const double* x, const double* xnew,
               const MerckPars* pars) {
    double sum = 0.0;
    if (pars->ni3 == 0 || pars->crdMap == nullptr) {
        for (int i = 0; i < *n; ++i) sum += g[i] * p[i];
        return sum;
    }
    // Sums the slope entry by entry. Straight entries add g.p, while for terminal atoms the step
    // direction is first turned to the new position. At zero step length the turned directions
    // equal the old ones and the term reduces to g.p as well.
    for (int e = 0; 3 * e < *n; ++e) {
        const int code = pars->crdMap[3 * e];
        const double* ge = g + 3 * e;
        const double* pe = p + 3 * e;
        if (code >= 0 || pars->crdMap[3 * e + 2] < 0) {
            sum += dot3(ge, pe);
            continue;
        }
        const double* nb = entryPosition(pars, x, pars->crdMap[3 * e + 2]);
        TerminalFrame f = frameOf(x + 3 * e, nb, pe);
        // A step without a sideways part has no tangent direction, so a tiny one is put in to keep
        // the division by T defined. Its share in the sum is negligible.
        if (f.T * f.T < 1e-20) {
            f.t[2] = 1e-10;
            f.T = std::sqrt(dot3(f.t, f.t));
        }
        double u1[3];
        const double* at = xnew + 3 * e;
        for (int c = 0; c < 3; ++c) u1[c] = at[c] - nb[c];
        const double l1 = std::sqrt(dot3(u1, u1));
        for (int c = 0; c < 3; ++c) u1[c] = l1 > 0.0 ? u1[c] / l1 : 0.0;
        const double tu[3] = {f.t[0] / f.T, f.t[1] / f.T, f.t[2] / f.T};
        // aa is the axis of the turn, perpendicular to the new bond direction and the old tangent.
        // Crossing it with u1 below gives d1, the tangent at the new position, in the plane of the
        // turn and pointing onward.
        double aa[3] = {u1[1] * tu[2] - u1[2] * tu[1], u1[2] * tu[0] - u1[0] * tu[2], u1[0] * tu[1] - u1[1] * tu[0]};
        // The cross product vanishes when the new bond direction is parallel to the old tangent,
        // and the small component keeps the normalization finite.
        if (dot3(aa, aa) < 1e-20) aa[1] = 1e-10;
        const double la = std::sqrt(dot3(aa, aa));
        for (double& v : aa) v /= la;
        double d1[3] = {aa[1] * u1[2] - aa[2] * u1[1], aa[2] * u1[0] - aa[0] * u1[2], aa[0] * u1[1] - aa[1] * u1[0]};
        const double ld = std::sqrt(dot3(d1, d1));
        for (double& v : d1) v = ld > 0.0 ? v / ld : 0.0;
        // The radial rate o acts along the new bond direction and the sideways rate T along the
        // new tangent.
        sum += f.o * dot3(ge, u1) + f.T * dot3(ge, d1);
    }
    return sum;
}

void calc_gnxn_(const int* n, const double* x, const double* g, double* xNorm, double* xMax, double* xRms,
                double* gNorm, double* gMax, double* gRms) {
    double xs = 0.0, gs = 0.0, xm = 0.0, gm = 0.0;
    for (int e = 0; 3 * e < *n; ++e) {
        const double xl = dot3(x + 3 * e, x + 3 * e);
        xs += xl;
        xm = std::max(xm, xl);
        // Without a gradient only the coordinate norms are computed, and the three gradient
        // results come out as zero.
        if (g != nullptr) {
            const double gl = dot3(g + 3 * e, g + 3 * e);
            gs += gl;
            gm = std::max(gm, gl);
        }
    }
    const int atoms = *n / 3;
    // The root mean square is taken per atom and not per coordinate: a norm of 2 over 4 atoms
    // gives 1. An empty vector gives 0.
    const double f = atoms > 0 ? std::sqrt(1.0 / atoms) : 0.0;
    *xNorm = std::sqrt(xs);
    *xMax = std::sqrt(xm);
    *xRms = *xNorm * f;
    *gNorm = std::sqrt(gs);
    *gMax = std::sqrt(gm);
    *gRms = *gNorm * f;
}

// ===========================================================================
// Geometry change between iterations
// ===========================================================================

namespace {

// The terms must agree with what getinternalpars_ stores. Each angle counts twice because it adds
// a cosine and the distance of its outer atoms, so 2 bonds and 1 bend need 4 places, plus the 16
// spare ones.
int snapshotSize(const MerckPars* pars) {
    const int bonds = pars->nBondsQ + pars->nBondsH;
    const int angles = pars->nBends + pars->nStrBends + pars->nAngles1 + pars->nUbAngles;
    return bonds + 2 * angles + pars->nTorsGeom + pars->touchPairs.count + 16;
}

double distance(const double* x, int a, int b) {
    const double d[3] = {x[3 * a] - x[3 * b], x[3 * a + 1] - x[3 * b + 1], x[3 * a + 2] - x[3 * b + 2]};
    return std::sqrt(dot3(d, d));
}

// Kinds of the snapshot entries.
enum { kDist, kAngle, kTorsion };

}  // namespace

int makeGeomSnapshots(MerckPars* pars) {
    freeGeomSnapshots(pars);
    auto* s = static_cast<GeomSnapshots*>(std::calloc(1, sizeof(GeomSnapshots)));
    if (s == nullptr) return 12;
    // The capacity is fixed from the term counts at this moment. If the touch list grows later,
    // entries beyond it are left out of the snapshot.
    s->capacity = snapshotSize(pars);
    s->buffer[0] = static_cast<double*>(std::calloc(static_cast<size_t>(s->capacity), sizeof(double)));
    s->buffer[1] = static_cast<double*>(std::calloc(static_cast<size_t>(s->capacity), sizeof(double)));
    s->index = -1;
    // The structure is attached before its buffers are checked, so after a failure
    // freeGeomSnapshots can still release what was allocated.
    pars->geomSnapshots = s;
    if (s->buffer[0] == nullptr || s->buffer[1] == nullptr) return 12;
    return 0;
}

void freeGeomSnapshots(MerckPars* pars) {
    auto* s = static_cast<GeomSnapshots*>(pars->geomSnapshots);
    if (s == nullptr) return;
    std::free(s->buffer[0]);
    std::free(s->buffer[1]);
    std::free(s);
    pars->geomSnapshots = nullptr;
}

void getinternalpars_(const double* x, double* dMax, double* dRms, double* aMax, double* aRms, double* tMax,
                      double* tRms, const int* kind, MerckPars* pars) {
    (void)kind;
    auto* snaps = static_cast<GeomSnapshots*>(pars->geomSnapshots);
    // Without usable buffers the function returns and leaves the six results as the caller set
    // them.
    if (snaps == nullptr || snaps->buffer[0] == nullptr || snaps->buffer[1] == nullptr) return;
    const double* cart = x;
    if (pars->ni3 > 0) {
        // With a map in use, x holds variables and has to be expanded first. This overwrites the
        // positions in refCart.
        intcrd2catm(x, pars);
        cart = pars->refCart;
    }
    const int previous = snaps->index;
    // The two buffers alternate: the index goes from -1 to 0, then 1, then 0 again, and the older
    // snapshot is overwritten.
    snaps->index = previous == 0 ? 1 : 0;
    double* now = snaps->buffer[snaps->index];
    const double* before = previous >= 0 ? snaps->buffer[previous] : nullptr;
    double sum[3] = {0, 0, 0}, big[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    int at = 0;
    // Stores a value and compares it with the one at the same place in the previous snapshot. The
    // terms must therefore be added in the same order on each call, including degenerate ones, or
    // later entries would be compared with the wrong term.
    auto add = [&](double value, int what) {
        if (at >= snaps->capacity) return;
        now[at] = value;
        if (before != nullptr) {
            double d = value - before[at];
            d *= d;
            // d is a squared change of a cosine and can reach 4. An angle value above 1 is cut to
            // 0.99, which reads as about 84 degrees after conversion; a torsion value above 2
            // becomes 1.5, about 103 degrees.
            if (what == kAngle && d > 1.0) d = 0.99;
            if (what == kTorsion && d > 2.0) d = 1.5;
            sum[what] += d;
            big[what] = std::max(big[what], d);
            ++count[what];
        }
        ++at;
    };
    const int bonds = pars->nBondsQ + pars->nBondsH;
    for (int b = 0; b < bonds; ++b) add(distance(cart, pars->bondAtoms[b].i, pars->bondAtoms[b].j), kDist);
    auto angles = [&](const AngleTerm* terms, int first, int count) {
        for (int t = first; t < first + count && terms != nullptr; ++t) {
            const AngleTerm& a = terms[t];
            double u[3], v[3];
            for (int c = 0; c < 3; ++c) {
                u[c] = cart[3 * a.i + c] - cart[3 * a.j + c];
                v[c] = cart[3 * a.k + c] - cart[3 * a.j + c];
            }
            const double l = std::sqrt(dot3(u, u) * dot3(v, v));
            add(l > 0.0 ? dot3(u, v) / l : 1.0, kAngle);
            // The distance of the outer atoms is counted with the bond lengths, so the distance
            // results also reflect bending.
            add(distance(cart, a.i, a.k), kDist);
        }
    };
    angles(pars->angleTerms, 0, pars->nBends);
    // Stretch-bend terms occupy the end of the angle array, while the plain bends fill it from the
    // start.
    angles(pars->angleTerms, pars->nAngleSlots - pars->nStrBends, pars->nStrBends);
    angles(pars->angle1Terms, 0, pars->nAngles1);
    angles(pars->ubTerms, 0, pars->nUbAngles);
    for (int t = 0; t < pars->nTorsGeom && pars->torsGeom != nullptr; ++t) {
        // A torsion record takes 7 integers, and the first four are its atoms in chain order.
        const int* q = pars->torsGeom + 7 * t;
        double b1[3], b2[3], b3[3];
        for (int c = 0; c < 3; ++c) {
            b1[c] = cart[3 * q[1] + c] - cart[3 * q[0] + c];
            b2[c] = cart[3 * q[2] + c] - cart[3 * q[1] + c];
            b3[c] = cart[3 * q[3] + c] - cart[3 * q[2] + c];
        }
        const double A[3] = {b1[1] * b2[2] - b1[2] * b2[1], b1[2] * b2[0] - b1[0] * b2[2], b1[0] * b2[1] - b1[1] * b2[0]};
        const double B[3] = {b2[1] * b3[2] - b2[2] * b3[1], b2[2] * b3[0] - b2[0] * b3[2], b2[0] * b3[1] - b2[1] * b3[0]};
        const double HI = dot3(A, A) * dot3(B, B);
        // The cosine is taken between the normals of the two planes. If three atoms in a row are
        // collinear a normal vanishes, and 0 is stored so that the entry still takes its place.
        add(HI > 1e-20 ? dot3(A, B) / std::sqrt(HI) : 0.0, kTorsion);
    }
    const PairList& touch = pars->touchPairs;
    // A key packs both atoms as first * stride + second; with a stride of 100, key 305 stands for
    // atoms 3 and 5.
    for (int p = 0; p < touch.count; ++p)
        add(distance(cart, touch.keys[p] / touch.stride, touch.keys[p] % touch.stride), kDist);
    // The first call only records a snapshot. There is nothing to compare with yet, so the results
    // are not written.
    if (before == nullptr) return;
    auto degrees = [](double s) {
        // The change of the cosine is converted as if it were a sine, and beyond 1 the excess is
        // added to 90 degrees: 0.5 gives 30, 1.5 gives 120, and 2 gives 180.
        return s < 1.0 ? std::asin(s) * 57.29577951 : (std::asin(std::min(s - 1.0, 1.0)) + M_PI / 2) * 57.29577951;
    };
    if (count[kDist] > 0) {
        *dMax = std::sqrt(big[kDist]);
        *dRms = std::sqrt(sum[kDist] / count[kDist]);
    } else {
        *dMax = *dRms = 0.0;
    }
    if (count[kAngle] > 0) {
        *aMax = degrees(std::sqrt(big[kAngle]));
        *aRms = degrees(std::sqrt(sum[kAngle] / count[kAngle]));
    } else {
        *aMax = *aRms = 0.0;
    }
    if (count[kTorsion] > 0) {
        *tMax = degrees(std::sqrt(big[kTorsion]));
        *tRms = degrees(std::sqrt(sum[kTorsion] / count[kTorsion]));
    } else {
        *tMax = *tRms = 0.0;
    }
}
