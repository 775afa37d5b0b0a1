// Sorted pair-key lists: bisection search from the last key, insertion
// with a shift, and linear merges inside the target's own key array.
#include "mechanics/energy/PairList.h"

#include "kx/KXOutput.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bisection that starts at the last key (lists are mostly built in
// ascending order). Returns the index of the key, or -(insertion point) - 1.
int findKey(const PairList* list, int32_t key) {
    const int32_t* keys = list->keys;
    int lo = 0;
    int hi = list->count;
    int p = list->count - 1;
    while (p >= 0) {
        if (key == keys[p]) return p;
        if (key < keys[p]) {
            if (p == 0) { p = -1; break; }
            hi = p;
            p = lo + (p - lo) / 2;
        } else {
            if (hi - p <= 1) break;
            lo = p;
            p = p + (hi - p) / 2;
        }
    }
    return -(p + 1) - 1;
}

// Reallocates the key array for newCapacity (+3) keys. On failure the
// message and the fatal exit of the engine; the list is left without keys.
bool growKeys(PairList* list, int newCapacity) {
    void* grown = std::realloc(list->keys, sizeof(int32_t) * (static_cast<size_t>(newCapacity) + 3));
    if (grown == nullptr) {
        std::free(list->keys);
        list->keys = nullptr;
        list->count = 0;
        list->capacity = 0;
        KX_printf("Unable to expand list of atoms pairs\n");
        OV_GLB_EXIT(12);
        return false;
    }
    list->keys = static_cast<int32_t*>(grown);
    list->capacity = newCapacity;
    return true;
}

// Merges the m sorted keys of src into the target's n keys, in place. The
// caller guarantees n + m + 5 < capacity: the target's keys are moved to the
// top of the array and the merge writes upwards from position 0.
void mergeInPlace(PairList* target, const int32_t* src, int m) {
    int32_t* keys = target->keys;
    const int n = target->count;
    const int top = target->capacity - n;
    std::memmove(keys + top, keys, sizeof(int32_t) * n);
    int out = 0;
    int t = top;
    const int tEnd = target->capacity;
    auto emit = [&](int32_t k) {
        if (out == 0 || keys[out - 1] != k) keys[out++] = k;
    };
    for (int s = 0; s < m; ++s) {
        while (t < tEnd && keys[t] <= src[s]) emit(keys[t++]);
        emit(src[s]);
    }
    while (t < tEnd) emit(keys[t++]);
    target->count = out;
}

}  // namespace

int pairFits(const PairList* list, int i, int j) {
    return i >= 0 && j >= 0 && i < list->stride && j < list->stride;
}

void freePairList(PairList* list) {
    if (list == nullptr) return;
    std::free(list->keys);
    std::free(list->pairData);
    std::free(list->atomIndex);
    std::free(list->pairAux);
    list->keys = nullptr;
    list->pairData = nullptr;
    list->atomIndex = nullptr;
    list->pairAux = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->mark = 0;
    list->lastAtom = -1;
}

int initPairList(PairList* list, int stride, int capacity) {
    freePairList(list);
    if (stride <= 0) stride = kDefaultPairStride;
    if (capacity < 0) capacity = 0;
    list->stride = stride;
    list->count = 0;
    list->capacity = capacity;
    list->mark = 0;
    list->lastAtom = -1;
    list->flag = 0;
    if (stride > kMaxPairStride) {
        KX_printf("Too many atoms for a list of atom pairs (%d, at most %d)\n", stride, kMaxPairStride);
        list->capacity = 0;
        list->stride = 0;  // no pair fits a refused list
        return 0;
    }
    const size_t slots = static_cast<size_t>(capacity) + 3;
    list->keys = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * slots));
    list->atomIndex = static_cast<int32_t*>(std::calloc(static_cast<size_t>(stride) + 2, sizeof(int32_t)));
    list->pairAux = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * slots));
    if (list->keys == nullptr || list->atomIndex == nullptr || list->pairAux == nullptr) {
        KX_printf("Unable to allocate room for pair list\n");
        return 0;
    }
    return 1;
}

int addPair(PairList* list, int i, int j) {
    if (!pairFits(list, i, j)) return -1;
    if (list->keys == nullptr && !growKeys(list, list->capacity)) return 0;
    if (list->count < 0) list->count = 0;
    const int32_t key = pairKey(list, i, j);
    const int found = findKey(list, key);
    if (found >= 0) return 1;
    const int at = -found - 1;
    int32_t* keys = list->keys;
    std::memmove(keys + at + 1, keys + at, sizeof(int32_t) * (list->count - at));
    keys[at] = key;
    ++list->count;
    if (list->count > list->capacity) {
        const int grown = static_cast<int>(list->capacity * 1.2) + 10;
        if (!growKeys(list, grown)) return 0;
    }
    return 1;
}

void delPair(PairList* list, int i, int j) {
    if (list->keys == nullptr || list->count <= 0 || !pairFits(list, i, j)) return;
    const int found = findKey(list, pairKey(list, i, j));
    if (found < 0) return;
    std::memmove(list->keys + found, list->keys + found + 1, sizeof(int32_t) * (list->count - found - 1));
    --list->count;
}

int isPair(const PairList* list, int i, int j) {
    if (list->keys == nullptr || list->count <= 0 || !pairFits(list, i, j)) return 0;
    return findKey(list, pairKey(list, i, j)) >= 0 ? 1 : 0;
}

int pairings(const PairList* list, int a, int* out) {
    if (list->keys == nullptr || list->count <= 0 || a < 0 || a >= list->stride) return 0;
    const int64_t low = static_cast<int64_t>(a) * list->stride;
    const int64_t high = low + list->stride;
    // Position of the last key below low (a key equal to low counts as found).
    int lo = -1;
    int hi = list->count;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (list->keys[mid] < low) lo = mid; else hi = mid;
    }
    int n = 0;
    for (int p = lo + 1; p < list->count && list->keys[p] < high; ++p) {
        if (list->keys[p] >= low) out[n++] = static_cast<int>(list->keys[p] - low);
    }
    return n;
}

int mergePairLists(PairList* target, const PairList* source) {
    if (source == nullptr || source->keys == nullptr || source->count <= 0) return 1;
    if (target->count < 0) target->count = 0;
    const int n = target->count;
    const int m = source->count;
    if (target->keys == nullptr || n + m + 5 >= target->capacity) {
        const int grown = static_cast<int>((n + m + 2) * 1.05) + 10;
        if (!growKeys(target, grown)) return 0;
    }
    mergeInPlace(target, source->keys, m);
    return 1;
}

void delPairs(PairList* target, const PairList* source) {
    if (target->keys == nullptr || target->count <= 0) return;
    if (source == nullptr || source->keys == nullptr || source->count <= 0) return;
    int kept = 0;
    int s = 0;
    for (int t = 0; t < target->count; ++t) {
        const int32_t key = target->keys[t];
        while (s < source->count && source->keys[s] < key) ++s;
        if (s < source->count && source->keys[s] == key) {
            ++s;
            continue;
        }
        target->keys[kept++] = key;
    }
    target->count = kept;
}

int modifyPairLists(PairList* target, const PairList* add, const PairList* remove) {
    if (target->count < 0) target->count = 0;
    const int n = target->count;
    const int m = (add != nullptr && add->keys != nullptr && add->count > 0) ? add->count : 0;
    if (target->keys == nullptr || n + 2 * m + 13 >= target->capacity) {
        int grown = static_cast<int>(target->capacity * 1.1) + 10;
        if (grown < n + 2 * m + 20) grown = n + 2 * m + 20;
        if (!growKeys(target, grown)) return 0;
    }
    // Two linear passes inside the target's array: the removals, then the
    // additions merged in from the top (room is guaranteed by the growth).
    delPairs(target, remove);
    if (m > 0) mergeInPlace(target, add->keys, m);
    return 1;
}

int cmp2PairLists(const PairList* a, const PairList* b) {
    const int na = (a->keys != nullptr && a->count > 0) ? a->count : 0;
    const int nb = (b->keys != nullptr && b->count > 0) ? b->count : 0;
    if (na == 0 && nb == 0) return 0;
    if (na == 0) return -1;
    if (nb == 0) return 1;
    if (na != nb) return na > nb ? 1 : -1;
    for (int p = 0; p < na; ++p) {
        if (a->keys[p] != b->keys[p]) return a->keys[p] > b->keys[p] ? 1 : -1;
    }
    return 0;
}
