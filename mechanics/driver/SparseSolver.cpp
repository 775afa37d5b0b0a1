// Sparse symmetric solver: minimum-degree ordering on the quotient graph,
// symmetric reordering, symbolic factorization with shared subscript lists,
// modified numeric factorization and the forward/back solve. See the header
// for the work-array layout and the flags.
#include "mechanics/driver/SparseSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// ===========================================================================
// Minimum-degree ordering (element model)
// ===========================================================================
//
// One list store v/l: slots 1..N of l head each vertex's element list (and,
// once a vertex is an element, its boundary list); slots N+1.. hold list
// entries. For an uneliminated vertex, next/last link the degree lists
// (last = -d at the head of list d); next(v) = -k once v is the k-th
// eliminated. For an element, last(e) is its boundary size and mark(e) a
// tag, or minus its overlap count during an update.

namespace {

// Adjacency of the pattern (both triangles), degrees and degree lists.
void mdi_(int n, const int* ia, const int* ja, int adjMax, int* v, int* l, int* head, int* last, int* next,
            int* mark, int& tag, int* flag) {
    for (int vi = 1; vi <= n; ++vi) {
        mark[vi] = 1;
        l[vi] = 0;
        head[vi] = 0;
    }
    int free = n + 1;
    for (int vi = 1; vi <= n; ++vi) {
        for (int j = ia[vi]; j < ia[vi + 1]; ++j) {
            const int vj = ja[j];
            if (vj == vi) continue;
            if (vj < vi) {
                // Entered already from row vj?
                bool seen = false;
                int s = vi;
                for (int c = 1; c < mark[vi] && !seen; ++c) {
                    s = l[s];
                    seen = v[s] == vj;
                }
                if (seen) continue;
            }
            if (free + 1 > adjMax) {
                *flag = 9 * n + vi;
                return;
            }
            ++mark[vi];
            v[free] = vj;
            l[free] = l[vi];
            l[vi] = free++;
            ++mark[vj];
            v[free] = vi;
            l[free] = l[vj];
            l[vj] = free++;
        }
    }
    for (int vi = 1; vi <= n; ++vi) {
        const int d = mark[vi];
        next[vi] = head[d];
        head[d] = vi;
        last[vi] = -d;
        if (next[vi] > 0) last[next[vi]] = vi;
        mark[vi] = tag;
    }
}

// Element ek from the uneliminated neighbours of vk; the boundary list is
// threaded through the entries reached, ending at tail.
void mdm_(int vk, int& tail, int* v, int* l, const int* last, const int* next, int* mark) {
    const int tag = mark[vk];
    tail = vk;
    int ls = l[vk];
    while (ls != 0) {
        const int s = ls;
        ls = l[s];
        const int vs = v[s];
        if (next[vs] >= 0) {
            mark[vs] = tag;
            l[tail] = s;
            tail = s;
        } else {
            int lb = l[vs];
            for (int c = 1; c <= last[vs]; ++c) {
                const int b = lb;
                lb = l[b];
                const int vb = v[b];
                if (mark[vb] >= tag) continue;
                mark[vb] = tag;
                l[tail] = b;
                tail = b;
            }
            mark[vs] = tag;  // absorbed
        }
    }
    l[tail] = 0;
}

// Purges absorbed elements from the element lists of ek's vertices and
// eliminates at once the vertices whose only adjacency is ek.
void mdp_(int& k, int ek, int& tail, int* v, int* l, int* head, int* last, int* next, int* mark) {
    const int tag = mark[ek];
    int li = ek;
    const int count = last[ek];
    for (int c = 1; c <= count; ++c) {
        const int i = li;
        li = l[i];
        const int vi = v[li];
        // Off its degree list.
        if (last[vi] != 0) {
            if (last[vi] < 0)
                head[-last[vi]] = next[vi];
            else
                next[last[vi]] = next[vi];
            if (next[vi] > 0) last[next[vi]] = last[vi];
        }
        // Drop absorbed elements; keep one freed entry for ek.
        int freeEntry = 0;
        int ls = vi;
        for (;;) {
            const int s = ls;
            ls = l[s];
            if (ls == 0) break;
            if (mark[v[ls]] >= tag) {
                freeEntry = ls;
                l[s] = l[ls];
                ls = s;
            }
        }
        const int lvi = l[vi];
        if (lvi == 0) {
            // Interior: eliminated with vk.
            l[i] = l[li];
            li = i;
            ++k;
            next[vi] = -k;
            --last[ek];
            continue;
        }
        if (l[lvi] == 0 && next[v[lvi]] < 0) {
            const int evi = v[lvi];
            if (mark[evi] >= 0) {
                // Prototype of evi: moved to the end of the boundary list.
                last[vi] = evi;
                mark[evi] = -1;
                l[tail] = li;
                tail = li;
                l[i] = l[li];
                li = i;
            } else {
                // Duplicate of the prototype: no degree of its own.
                last[vi] = 0;
                --mark[evi];
            }
        } else {
            last[vi] = -ek;
        }
        v[freeEntry] = ek;
        l[freeEntry] = l[vi];
        l[vi] = freeEntry;
    }
    l[tail] = 0;
}

// New degrees of ek's remaining vertices, back on the degree lists.
void mdu_(int ek, int& dmin, int* v, int* l, int* head, int* last, int* next, int* mark) {
    int tag = mark[ek] - last[ek];
    int i = ek;
    const int count = last[ek];
    for (int c = 1; c <= count; ++c) {
        i = l[i];
        const int vi = v[i];
        int dvi = 0;
        if (last[vi] == 0) continue;
        if (last[vi] < 0) {
            ++tag;
            dvi = last[ek];
            bool outmatched = false;
            int s = l[vi];
            for (;;) {
                s = l[s];
                if (s == 0) break;
                const int vs = v[s];
                if (next[vs] >= 0) {
                    mark[vs] = tag;
                    ++dvi;
                    continue;
                }
                if (mark[vs] < 0) {
                    // Outmatched: adjust the overlaps, no degree of its own.
                    last[vi] = 0;
                    --mark[vs];
                    for (s = l[s]; s != 0; s = l[s])
                        if (mark[v[s]] < 0) --mark[v[s]];
                    outmatched = true;
                    break;
                }
                int b = vs;
                for (int e = 1; e <= last[vs]; ++e) {
                    b = l[b];
                    const int vb = v[b];
                    if (mark[vb] >= tag) continue;
                    mark[vb] = tag;
                    ++dvi;
                }
            }
            if (outmatched) continue;
        } else {
            // Prototype: degree by inclusion and exclusion.
            const int evi = last[vi];
            dvi = last[ek] + last[evi] + mark[evi];
            mark[evi] = 0;
        }
        next[vi] = head[dvi];
        head[dvi] = vi;
        last[vi] = -dvi;
        if (next[vi] > 0) last[next[vi]] = vi;
        if (dvi < dmin) dmin = dvi;
    }
}

}  // namespace

void md_(const int* N, const int* IA, const int* JA, const int* adjMax, int* adjVal, int* adjLink, int* degHead,
         int* degPrev, int* degNext, int* mark, int* flag) {
    const int n = *N;
    int* v = adjVal - 1;
    int* l = adjLink - 1;
    int* head = degHead - 1;
    int* last = degPrev - 1;
    int* next = degNext - 1;
    int* mk = mark - 1;
    *flag = 0;
    int tag = 0;
    mdi_(n, IA - 1, JA - 1, *adjMax, v, l, head, last, next, mk, tag, flag);
    if (*flag != 0) return;
    int k = 0, dmin = 1;
    while (k < n) {
        while (dmin <= n && head[dmin] <= 0) ++dmin;
        if (dmin > n) break;  // cannot happen for a consistent structure
        const int vk = head[dmin];
        head[dmin] = next[vk];
        if (head[dmin] > 0) last[head[dmin]] = -dmin;
        ++k;
        next[vk] = -k;
        last[vk] = dmin - 1;
        tag += last[vk];
        mk[vk] = tag;
        int tail = 0;
        mdm_(vk, tail, v, l, last, next, mk);
        mdp_(k, vk, tail, v, l, head, last, next, mk);
        mdu_(vk, dmin, v, l, head, last, next, mk);
    }
    for (int j = 1; j <= n; ++j) {
        next[j] = -next[j];
        last[next[j]] = j;
    }
}

// ===========================================================================
// Symmetric reordering
// ===========================================================================

void sro_(const int* N, const int* invPerm, int* IA, int* JA, double* A, int* rowCount, int* target,
          const int* diagFirst) {
    const int n = *N;
    const int* ip = invPerm - 1;
    int* ia = IA - 1;
    int* ja = JA - 1;
    double* a = A - 1;
    int* fill = rowCount - 1;
    int* tg = target - 1;
    const bool diag = *diagFirst != 0;
    for (int i = 1; i <= n; ++i) fill[i] = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = ia[i]; j < ia[i + 1]; ++j) ++fill[ip[ja[j]] >= ip[i] ? i : ja[j]];
    // Counters become exclusive row ends, filled downwards.
    for (int i = 1, end = 1; i <= n; ++i) {
        end += fill[i];
        fill[i] = end;
    }
    // Targets, last entry first so that each row keeps its order. With the
    // diagonal flag a row's first diagonal entry is held back (target -row,
    // counter negated) and placed in front afterwards.
    for (int i = n; i >= 1; --i) {
        for (int j = ia[i + 1] - 1; j >= ia[i]; --j) {
            const int c = ja[j];
            const int row = ip[c] >= ip[i] ? i : c;
            ja[j] = row == i ? c : i;
            if (diag && c == i && fill[row] > 0) {
                fill[row] = -fill[row];
                tg[j] = -row;
                continue;
            }
            if (fill[row] > 0)
                tg[j] = --fill[row];
            else
                tg[j] = -(++fill[row]);
        }
    }
    const int total = ia[n + 1] - 1;
    for (int p = 1; p <= total; ++p)
        if (tg[p] < 0) tg[p] = -fill[-tg[p]] - 1;  // the slot in front of the row's others
    for (int i = 1; i <= n; ++i) ia[i] = fill[i] > 0 ? fill[i] : -fill[i] - 1;
    ia[n + 1] = total + 1;
    // Permute JA and A in place along the cycles of the targets.
    for (int p = 1; p <= total; ++p) {
        while (tg[p] != p) {
            const int q = tg[p];
            std::swap(ja[p], ja[q]);
            std::swap(a[p], a[q]);
            std::swap(tg[p], tg[q]);
        }
    }
}

void odrv_(const int* N, int* IA, int* JA, double* A, int* perm, int* invPerm, const int* workLen, int* iwork,
           const int* path, int* flag) {
    const int n = *N;
    const int len = *workLen;
    const int pth = *path;
    *flag = 0;
    if (pth < 1 || pth > 5) {
        *flag = 11 * n + 1;
        return;
    }
    if (pth == 1 || pth == 2 || pth == 4) {
        const int adjMax = (len - n) / 2;
        if (adjMax < n || 2 * adjMax + n > len) {
            *flag = 10 * n + 1;
            return;
        }
        int* adjVal = iwork;
        int* adjLink = iwork + adjMax;
        int* degHead = iwork + 2 * adjMax;
        md_(N, IA, JA, &adjMax, adjVal, adjLink, degHead, perm, invPerm, adjVal, flag);
        if (*flag != 0) return;
    }
    if (pth == 1) return;
    const int nnz = IA[n] - 1;
    const int targetStart = len - n - nnz;  // 0-based slot of the targets
    if (targetStart < 0) {
        *flag = 10 * n + 1;
        return;
    }
    const int diagFirst = pth >= 4 ? 1 : 0;
    sro_(N, invPerm, IA, JA, A, iwork + (len - n), iwork + targetStart, &diagFirst);
}

// ===========================================================================
// Symbolic factorization
// ===========================================================================

void ssf_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, int* uSubStart,
          int* uSubs, int* uRowStart, const int* uSubsMax, int* mergeList, int* mark, int* rowLink, int* flag) {
    const int n = *N;
    const int* p = perm - 1;
    const int* ip = invPerm - 1;
    const int* ia = IA - 1;
    const int* ja = JA - 1;
    int* sub0 = uSubStart - 1;
    int* subs = uSubs - 1;
    int* row0 = uRowStart - 1;
    int* nextCol = mergeList - 1;  // sorted list of row k's columns, 0 ends it
    int* mk = mark - 1;
    int* link = rowLink - 1;       // head of column k's rows, then next pointers
    const int maxSubs = *uSubsMax;
    *flag = 0;
    for (int k = 1; k <= n; ++k) {
        mk[k] = 0;
        link[k] = 0;
    }
    int used = 0;       // subscripts stored
    int lastStart = 1;  // start of the most recently appended list
    row0[1] = 1;
    for (int k = 1; k <= n; ++k) {
        const int vk = p[k];
        int head = 0, count = 0, cursor = 0;
        // Sorted insertion; a source that delivers ascending columns
        // continues from its previous insertion (cursor).
        auto insert = [&](int c) {
            int prev = cursor != 0 && cursor < c ? cursor : 0;
            int cur = prev != 0 ? nextCol[prev] : head;
            while (cur != 0 && cur < c) {
                prev = cur;
                cur = nextCol[cur];
            }
            nextCol[c] = cur;
            if (prev == 0)
                head = c;
            else
                nextCol[prev] = c;
            cursor = c;
            ++count;
        };
        for (int j = ia[vk]; j < ia[vk + 1]; ++j) {
            const int c = ip[ja[j]];
            if (mk[c] == k) {
                *flag = 2 * n + vk;
                return;
            }
            mk[c] = k;
            if (c > k) insert(c);
        }
        int longest = 0, longestLen = 0;
        for (int m = link[k]; m != 0; m = link[m]) {
            cursor = 0;
            const int len = row0[m + 1] - row0[m];
            if (len > longestLen) {
                longestLen = len;
                longest = m;
            }
            for (int q = 1; q < len; ++q) {
                const int c = subs[sub0[m] + q];
                if (mk[c] != k) {
                    mk[c] = k;
                    insert(c);
                }
            }
        }
        if (count == 0) {
            sub0[k] = used + 1;
        } else if (longest != 0 && count == longestLen - 1) {
            // The longest contributing row less its first column.
            sub0[k] = sub0[longest] + 1;
        } else {
            // Reuse the tail of the last appended list when it matches the
            // front of this one.
            int start = 0;
            for (int q = lastStart; q <= used && start == 0; ++q) {
                if (subs[q] != head) continue;
                int c = head, r = q;
                while (r <= used && c != 0 && subs[r] == c) {
                    ++r;
                    c = nextCol[c];
                }
                // Matched to the end of the store, or the row ended first
                // (a row reads only its own count of subscripts).
                if (r > used || c == 0) start = q;
            }
            int c = head;
            if (start != 0) {
                for (int r = start; r <= used && c != 0; ++r) c = nextCol[c];
                sub0[k] = start;
            } else {
                sub0[k] = used + 1;
                lastStart = used + 1;
            }
            for (; c != 0; c = nextCol[c]) {
                if (used + 1 > maxSubs) {
                    *flag = 6 * n + k;
                    return;
                }
                subs[++used] = c;
            }
        }
        row0[k + 1] = row0[k] + count;
        if (count > 0) {
            link[k] = link[head];
            link[head] = k;
        }
    }
}

// ===========================================================================
// Modified numeric factorization and solve
// ===========================================================================

namespace {

// How the numeric factorization treats each pivot c: the modified rule
// (Gill and Murray: the pivot becomes max(|c|, theta^2 / beta^2, floor) and
// the largest enlargement is reported), or the shifted rule (c + shift must
// stay above the floor, else the factorization stops at that row).
struct PivotRule {
    bool shifted;
    double shift;
};

// The numeric factorization shared by snfmod_ and sparseShiftedFactor; see
// snfmod_ for the storage. Returns the flag of snfmod_ (modified rule) or,
// for the shifted rule, 0 or the row (old numbering) whose pivot failed,
// with *badPivot its value.
int factorRows(int n, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
               double* dInv, const int* uSubStart, const int* uSubs, const int* uRowStart, double* uVals,
               int uValsMax, int* rowNext, int* rowLink, double* work, const PivotRule& rule, double* badPivot) {
    const int* p = perm - 1;
    const int* ip = invPerm - 1;
    const int* ia = IA - 1;
    const int* ja = JA - 1;
    const double* a = A - 1;
    double* di = dInv - 1;
    const int* sub0 = uSubStart - 1;
    const int* subs = uSubs - 1;
    const int* row0 = uRowStart - 1;
    double* u = uVals - 1;
    int* pos = rowNext - 1;
    int* link = rowLink - 1;
    double* w = work - 1;
    int flag = 0;
    if (uValsMax < row0[n + 1] - 1) return 7 * n + 1;
    double gamma = 0.0, xi = 0.0;
    for (int i = 1; i <= n; ++i)
        for (int j = ia[i]; j < ia[i + 1]; ++j) {
            const double v = std::fabs(a[j]);
            if (ja[j] == i)
                gamma = std::max(gamma, v);
            else
                xi = std::max(xi, v);
        }
    const double delta = 1e-6;
    const double floor = std::max(delta, delta * std::max(gamma, xi));
    const double beta2 = std::max({gamma, xi / n, delta});
    // A shifted pivot must keep this much of the largest diagonal entry.
    const double shiftedFloor = 1e-10 * std::max(1.0, gamma + rule.shift);
    double largestAdded = 0.0;
    for (int k = 1; k <= n; ++k) {
        link[k] = 0;
        w[k] = 0.0;
    }
    for (int i = 1; i <= n; ++i) {
        const int vi = p[i];
        double c = rule.shifted ? rule.shift : 0.0;
        for (int j = ia[vi]; j < ia[vi + 1]; ++j) {
            const int col = ip[ja[j]];
            if (col == i)
                c += a[j];
            else if (col > i)
                w[col] += a[j];
        }
        // Earlier rows with an entry in column i.
        int k = link[i];
        while (k != 0) {
            const int nextRow = link[k];
            const int at = pos[k];
            const double v = u[at];
            const double t = v * di[k];
            u[at] = -t;
            c -= t * v;
            const int end = row0[k + 1];
            const int subAt = sub0[k] + (at - row0[k]);
            for (int q = at + 1, s = subAt + 1; q < end; ++q, ++s) w[subs[s]] -= t * u[q];
            if (at + 1 < end) {
                pos[k] = at + 1;
                const int col = subs[subAt + 1];
                link[k] = link[col];
                link[col] = k;
            }
            k = nextRow;
        }
        const int begin = row0[i], end = row0[i + 1];
        double d = c;
        if (rule.shifted) {
            if (!(c > shiftedFloor)) {
                if (badPivot != nullptr) *badPivot = c;
                for (int q = begin, s = sub0[i]; q < end; ++q, ++s) w[subs[s]] = 0.0;
                return vi;
            }
        } else {
            double theta = 0.0;
            for (int q = begin, s = sub0[i]; q < end; ++q, ++s) theta = std::max(theta, std::fabs(w[subs[s]]));
            d = std::max({std::fabs(c), theta * theta / beta2, floor});
            const double added = d - c;
            if (added > largestAdded) {
                largestAdded = added;
                flag = -vi;
            }
        }
        di[i] = 1.0 / d;
        for (int q = begin, s = sub0[i]; q < end; ++q, ++s) {
            u[q] = w[subs[s]];
            w[subs[s]] = 0.0;
        }
        if (end > begin) {
            pos[i] = begin;
            const int col = subs[sub0[i]];
            link[i] = link[col];
            link[col] = i;
        }
    }
    return flag;
}

// Where sdrvmd_ keeps the factors in the work array after the symbolic
// factorization; false when the array is too small.
struct FactorStorage {
    int* uSubStart;
    int* uRowStart;
    int* rowLink;
    int* uSubs;
    int* rowNext;
    double* tmp;
    double* dInv;
    double* uVals;
    int uValsMax;
};

bool factorStorage(int n, int len, int* iwork, double* rwork, FactorStorage* f, int* excess) {
    f->uSubStart = iwork;
    f->uRowStart = iwork + n;
    f->rowLink = iwork + 2 * n + 1;
    f->uSubs = iwork + 3 * n + 1;
    // rowNext follows the stored subscripts; the doubles follow rowNext.
    const int rowNextSlot = 3 * n + 1 + f->uSubStart[n - 1];  // 1-based slot
    const int T = (rowNextSlot + n) / 2 + 1;                   // 1-based double
    f->uValsMax = len - 2 * n - T + 1;
    *excess = f->uValsMax - (f->uRowStart[n] - 1);
    f->rowNext = iwork + (rowNextSlot - 1);
    f->tmp = rwork + (T - 1);
    f->dInv = f->tmp + n;
    f->uVals = f->dInv + n;
    return T + 2 * n - 1 <= len;
}

}  // namespace

void snfmod_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
             double* dInv, const int* uSubStart, const int* uSubs, const int* uRowStart, double* uVals,
             const int* uValsMax, int* rowNext, int* rowLink, double* work, int* flag) {
    *flag = factorRows(*N, perm, invPerm, IA, JA, A, dInv, uSubStart, uSubs, uRowStart, uVals, *uValsMax, rowNext,
                       rowLink, work, PivotRule{false, 0.0}, nullptr);
}

int sparseShiftedFactor(int n, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
                        double shift, int workLen, double* work, double* badPivot) {
    FactorStorage f;
    int excess = 0;
    if (n < 1 || workLen < 5 * n + 2 ||
        !factorStorage(n, workLen, reinterpret_cast<int*>(work), work, &f, &excess) || excess < 0)
        return -1;
    return factorRows(n, perm, invPerm, IA, JA, A, f.dInv, f.uSubStart, f.uSubs, f.uRowStart, f.uVals, f.uValsMax,
                      f.rowNext, f.rowLink, f.tmp, PivotRule{true, shift}, badPivot);
}

void sns_(const int* N, const int* perm, const double* dInv, const int* uSubStart, const int* uSubs,
          const int* uRowStart, const double* uVals, double* z, const double* b, double* tmp) {
    const int n = *N;
    const int* p = perm - 1;
    const double* di = dInv - 1;
    const int* sub0 = uSubStart - 1;
    const int* subs = uSubs - 1;
    const int* row0 = uRowStart - 1;
    const double* u = uVals - 1;
    double* t = tmp - 1;
    for (int k = 1; k <= n; ++k) t[k] = b[p[k] - 1];
    for (int k = 1; k <= n; ++k) {
        const double tk = t[k];
        for (int q = row0[k], s = sub0[k]; q < row0[k + 1]; ++q, ++s) t[subs[s]] += u[q] * tk;
        t[k] = tk * di[k];
    }
    for (int k = n; k >= 1; --k) {
        double sum = t[k];
        for (int q = row0[k], s = sub0[k]; q < row0[k + 1]; ++q, ++s) sum += u[q] * t[subs[s]];
        t[k] = sum;
        z[p[k] - 1] = sum;
    }
}

// ===========================================================================
// Factor-and-solve driver
// ===========================================================================

void sdrvmd_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
             const double* b, double* z, const int* workLen, int* iwork, double* rwork, int* excess,
             const int* path, int* flag) {
    const int n = *N;
    const int len = *workLen;
    const int pth = *path;
    *flag = 0;
    if (pth < 1 || pth > 6) {
        *flag = 11 * n + 1;
        return;
    }
    const bool symbolic = pth == 1 || pth == 4 || pth == 5;
    const bool numeric = pth == 1 || pth == 2 || pth == 5 || pth == 6;
    const bool solve = pth <= 3;
    if (len < 5 * n + 2) {
        *flag = 10 * n + 1;
        return;
    }
    if (symbolic) {
        const int uSubsMax = len - 5 * n - 1;
        ssf_(N, perm, invPerm, IA, JA, iwork, iwork + 3 * n + 1, iwork + n, &uSubsMax, iwork + (len - n),
             iwork + (len - 2 * n), iwork + 2 * n + 1, flag);
        if (*flag != 0) return;
    }
    FactorStorage f;
    const bool fits = factorStorage(n, len, iwork, rwork, &f, excess);
    if (pth == 4 && *excess <= 0) {
        *flag = 12 * n + 1 + (-*excess) / n;
        return;
    }
    if (!fits) {
        *flag = 10 * n + 1;
        return;
    }
    if (numeric) {
        snfmod_(N, perm, invPerm, IA, JA, A, f.dInv, f.uSubStart, f.uSubs, f.uRowStart, f.uVals, &f.uValsMax,
                f.rowNext, f.rowLink, f.tmp, flag);
        if (*flag > 0) return;
    }
    if (solve) sns_(N, perm, f.dInv, f.uSubStart, f.uSubs, f.uRowStart, f.uVals, z, b, f.tmp);
}
