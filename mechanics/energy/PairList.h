// Sorted sets of unordered atom (or charge-group) pairs for the non-bonded
// machinery: the 1-4 pairs, the pair classes of the non-bonded sort, the
// short-range-only pairs and the neighbour pattern of the sparse Hessian.
//
// A pair (i, j) is stored as one 32-bit key, max(i, j) + stride * min(i, j),
// so all pairs whose smaller atom is a lie together in [a*stride,
// (a+1)*stride), ordered by the larger atom. Kernels walk a list atom by
// atom and take the partner as key - a*stride.
//
// Keys are 32-bit: a list refuses a stride above kMaxPairStride (its largest
// key would overflow) and an atom index outside 0..stride-1 (its key would
// alias another pair), each with a status.
#pragma once

#include <cstdint>

// Largest stride whose keys fit a 32-bit signed int: stride^2 - 1 <= INT_MAX.
constexpr int kMaxPairStride = 46340;
// Stride used when the creator asks for 0 or less.
constexpr int kDefaultPairStride = 32768;

struct PairList {
    int32_t* keys = nullptr;     // pair keys, strictly ascending; room for capacity + 3
    int32_t stride = 0;          // key multiplier; kDefaultPairStride when asked for <= 0
    int32_t count = 0;           // keys in use
    int32_t capacity = 0;        // keys the array is sized for (3 more fit)
    void* pairData = nullptr;    // per-pair array a user may attach; freed by freePairList
    int32_t* atomIndex = nullptr;// stride + 2 entries, first stride + 1 zeroed; for the users
    int32_t* pairAux = nullptr;  // capacity + 3 entries given at creation; for the users
    int32_t mark = 0;            // 0 at creation and after freePairList
    int32_t lastAtom = -1;       // -1 at creation and after freePairList
    int32_t reserved[3] = {0, 0, 0};  // not touched by the list operations
    int32_t flag = 0;            // 0 at creation
};

// Frees what the list held, then makes a list of the given stride and
// capacity. Returns 1, or 0 after a message when an allocation fails or the
// stride is above kMaxPairStride (what was made stays attached).
int initPairList(PairList* list, int stride, int capacity);
// Releases the arrays (null list allowed); count and capacity 0, stride kept.
void freePairList(PairList* list);

// The key of (i, j); the caller has checked pairFits.
inline int32_t pairKey(const PairList* list, int i, int j) {
    return i < j ? j + list->stride * i : i + list->stride * j;
}
// 1 when both indices lie in 0..stride-1, so that the key is exact.
int pairFits(const PairList* list, int i, int j);

// Inserts (i, j) unless present. Returns 1 when the pair is (now) present;
// -1 when an index is out of range (list unchanged); 0 when the list could
// not grow (message, OV_GLB_EXIT(12); the list has no key array left).
int addPair(PairList* list, int i, int j);
// Removes (i, j) if present; out-of-range indices are never present.
void delPair(PairList* list, int i, int j);
// 1 when (i, j) is present, else 0.
int isPair(const PairList* list, int i, int j);
// Writes the partners j > a of the pairs whose smaller atom is a, ascending;
// returns how many.
int pairings(const PairList* list, int a, int* out);

// target := target | source (sorted, no duplicates). Returns 1, or 0 when
// the target could not grow (message, OV_GLB_EXIT(12)).
int mergePairLists(PairList* target, const PairList* source);
// target := target - source.
void delPairs(PairList* target, const PairList* source);
// target := (target - remove) | add, where add holds keys the target lacks.
// Returns 1, or 0 when the target could not grow.
int modifyPairLists(PairList* target, const PairList* add, const PairList* remove);
// Total order of two lists: empty first, then by length, then key by key.
int cmp2PairLists(const PairList* a, const PairList* b);
