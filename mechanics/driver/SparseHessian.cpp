// Block map, scalar pattern and value assembly of the sparse Hessian; see
// SparseHessian.h and the packed layout at the top of MerckPars.h.
#include "mechanics/driver/SparseHessian.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/MmReports.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Coordinate classes of atomCrd (first field).
constexpr int kClassFrozen = 0, kClassImage = 6, kClassLigandPoint = 8;

template <typename T>
bool grow(T*& array, int64_t count) {
    // At least one element is requested, so a null result can only mean failure. The old array
    // then stays valid and still belongs to the caller's pointer. On success the old contents are
    // kept and the added elements are uninitialized.
    void* p = std::realloc(array, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(T));
    if (p == nullptr) return false;
    array = static_cast<T*>(p);
    return true;
}

// Position of entry (row r, column c) of the symmetric own block in the
// atom's segment: xx xy xz at 0..2, yy yz at 3w+3, 3w+4, zz at 6w+5.
int ownOffset(int w, int r, int c) {
    // The own block is symmetric and only its upper triangle is stored, so the indices are ordered
    // first. With w partners the three rows take 3w+3, 3w+2 and 3w+1 values, 9w+6 in all. For w =
    // 2, yy is at 9, zz at 17 and the segment has 24 values.
    if (r > c) std::swap(r, c);
    if (r == 0) return c;
    if (r == 1) return 3 * w + 2 + c;
    return 6 * w + 5;
}
// Entry (row r, column c) of the block with partner m (1-based).
int partnerOffset(int w, int m, int r, int c) {
    // Partner blocks are not contiguous: each of the three rows continues through all partners
    // before the next row starts. With w = 2, entry (1, 0) of partner 2 is at 6 + 2 + 6 + 0 = 14.
    if (r == 0) return 3 * m + c;
    if (r == 1) return 3 * w + 2 + 3 * m + c;
    return 6 * w + 3 + 3 * m + c;
}

// Row r, column c of the full 3x3 block between atoms i and k (k may be i):
// false when the pair is not in the map.
bool blockValue(const MerckPars* pars, int i, int k, int r, int c, bool withDiag, double* out) {
    const int n = pars->nAtoms;
    if (i == k) {
        double v = pars->hessBlocks[pars->aA[i] + ownOffset(pars->w[i], r, c)];
        if (withDiag) {
            const int rr = std::min(r, c), cc = std::max(r, c);
            // The diagonal stores hold six values per atom in the order xx xy xz yy yz zz, so (1,
            // 2) goes to slot 4. This differs from the packed segment, where yy and yz lie behind
            // the partner entries of row x.
            const int slot = rr == 0 ? cc : (rr == 1 ? 2 + cc : 5);
            const int slices = hessSlices(pars);
            if (pars->midDiag != nullptr) v += pars->midDiag[6 * i + slot];
            // Each far slice is 6n + 9 values long, and an atom's far diagonal is the sum over the
            // slices.
            for (int s = 0; s < slices && pars->farDiag != nullptr; ++s)
                v += pars->farDiag[static_cast<int64_t>(s) * (6 * n + 9) + 6 * i + slot];
        }
        *out = v;
        return true;
    }
    // A pair is looked up only under its lower atom. Asking for it the other way round needs the
    // transposed block, hence the swap of r and c together with the atoms.
    int a = i, b = k;
    if (a > b) {
        std::swap(a, b);
        std::swap(r, c);
    }
    for (int m = 1; m <= pars->w[a]; ++m) {
        if (pars->ja[pars->ia[a] + m] != b) continue;
        *out = pars->hessBlocks[pars->aA[a] + partnerOffset(pars->w[a], m, r, c)];
        return true;
    }
    return false;
}

}  // namespace

// Numbers the pairs a < b of the group s..t row by row, without the diagonal, counting from start.
// For s = 4, t = 7 and start 0, (4,5) to (4,7) are 0 to 2, (5,6) is 3 and (6,7) is 5. It needs s
// <= a < b <= t; equal or reversed atoms give the index of another pair.
long long groupBlockIndex(int start, int s, int t, int a, int b) {
    long long index = start;
    for (int x = s; x < a; ++x) index += t - x;
    return index + (b - a - 1);
}

// Number of slices in farDiag and slabs in groupBlocks. The code that walks these stores relies on
// it, so a change here must match their allocation.
int hessSlices(const MerckPars* pars) { return (pars->engineFlags & kEngFarMultipoleMask) != 0 ? 5 : 1; }

// Builds the block map in one pass over pcgPairs. Atom i gets its own entry at ja[ia[i]], then its
// w[i] partners, and aA[i] is where its values start in hessBlocks. Atoms are 0-based. The arrays
// ia (n + 1 entries), w and aA must exist already, and the pair classes must be sorted before the
// call because they are looked up here.
int formHessMap(MerckPars* pars) {
    const int n = pars->nAtoms;
    {
        // Grow every array when the pairs outgrew the map, else make only
        // the ones not made yet.
        const bool short_ = pars->pcgPairCap < pars->nPcgPairs;
        // The capacity never shrinks, and an array made later than the others is still sized for
        // the full capacity.
        const int64_t P = std::max(pars->nPcgPairs, pars->pcgPairCap);
        const int ff = pars->mol != nullptr ? pars->mol->options.forceField : 0;
        // Nine values per pair and six per atom, the sum of the segment lengths 9w + 6, with a
        // little room to spare.
        const int64_t blocks = 9 * P + 6 * static_cast<int64_t>(n) + 11;
        bool ok = true;
        if (short_ || pars->ja == nullptr) ok = ok && grow(pars->ja, n + P + 3);
        if (short_ || pars->pairClass == nullptr) ok = ok && grow(pars->pairClass, n + P + 3);
        if (short_ || pars->hessBlocks == nullptr) ok = ok && grow(pars->hessBlocks, blocks);
        if (ok && ff >= 51 && ff <= 59 && (short_ || pars->polBlocks == nullptr)) ok = grow(pars->polBlocks, 2 * blocks);
        if (!ok) {
            KX_printf("Unable to grow the sparse hessian map (%d pairs)\n", pars->nPcgPairs);
            return 12;
        }
        // The capacity is recorded only once all arrays have grown. After a failure the old value
        // stands, so the next call tries again.
        pars->pcgPairCap = static_cast<int32_t>(P);
    }
    const PairList& list = pars->pcgPairs;
    const int stride = list.stride;
    int cursor = 0, pos = 0, counted = 0;
    int64_t offset = 0;
    for (int i = 0; i < n; ++i) {
        pars->ia[i] = pos;
        pars->ja[pos] = i;
        pars->pairClass[pos++] = 0;
        pars->aA[i] = static_cast<int32_t>(offset);
        int taken = 0;
        while (cursor < list.count) {
            // A key is stride * i + k, and the list must be in ascending order because the cursor
            // never goes back. With stride 10 and n = 10, key 37 gives k = 17 at atom 2, which
            // ends that atom's run, and k = 7 at atom 3. A key out of order would give k < 0 for
            // all later atoms and leave the rest of the list unread.
            const int64_t k = static_cast<int64_t>(list.keys[cursor]) - static_cast<int64_t>(stride) * i;
            if (k < 0 || k >= n) break;
            // The first match wins, so a bonded pair stays class 1 even if it is in another list.
            // Pairs found in none of the lists keep 3. The numbers matter beyond labelling:
            // pcgMaxClass cuts on them, both in the count below and in calcPat.
            int cls = 3;
            if (pars->bondTable != nullptr && isConnc(pars->bondTable, i, static_cast<int>(k)) >= 1)
                cls = 1;
            else if (isPair(&pars->pairs14, i, static_cast<int>(k)))
                cls = 5;
            else if (isPair(&pars->touchPairs, i, static_cast<int>(k)))
                cls = 4;
            else if (isPair(&pars->nearPairs, i, static_cast<int>(k)))
                cls = 6;
            else if (isPair(&pars->midPairs, i, static_cast<int>(k)))
                cls = 7;
            pars->ja[pos] = static_cast<int32_t>(k);
            pars->pairClass[pos++] = cls;
            if (cls <= pars->pcgMaxClass) ++counted;
            ++taken;
            ++cursor;
        }
        pars->w[i] = taken;
        // The segment length must agree with ownOffset and partnerOffset, which address the values
        // inside it.
        offset += 9 * taken + 6;
    }
    pars->ia[n] = pos;
    // Off-diagonal entries of the scalar pattern: nine per counted pair and the three (xy, xz, yz)
    // inside each atom's own block. Three atoms with two counted pairs give 27. The diagonal
    // entries are not included.
    pars->nzOffDiag = 9 * counted + 3 * n;
    if (pars->printLevel >= 6) {
        KX_printf("\n");
        DumpPCGatomPairs(pars);
        KX_printf("Dumping sparsity pattern for the sparse hessian\n");
        KX_printf("ia:");
        for (int i = 0; i <= n; ++i) KX_printf("%3d ", pars->ia[i]);
        KX_printf("\n w:");
        for (int i = 0; i < n; ++i) KX_printf("%3d ", pars->w[i]);
        KX_printf("\nja:");
        for (int p = 0; p < pos; ++p) KX_printf("%3d ", pars->ja[p]);
        KX_printf("\naA:");
        for (int i = 0; i < n; ++i) KX_printf("%3d ", pars->aA[i]);
        KX_printf("\n");
        for (int i = 0; i < n; ++i) {
            KX_printf("ja(%3d): ", i + 1);
            for (int p = pars->ia[i]; p < pars->ia[i + 1]; ++p) KX_printf("%3d ", pars->ja[p] + 1);
            KX_printf("\n");
        }
    }
    return 0;
}

// Lays out the scalar pattern in compressed rows with 1-based IA and JA, each row starting with
// its diagonal. Only one entry of a symmetric pair is stored; with reduced variables its column
// may be lower than its row, so readers must not assume an upper triangle. A is only recorded here
// and gets its values from copy2a. formHessMap must have run, and IA needs *N + 1 entries.
void calcPat(int* N, double* ignored, double* A, int* IA, int* JA, MerckPars* pars) {
    (void)ignored;
    const int n = pars->nAtoms;
    const bool reduced = pars->ni3 > 0;
    const bool partial = (pars->runFlags & kRunPartial) != 0;
    const int64_t cap = pars->pcgCap;
    int64_t space = 0;
    bool truncated = false;
    int pos = 1;  // next 1-based position of JA
    // Only off-diagonal entries count against cap, so JA needs room for cap plus one diagonal per
    // row. The first refusal latches truncated, after which no later request succeeds, even a
    // smaller one that would fit.
    auto reserve = [&](int count) {
        if (truncated) return false;
        if (space + count > cap) {
            truncated = true;
            return false;
        }
        space += count;
        return true;
    };
    // Rows of one atom (entry e at columns 3e+1..3e+3).
    auto partnerColumn = [&](int k) -> int {
        if (!reduced) return 3 * k + 1;
        // Column 0 marks a partner without variables of its own in this pattern. Real columns
        // start at 1, so the two cannot be confused.
        const int cls = pars->atomCrd[3 * k];
        if (cls == kClassImage || cls == kClassLigandPoint) return 0;
        if (partial && pars->freeFlags != nullptr && pars->freeFlags[k] == 0) return 0;
        const int entry = pars->atomCrd[3 * k + 2];
        if (3 * entry >= pars->ni3) return 0;  // dependent: rigid-group members stay out
        return 3 * entry + 1;
    };
    auto atomRows = [&](int i, int c) {
        // Reserves the three off-diagonal entries of the atom's own block at once: two for row x,
        // one for row y, none for row z.
        const bool own = reserve(3);
        for (int j = 0; j < 3; ++j) {
            IA[c + j - 1] = pos;
            // The diagonal is written before the space test, so a truncated pattern still has a
            // complete diagonal and valid row starts.
            JA[pos++ - 1] = c + j;
            if (!own || truncated) continue;
            for (int jj = j + 1; jj < 3; ++jj) JA[pos++ - 1] = c + jj;
            for (int p = pars->ia[i] + 1; p < pars->ia[i + 1] && !truncated; ++p) {
                if (pars->pairClass[p] > pars->pcgMaxClass) continue;
                const int col = partnerColumn(pars->ja[p]);
                if (col == 0) continue;
                // Three entries for this row only. The partner is met again in the other two rows,
                // which makes the nine per pair.
                if (!reserve(3)) break;
                for (int e = 0; e < 3; ++e) JA[pos++ - 1] = col + e;
            }
        }
    };
    if (!reduced) {
        for (int i = 0; i < n; ++i) atomRows(i, 3 * i + 1);
    } else {
        for (int r = 0; 3 * r < pars->ni3; ++r) {
            const int h = pars->crdMap[3 * r + 1];
            const int c = 3 * r + 1;
            const int cls = pars->atomCrd[3 * h];
            if (cls == kClassImage || cls == kClassLigandPoint ||
                (partial && pars->freeFlags != nullptr && pars->freeFlags[h] == 0)) {
                // These atoms keep their rows so that the numbering of the variables stays intact,
                // but with the diagonal alone they are coupled to nothing.
                for (int j = 0; j < 3; ++j) {
                    IA[c + j - 1] = pos;
                    JA[pos++ - 1] = c + j;
                }
                continue;
            }
            atomRows(h, c);
        }
    }
    // Closes the last row, since row r ends where IA[r] begins the next.
    IA[*N] = pos;
    // The caller's arrays are kept by pointer, not copied, so they must outlive their use through
    // pars.
    pars->pcgIA = IA;
    pars->pcgJA = JA;
    pars->pcgA = A;
    if (truncated && pars->printLevel > 0) {
        KX_printf("WARNING: PCG hessian truncated, (original size too small)\n");
        KX_printf("         Atoms have moved significantly from original positions.\n");
    }
    if (pars->printLevel >= 6) {
        KX_printf("\n Dumping PCG hessian pattern \n");
        KX_printf(" N_=%d ni3=%d\n", *N, pars->ni3);
        KX_printf(" IA:");
        for (int r = 0; r <= *N; ++r) {
            KX_printf("%3d ", IA[r]);
            if (r == 16 || (r > 16 && (r - 16) % 16 == 0)) KX_printf("\n ...");
        }
        KX_printf("\n JA:");
        int row = 1;
        for (int p = 1; p < pos; ++p) {
            while (row < *N && p == IA[row]) KX_printf("\n     %3d:", ++row);
            KX_printf("%3d ", JA[p - 1]);
        }
        KX_printf("\n");
    }
}

namespace {

// Where the blocks of one atom's pairs lie, for the rows of that atom: the
// pairs (k, i) with k < i are found through reverse lists built once per
// call, so a value needs no search of the partner lists.
class RowBlocks {
public:
    explicit RowBlocks(const MerckPars* pars) : pars_(pars), slot_(pars->nAtoms, 0) {
        const int n = pars->nAtoms;
        // A counting sort by partner: counts are stored one place up, summed into start positions,
        // then filled. For the pairs (0,2) and (1,2) of three atoms, start_ becomes 0 0 0 2 and
        // owner_ holds 0 1. The map must not change while the object is in use.
        start_.assign(n + 1, 0);
        for (int k = 0; k < n; ++k)
            for (int m = 1; m <= pars->w[k]; ++m) ++start_[pars->ja[pars->ia[k] + m] + 1];
        for (int i = 0; i < n; ++i) start_[i + 1] += start_[i];
        owner_.resize(start_[n]);
        index_.resize(start_[n]);
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (int k = 0; k < n; ++k)
            for (int m = 1; m <= pars->w[k]; ++m) {
                const int i = pars->ja[pars->ia[k] + m];
                owner_[fill[i]] = k;
                index_[fill[i]++] = m;
            }
    }
    // Makes atom i the current row atom.
    void select(int i) {
        // Clears only the slots set for the previous atom, so a change of row costs time by
        // partner count and not by the number of atoms.
        for (int k : touched_) slot_[k] = 0;
        touched_.clear();
        i_ = i;
        for (int m = 1; m <= pars_->w[i]; ++m) mark(pars_->ja[pars_->ia[i] + m], m);
        for (int q = start_[i]; q < start_[i + 1]; ++q) mark(owner_[q], -index_[q]);
    }
    // Entry (r, c) of the block between the current atom and k != i; false
    // when the pair has no block.
    bool value(int k, int r, int c, double* out) const {
        const int m = slot_[k];
        if (m == 0) return false;
        const int owner = m > 0 ? i_ : k;
        // A negative slot means the block is stored with k as the row atom, so the current atom's
        // row is its column. The partner number used in the offset is the owner's, not the current
        // atom's.
        if (m < 0) std::swap(r, c);
        *out = pars_->hessBlocks[pars_->aA[owner] + partnerOffset(pars_->w[owner], m > 0 ? m : -m, r, c)];
        return true;
    }

private:
    void mark(int k, int m) {
        slot_[k] = m;
        touched_.push_back(k);
    }
    const MerckPars* pars_;
    std::vector<int> start_, owner_, index_;
    std::vector<int> slot_;   // per atom: partner number (> 0 own list, < 0 the other's), 0 none
    std::vector<int> touched_;
    int i_ = -1;
};

}  // namespace

// Fills A along the rows of calcPat, adding up for each entry the packed block, the diagonal
// stores, the group blocks and the symmetry images. IA and JA must come from calcPat with the same
// ni3 and coordinate maps, because columns are translated back to atoms through them.
void copy2a(const int* IA, const int* JA, double* A, MerckPars* pars) {
    if (IA == nullptr || A == nullptr) return;
    RowBlocks blocks(pars);
    const int n = pars->nAtoms;
    const bool reduced = pars->ni3 > 0;
    const int rows = reduced ? pars->ni3 / 3 : n;
    const bool grid = hessSlices(pars) > 1;
    const bool sym = !(pars->runFlags & kRunNoSymmetry) && pars->nSymOps > 1 && pars->symActive;
    const MmChargeGroups* groups = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    // Uses the diagMax stored by an earlier call, since the new one is written only at the end. A
    // stored 400 gives 100; zero gives the fallback 25.
    const double shift = pars->diagMax / 4 < 1e-37 ? 25.0 : pars->diagMax / 4;
    double diagMax = 0.0;
    auto atomOfColumn = [&](int c) {
        // Column 8 belongs to entry (8 - 1) / 3 = 2 and, by the remainder, to component 1.
        const int entry = (c - 1) / 3;
        return reduced ? pars->crdMap[3 * entry + 1] : entry;
    };
    for (int p = 0; p < rows; ++p) {
        const int i = reduced ? pars->crdMap[3 * p + 1] : p;
        blocks.select(i);
        for (int j = 0; j < 3; ++j) {
            const int row = 3 * p + j + 1;
            for (int q = IA[row - 1]; q < IA[row]; ++q) {
                const int c = JA[q - 1];
                const int k = atomOfColumn(c);
                const int e = (c - 1) % 3;
                // The lookup leaves value untouched when the pair has no block, so this zero
                // becomes the entry.
                double value = 0.0;
                if (k == i)
                    blockValue(pars, i, k, j, e, true, &value);
                else
                    blocks.value(k, j, e, &value);
                // Taken before symmetry terms and the shift are added, so the shift cannot feed
                // back into the next call's diagMax.
                if (k == i && j == e) diagMax = std::max(diagMax, value);
                if (grid && k != i && groups != nullptr && groups->groupOfAtom != nullptr &&
                    groups->groupOfAtom[i] == groups->groupOfAtom[k]) {
                    const int g = groups->groupOfAtom[i];
                    const int start = pars->groupBlockStart[g];
                    if (start != -1) {
                        // Group blocks are stored once, with the lower atom as row. The atoms are
                        // put in order for groupBlockIndex, and row and component are swapped to
                        // match when i is the higher one.
                        const int a = std::min(i, k), b = std::max(i, k);
                        const int r = i < k ? j : e, cc = i < k ? e : j;
                        const int64_t index =
                            groupBlockIndex(start, groups->first[g], groups->last[g], a, b);
                        // Five slabs of nGroupPairs blocks, one per slice, are summed for the same
                        // pair.
                        for (int s = 0; s < 5; ++s)
                            value += pars->groupBlocks[9 * (static_cast<int64_t>(s) * pars->nGroupPairs + index) +
                                                       3 * r + cc];
                    }
                }
                if (sym) {
                    const int colEntry = (c - 1) / 3;
                    const bool fixedRow = (pars->siteFlags[p] >> j) & 1;
                    const bool fixedCol = (pars->siteFlags[colEntry] >> e) & 1;
                    if (!fixedRow && !fixedCol) {
                        // The loop starts at 1 because the direct block is already in value. Each
                        // further operation adds the coupling of the row atom to an image of the
                        // column atom, turned back into the column atom's frame.
                        for (int op = 1; op < pars->nSymOps; ++op) {
                            const int o = pars->symImages[colEntry * pars->nSymOps + op];
                            if (o < 0) continue;
                            // (R^T B R)(j, e) with B the block between i and o.
                            const double* R = pars->symOps + 9 * op;
                            double sum = 0.0;
                            bool present = true;
                            for (int a = 0; a < 3 && present; ++a)
                                for (int b = 0; b < 3 && present; ++b) {
                                    double B = 0.0;
                                    // An image can fall on the row atom itself, and then its full
                                    // own block with the diagonal stores is used. If the block is
                                    // missing, present turns false and the operation adds nothing.
                                    present = o == i ? blockValue(pars, i, o, a, b, true, &B)
                                                     : blocks.value(o, a, b, &B);
                                    sum += R[3 * a + j] * B * R[3 * b + e];
                                }
                            if (present) value += sum;
                        }
                        value *= pars->symWeights[p];
                    } else if (k == i && j == e) {
                        // A fixed component keeps a diagonal entry, raised for weights above 1:
                        // weight 3 and shift 25 add 50. Its off-diagonal entries are zeroed below,
                        // so it is decoupled from the free variables.
                        value += shift * (pars->symWeights[p] - 1.0);
                    } else {
                        value = 0.0;
                    }
                }
                A[q - 1] = value;
            }
        }
    }
    pars->diagMax = diagMax;
}

void DumpPCGatomPairs(MerckPars* pars) {
    const PairList& list = pars->pcgPairs;
    char b1[16], b2[16];
    KX_printf("PCG atom pairs: %d\n", list.count);
    for (int p = 0; p < list.count; ++p) {
        // Undoes the key stride * a + b. Each label gets its own buffer because both are used in
        // one print call.
        const int a = list.keys[p] / list.stride, b = list.keys[p] % list.stride;
        KX_printf("  %5s %5s\n", atomLabelOf(pars, a, b1, sizeof b1), atomLabelOf(pars, b, b2, sizeof b2));
    }
}

// Prints in stages: the packed blocks first, the diagonal and group stores from print level 4 on,
// and the scalar entries only when the pattern and its values are given.
void printSparseHessian(const int* IA, const int* JA, const double* A, MerckPars* pars) {
    const int n = pars->nAtoms;
    printSparse(n, pars->hessBlocks, pars->ia, pars->ja);
    if (pars->printLevel < 4) return;
    const bool grid = hessSlices(pars) > 1;
    // Distance between far slices, which must equal the 6n + 9 used in blockValue.
    const int64_t slice = 6 * static_cast<int64_t>(n) + 9;
    KX_printf("Mid/Far Block Diagonals of Hessian\n");
    for (int i = 0; i < n; ++i) {
        const double* m = pars->midDiag + 6 * i;
        const double* f = pars->farDiag + 6 * i;
        KX_printf(" %3d : %10.6f %10.6f %10.6f   %10.6f %10.6f %10.6f", i + 1, m[0], m[1], m[2], f[0], f[1], f[2]);
        for (int s = 1; grid && s < 5; ++s) {
            const double* g = f + s * slice;
            KX_printf("  %9.6f  %9.6f  %9.6f", g[0], g[1], g[2]);
        }
        KX_printf("\n %3s : %10s %10.6f %10.6f   %10s %10.6f %10.6f", "", "...", m[3], m[4], "...", f[3], f[4]);
        for (int s = 1; grid && s < 5; ++s) {
            const double* g = f + s * slice;
            KX_printf("  %9s  %9.6f  %9.6f", "...", g[3], g[4]);
        }
        KX_printf("\n %3s : %10s %10s %10.6f   %10s %10s %10.6f", "", "...", "...", m[5], "...", "...", f[5]);
        for (int s = 1; grid && s < 5; ++s) KX_printf("  %9s  %9s  %9.6f", "...", "...", f[s * slice + 5]);
        KX_printf("\n");
    }
    KX_printf("Group Block Diagonals of Hessian\n");
    char b1[16];
    const MmChargeGroups* groups = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    for (int s = 0; s < (grid ? 5 : 1) && groups != nullptr && pars->groupBlocks != nullptr; ++s) {
        double sq = 0.0;
        const double* slab = pars->groupBlocks + 9 * static_cast<int64_t>(s) * pars->nGroupPairs;
        for (int64_t q = 0; q < 9 * static_cast<int64_t>(pars->nGroupPairs); ++q) sq += slab[q] * slab[q];
        // Skips a slab whose blocks are all zero, and also one whose sum is not a number, since
        // the comparison is then false.
        if (!(sq > 0.0)) continue;
        KX_printf("Region # %d\n", s);
        for (int g = 0; g < groups->count; ++g) {
            const int start = pars->groupBlockStart[g];
            if (start < 0) continue;
            const int first = groups->first[g], last = groups->last[g];
            // The last atom has no partner above it, so a stops one short and b runs up to last
            // inclusive.
            for (int a = first; a < last; ++a)
                for (int r = 0; r < 3; ++r) {
                    KX_printf(" %4s (%d) ", atomLabelOf(pars, a, b1, sizeof b1), r);
                    for (int b = a + 1; b <= last; ++b) {
                        const double* blk = slab + 9 * groupBlockIndex(start, first, last, a, b);
                        KX_printf(" %9.6f %9.6f %9.6f    ", blk[3 * r], blk[3 * r + 1], blk[3 * r + 2]);
                    }
                    KX_printf("\n");
                }
        }
    }
    if (IA == nullptr || JA == nullptr || A == nullptr) return;
    KX_printf("PCG hessian map\n");
    // A symmetric system has rows only for its unique atoms, and nLigPts is taken off in either
    // case. With n = 100, nSymUnique = 50 and nLigPts = 2, the loop prints 48 atoms or 144 rows.
    int atoms = pars->nSymUnique >= 1 && pars->nSymUnique < n ? pars->nSymUnique : n;
    atoms -= pars->nLigPts;
    for (int i = 0; i < atoms; ++i)
        for (int r = 0; r < 3; ++r)
            for (int q = IA[3 * i + r]; q < IA[3 * i + r + 1]; ++q) {
                const int c = JA[q - 1];
                // The entry number and the components are printed from 0, the atoms from 1: column
                // 8 appears as 3(1).
                KX_printf("%5d > %3d(%d) : [%3d(%d)] %10g \n", q - 1, i + 1, r, (c - 1) / 3 + 1, (c - 1) % 3, A[q - 1]);
            }
}
