/*
 * Checks a sorted, duplicate-free list of atom pairs, first with small hand-worked cases and then
 * by running 3000 random operations beside a std::set that must hold the same keys. A pair is
 * stored as one int, lower atom times stride plus higher atom, so the order of the two arguments
 * is lost and ascending keys group pairs by lower atom. The fixture initialises and frees the list
 * around a test, while the tests read its fields directly to compare keys, count and capacity.
 */
#include "mechanics/energy/PairList.h"

#include "kx/KXOutput.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <vector>

namespace {

// Owns a list for one test.
struct List {
    PairList l;
    explicit List(int stride = 0, int capacity = 10) { EXPECT_EQ(initPairList(&l, stride, capacity), 1); }
    ~List() { freePairList(&l); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    std::vector<int> keys() const { return std::vector<int>(l.keys, l.keys + l.count); }
};

// Splits a key back into two atoms, so tests can state keys directly: with stride 100, key 5
// becomes atoms 5 and 0 and is stored as 5 again. The round trip needs k / stride not to exceed k
// % stride, since addPair puts the lower atom first.
List* makeKeys(List* list, std::initializer_list<int> keys) {
    for (int k : keys) EXPECT_EQ(addPair(&list->l, k % list->l.stride, k / list->l.stride), 1);
    return list;
}

TEST(PairList, OrderOfAtomsDoesNotMatter) {
    List list;
    addPair(&list.l, 7, 3);
    addPair(&list.l, 3, 7);
    ASSERT_EQ(list.l.count, 1);
    EXPECT_EQ(list.l.keys[0], 7 + 32768 * 3);
    EXPECT_EQ(isPair(&list.l, 7, 3), 1);
    EXPECT_EQ(isPair(&list.l, 3, 7), 1);
    EXPECT_EQ(isPair(&list.l, 3, 8), 0);
}

TEST(PairList, CreationDefaultsAndReuse) {
    List list(0, 5);
    EXPECT_EQ(list.l.stride, kDefaultPairStride);
    EXPECT_EQ(list.l.count, 0);
    EXPECT_EQ(list.l.capacity, 5);
    EXPECT_EQ(list.l.lastAtom, -1);
    // The entry at index stride is readable, so the index holds at least stride + 1 entries.
    EXPECT_EQ(list.l.atomIndex[kDefaultPairStride], 0);
    addPair(&list.l, 1, 2);
    ASSERT_EQ(initPairList(&list.l, 12, 3), 1);  // releases the old arrays first
    EXPECT_EQ(list.l.count, 0);
    EXPECT_EQ(list.l.stride, 12);
    EXPECT_EQ(isPair(&list.l, 1, 2), 0);
}

TEST(PairList, GrowthOnTheEleventhPair) {
    List list(100, 10);
    for (int j = 1; j <= 10; ++j) addPair(&list.l, 0, j);
    EXPECT_EQ(list.l.capacity, 10);
    addPair(&list.l, 0, 11);
    EXPECT_EQ(list.l.capacity, 22);
    EXPECT_EQ(list.l.count, 11);
}

TEST(PairList, DescendingInsertionStaysSorted) {
    List list(50, 2);
    // Each new key belongs before all the stored ones, and the starting capacity of 2 forces
    // growth along the way.
    for (int j = 40; j >= 1; --j) addPair(&list.l, 0, j);
    const std::vector<int> keys = list.keys();
    ASSERT_EQ(keys.size(), 40u);
    for (size_t p = 1; p < keys.size(); ++p) EXPECT_LT(keys[p - 1], keys[p]);
}

TEST(PairList, Pairings) {
    List list(20, 10);
    addPair(&list.l, 2, 5);
    addPair(&list.l, 9, 2);
    addPair(&list.l, 3, 4);
    int out[20];
    ASSERT_EQ(pairings(&list.l, 2, out), 2);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 9);
    ASSERT_EQ(pairings(&list.l, 3, out), 1);
    EXPECT_EQ(out[0], 4);
    // Atom 4 occurs as the higher partner of 3, and pairings looks up the lower atom, so nothing
    // is found.
    EXPECT_EQ(pairings(&list.l, 4, out), 0);
    List one(20, 10);
    addPair(&one.l, 6, 1);
    ASSERT_EQ(pairings(&one.l, 1, out), 1);
    EXPECT_EQ(out[0], 6);
    List origin(20, 10);
    // An atom paired with itself is a valid entry with key 0, and it counts as its own partner.
    addPair(&origin.l, 0, 0);
    addPair(&origin.l, 0, 3);
    ASSERT_EQ(pairings(&origin.l, 0, out), 2);
    EXPECT_EQ(out[0], 0);
}

TEST(PairList, MergeDeleteCompare) {
    List target(100, 10), source(100, 10);
    makeKeys(&target, {1, 5, 9});
    makeKeys(&source, {5, 6});
    ASSERT_EQ(mergePairLists(&target.l, &source.l), 1);
    EXPECT_EQ(target.keys(), (std::vector<int>{1, 5, 6, 9}));

    List empty(100, 10);
    const int capacity = target.l.capacity;
    mergePairLists(&target.l, &empty.l);
    EXPECT_EQ(target.l.capacity, capacity);
    EXPECT_EQ(target.keys(), (std::vector<int>{1, 5, 6, 9}));

    List drop(100, 10);
    makeKeys(&drop, {5, 9, 12});
    delPairs(&target.l, &drop.l);
    EXPECT_EQ(target.keys(), (std::vector<int>{1, 6}));

    List a(100, 10), b(100, 10), c(100, 10), d(100, 10);
    makeKeys(&a, {1, 2});
    makeKeys(&b, {1, 3});
    makeKeys(&c, {1, 2, 3});
    makeKeys(&d, {9});
    EXPECT_EQ(cmp2PairLists(&a.l, &b.l), -1);
    // Length decides before the keys do: three keys rank above one, although 1 is less than 9.
    EXPECT_EQ(cmp2PairLists(&c.l, &d.l), 1);
    EXPECT_EQ(cmp2PairLists(&empty.l, &a.l), -1);
    EXPECT_EQ(cmp2PairLists(&a.l, &empty.l), 1);
    EXPECT_EQ(cmp2PairLists(&empty.l, &empty.l), 0);
    EXPECT_EQ(cmp2PairLists(&a.l, &a.l), 0);
}

// Random adds, deletes, merges and modifications against a std::set.
TEST(PairList, BehavesLikeASetUnderRandomOperations) {
    std::mt19937 rng(20261212);
    const int stride = 60;
    std::uniform_int_distribution<int> atom(0, stride - 1);
    std::uniform_int_distribution<int> op(0, 5);
    List list(stride, 10);
    std::set<int> model;
    // Same key as addPair builds: with stride 60, both (3, 7) and (7, 3) give 7 + 60 * 3 = 187.
    auto key = [&](int i, int j) { return i < j ? j + stride * i : i + stride * j; };
    auto randomList = [&](List& l, std::set<int>& m, int count) {
        for (int c = 0; c < count; ++c) {
            const int i = atom(rng), j = atom(rng);
            addPair(&l.l, i, j);
            m.insert(key(i, j));
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const int i = atom(rng), j = atom(rng);
        switch (op(rng)) {
            case 0:
            case 1:
                ASSERT_EQ(addPair(&list.l, i, j), 1);
                model.insert(key(i, j));
                break;
            case 2:
                delPair(&list.l, i, j);
                model.erase(key(i, j));
                break;
            case 3: {
                List other(stride, 4);
                std::set<int> m;
                // step % 17 gives 0 to 16 draws, so the source may be empty or may outgrow its
                // capacity of 4.
                randomList(other, m, step % 17);
                ASSERT_EQ(mergePairLists(&list.l, &other.l), 1);
                model.insert(m.begin(), m.end());
                break;
            }
            case 4: {
                List other(stride, 4);
                std::set<int> m;
                randomList(other, m, step % 13);
                delPairs(&list.l, &other.l);
                for (int k : m) model.erase(k);
                break;
            }
            default: {
                // Additions must be keys the target lacks.
                List add(stride, 4), remove(stride, 4);
                std::set<int> toAdd, toRemove;
                for (int c = 0; c < step % 11; ++c) {
                    const int a = atom(rng), b = atom(rng);
                    if (model.count(key(a, b)) == 0) {
                        addPair(&add.l, a, b);
                        toAdd.insert(key(a, b));
                    }
                }
                randomList(remove, toRemove, step % 7);
                ASSERT_EQ(modifyPairLists(&list.l, &add.l, &remove.l), 1);
                // Erase before insert: a key drawn for both lists was absent from the target and
                // must be present afterwards.
                for (int k : toRemove) model.erase(k);
                model.insert(toAdd.begin(), toAdd.end());
                break;
            }
        }
        // The set iterates in ascending order, so this checks sorting and uniqueness as well as
        // content. ASSERT stops at the first mismatch, because later steps build on the same list.
        ASSERT_EQ(list.keys(), std::vector<int>(model.begin(), model.end())) << "step " << step;
        ASSERT_LE(list.l.count, list.l.capacity);
        ASSERT_EQ(isPair(&list.l, i, j), model.count(key(i, j)) ? 1 : 0);
    }
}

// Keys are 32-bit: a list whose keys could overflow is refused up front,
// and an atom index past the stride is refused instead of aliasing a pair.
TEST(PairList, RefusesPairsPastTheKeyLimit) {
    PairList big{};
    EXPECT_EQ(initPairList(&big, kMaxPairStride + 1, 10), 0);
    EXPECT_EQ(addPair(&big, 1, 2), -1);
    freePairList(&big);

    List largest(kMaxPairStride, 4);
    EXPECT_EQ(addPair(&largest.l, kMaxPairStride - 1, kMaxPairStride - 1), 1);
    // With S as the stride, both atoms are S - 1, so the key is S * (S - 1) + S - 1 = S * S - 1,
    // the largest this stride can give.
    EXPECT_EQ(largest.l.keys[0], kMaxPairStride * kMaxPairStride - 1);
    EXPECT_LE(static_cast<long long>(kMaxPairStride) * kMaxPairStride - 1, INT_MAX);

    List list(10, 4);
    EXPECT_EQ(addPair(&list.l, 3, 10), -1);   // would alias the pair (4, 3)
    EXPECT_EQ(addPair(&list.l, -1, 2), -1);
    EXPECT_EQ(list.l.count, 0);
    EXPECT_EQ(isPair(&list.l, 3, 10), 0);
    // With stride 10 the last atom is 9. No partners are reported, so a null output buffer is
    // acceptable here.
    EXPECT_EQ(pairings(&list.l, 10, nullptr), 0);
}

}  // namespace
