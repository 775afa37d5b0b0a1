/*
 * Checks the ring finder and the fragment lister on small molecules written out by hand. The
 * builders return 1-based bond lists, findRings turns such a list into a bond table and calls
 * find_rings, and a Found holds the arrays that come back. Rings are compared as sets of edges, so
 * neither the starting atom nor the direction matters, and the reference is an exhaustive search
 * over sets of bonds. The buildRingDS and find_fragments tests call those functions directly; ring
 * atoms from buildRingDS are zero-based, and those tests free the arrays themselves.
 */
#include "mechanics/forcefield/RingPerception.h"

#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using fixture::Bond;
using fixture::Capture;
using fixture::Molecule;

// Naphthalene: C1-C8, C4a = 9, C8a = 10 (aromatic), H 11-18 on C1-C8.
Molecule naphthalene() {
    // Eleven carbon bonds on ten atoms leave 11 - 10 + 1 = 2 independent rings. The outline around
    // both is a third cycle, but with ten bonds it is over the size limit.
    Molecule m{std::vector<int32_t>(10, 6), {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 9, 5}, {9, 10, 5}, {10, 1, 5},
                                            {9, 5, 5}, {5, 6, 5}, {6, 7, 5}, {7, 8, 5}, {8, 10, 5}}};
    for (int c = 1; c <= 8; ++c) {
        m.elements.push_back(1);
        // Numbers follow the order of push_back, so C1 gets hydrogen 11 and C8 gets 18; the fusion
        // carbons 9 and 10 get none.
        m.bonds.push_back({c, 10 + c, 1});
    }
    return m;
}

// Norbornane: bridgeheads C1 and C4, C2-C3, C5-C6, bridge C7; hydrogens.
Molecule norbornane() {
    // The two one-carbon-bridge rings have five atoms (1, 2, 3, 4, 7 and 1, 6, 5, 4, 7) and the
    // ring without C7 has six, which makes the three rings expected below.
    Molecule m{std::vector<int32_t>(7, 6),
               {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {6, 1, 1}, {1, 7, 1}, {7, 4, 1}}};
    const int hydrogens[7] = {1, 2, 2, 1, 2, 2, 2};
    for (int c = 0; c < 7; ++c)
        for (int h = 0; h < hydrogens[c]; ++h) {
            m.elements.push_back(1);
            // The element was pushed first, so the new size is already the 1-based number of this
            // hydrogen: 8 for the first one.
            m.bonds.push_back({c + 1, static_cast<int>(m.elements.size()), 1});
        }
    return m;
}

// Cubane: corners 1-4 on top, 5-8 below; one hydrogen each.
Molecule cubane() {
    Molecule m{std::vector<int32_t>(8, 6), {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}, {5, 6, 1}, {6, 7, 1},
                                           {7, 8, 1}, {8, 5, 1}, {1, 5, 1}, {2, 6, 1}, {3, 7, 1}, {4, 8, 1}}};
    for (int c = 1; c <= 8; ++c) {
        m.elements.push_back(1);
        m.bonds.push_back({c, 8 + c, 1});
    }
    return m;
}

// The gonane skeleton of the steroids (rings A, B, C of six, D of five),
// with an oxygen on C3 and methyls on C10 and C13 as in the androstanes.
Molecule steroid() {
    // No hydrogens are added: they lie in no ring and would only enlarge the brute-force search,
    // which already has 23 bonds to choose from.
    Molecule m{std::vector<int32_t>(17, 6),
               {{1, 2, 1},   {2, 3, 1},   {3, 4, 1},   {4, 5, 1},   {5, 10, 1},  {10, 1, 1},  {5, 6, 1},
                {6, 7, 1},   {7, 8, 1},   {8, 9, 1},   {9, 10, 1},  {8, 14, 1},  {14, 13, 1}, {13, 12, 1},
                {12, 11, 1}, {11, 9, 1},  {13, 17, 1}, {17, 16, 1}, {16, 15, 1}, {15, 14, 1}}};
    // These become atoms 18 (oxygen), 19 and 20 (methyl carbons), the numbers used by the bonds on
    // the next line.
    m.elements.insert(m.elements.end(), {8, 6, 6});
    m.bonds.insert(m.bonds.end(), {{3, 18, 2}, {10, 19, 1}, {13, 20, 1}});
    return m;
}

using EdgeSet = std::set<std::pair<int, int>>;

// The modulo closes the ring from the last atom back to the first, and each edge is stored smaller
// atom first. Atoms 1, 5, 3 give {1,5}, {3,5}, {1,3}, the same set as 3, 5, 1.
EdgeSet edgesOfRing(const int32_t* atoms, int size) {
    EdgeSet e;
    for (int p = 0; p < size; ++p) {
        const int a = atoms[p], b = atoms[(p + 1) % size];
        e.insert({std::min(a, b), std::max(a, b)});
    }
    return e;
}

// Every simple cycle of at most maxSize bonds, by trying every set of
// 3..maxSize bonds: a set is a simple cycle when each of its atoms has
// exactly two of its bonds and the set is connected.
std::set<EdgeSet> bruteForceCycles(const Molecule& m, int maxSize) {
    // Edges are stored smaller atom first, as in edgesOfRing, so that sets from both sides can be
    // compared directly.
    std::vector<std::pair<int, int>> edges;
    for (const Bond& b : m.bonds) edges.push_back({std::min(b.a, b.b), std::max(b.a, b.b)});
    std::set<EdgeSet> cycles;
    std::vector<int> pick;
    // Each call adds only bonds with an index of at least `from`, so every set of bonds is tried
    // once, in rising order. The work grows very fast with the bond count: the 20 bonds of cubane
    // have 125970 sets of eight alone, so test molecules must stay small.
    std::function<void(size_t)> choose = [&](size_t from) {
        if (pick.size() >= 3) {
            // Atom numbers are 1-based, so slot 0 stays unused.
            std::vector<int> degree(m.elements.size() + 1, 0);
            for (int e : pick) {
                ++degree[edges[e].first];
                ++degree[edges[e].second];
            }
            bool ok = true;
            std::vector<int> atoms;
            for (size_t a = 1; a < degree.size(); ++a) {
                if (degree[a] != 0 && degree[a] != 2) ok = false;
                if (degree[a] == 2) atoms.push_back(static_cast<int>(a));
            }
            // At least three bonds are picked here, so a set that passes has atoms and atoms[0]
            // exists.
            if (ok && atoms.size() == pick.size()) {
                // Connected: walk from the first atom along the picked bonds.
                std::set<int> seen{atoms[0]};
                // Picked bonds are in list order, not in walking order, so the pass is repeated
                // until no bond has just one end in `seen`.
                for (bool grew = true; grew;) {
                    grew = false;
                    for (int e : pick) {
                        const bool f = seen.count(edges[e].first) > 0, s = seen.count(edges[e].second) > 0;
                        if (f != s) {
                            seen.insert(f ? edges[e].second : edges[e].first);
                            grew = true;
                        }
                    }
                }
                // The degree test alone would accept two separate rings. The top and bottom faces
                // of cubane are eight bonds with two at each of eight atoms, but the walk reaches
                // only four of them.
                if (seen.size() == atoms.size()) {
                    EdgeSet es;
                    for (int e : pick) es.insert(edges[e]);
                    cycles.insert(es);
                }
            }
        }
        // The limit is tested after the set itself has been examined, so cycles of exactly maxSize
        // bonds are included.
        if (static_cast<int>(pick.size()) == maxSize) return;
        for (size_t e = from; e < edges.size(); ++e) {
            pick.push_back(static_cast<int>(e));
            choose(e + 1);
            pick.pop_back();
        }
    };
    choose(0);
    return cycles;
}

// Owns the arrays that find_rings allocates and frees them at the end of the test, also when an
// ASSERT leaves it early. Pass it by pointer: a copy would free the same arrays a second time.
// ringCount must keep the value find_rings wrote, because free_Ring needs it.
struct Found {
    int ringCount = 0, fragmentCount = 0;
    Ring* rings = nullptr;
    MmFragment* fragments = nullptr;
    int32_t* fragmentAtoms = nullptr;
    ~Found() {
        free_Ring(ringCount, rings);
        std::free(fragments);
        std::free(fragmentAtoms);
    }
};

// Returns the status of find_rings, 0 on success. Use a fresh Found for each call, since the
// pointers of an earlier result would be overwritten without being freed.
int findRings(const Molecule& m, Found* f, int mode = 0) {
    fixture::BondTable table(static_cast<int>(m.elements.size()), m.bonds);
    return find_rings(static_cast<int>(m.elements.size()), table.data(), kTypingMaxRingSize, &f->ringCount,
                      &f->rings, mode, m.elements.data(), &f->fragmentCount, &f->fragments, &f->fragmentAtoms);
}

TEST(RingPerception, AgreesWithBruteForceEnumeration) {
    struct Case { const char* name; Molecule m; int rings; };
    // Cubane has 6 faces, 16 cycles of six bonds and 6 of eight. In the steroid, two fused rings
    // have an outline of at least nine bonds (five plus six, less the shared bond counted twice),
    // so only the four single rings count.
    const Case cases[] = {{"naphthalene", naphthalene(), 2},
                          {"norbornane", norbornane(), 3},
                          {"cubane", cubane(), 6 + 16 + 6},
                          {"steroid", steroid(), 4}};
    for (const Case& c : cases) {
        Found f;
        ASSERT_EQ(findRings(c.m, &f), 0) << c.name;
        std::set<EdgeSet> found;
        for (int r = 0; r < f.ringCount; ++r) {
            const Ring& ring = f.rings[r];
            found.insert(edgesOfRing(ring.atoms, ring.size));
            // Canonical form: smallest atom first, second below the last.
            EXPECT_EQ(*std::min_element(ring.atoms, ring.atoms + ring.size), ring.atoms[0]) << c.name;
            EXPECT_LT(ring.atoms[1], ring.atoms[ring.size - 1]) << c.name;
            // Rings must come in non-decreasing key order, so each is compared with the one before
            // it.
            if (r > 0) {
                EXPECT_LE(ringKey(f.rings[r - 1]), ringKey(ring)) << c.name << " ring " << r;
            }
        }
        // The set merges equal rings, so a ring listed twice would make it smaller than ringCount.
        // Comparing the sets alone would not show that.
        EXPECT_EQ(found.size(), static_cast<size_t>(f.ringCount)) << c.name << ": a ring was listed twice";
        EXPECT_EQ(found, bruteForceCycles(c.m, kTypingMaxRingSize)) << c.name;
        EXPECT_EQ(f.ringCount, c.rings) << c.name;
        EXPECT_EQ(f.fragmentCount, 1) << c.name;
    }
}

// Two 4-rings (2, 1029, 7, 1100) and (3, 5, 7, 1100) share their atoms from
// the third on, and a key of 32 bits built as first << 20 + second * 1024 +
// third gives both the same value: such a key would drop the second ring.
TEST(RingPerception, RingsOfLargeMoleculesDoNotAlias) {
    // Only seven bonds are needed, but atom numbers above 1023 are what make the keys collide: 2 *
    // 1048576 + 1029 * 1024 + 7 and 3 * 1048576 + 5 * 1024 + 7 are both 3150855.
    const Molecule m{std::vector<int32_t>(1100, 6),
                     {{2, 1029, 1}, {1029, 7, 1}, {7, 1100, 1}, {1100, 2, 1}, {3, 5, 1}, {5, 7, 1}, {1100, 3, 1}}};
    Found f;
    ASSERT_EQ(findRings(m, &f), 0);
    std::set<EdgeSet> found;
    for (int r = 0; r < f.ringCount; ++r) found.insert(edgesOfRing(f.rings[r].atoms, f.rings[r].size));
    EXPECT_EQ(found, bruteForceCycles(m, kTypingMaxRingSize));
    // The third ring is the outline without the shared bond 7-1100: 2, 1029, 7, 5, 3, 1100.
    EXPECT_EQ(f.ringCount, 3);
    EXPECT_LT(ringKey(f.rings[0]), ringKey(f.rings[f.ringCount - 1]));
}

// The ring must start at atom 1 and go on to the smaller of its two neighbours. Those are 5 and 6,
// so the order is 1, 5, 3, 4, 2, 6 rather than the reverse.
TEST(RingPerception, CyclohexaneIsCanonical) {
    // Atoms numbered around the ring starting away from the smallest.
    const Molecule m{std::vector<int32_t>(6, 6), {{4, 2, 1}, {2, 6, 1}, {6, 1, 1}, {1, 5, 1}, {5, 3, 1}, {3, 4, 1}}};
    Found f;
    ASSERT_EQ(findRings(m, &f), 0);
    ASSERT_EQ(f.ringCount, 1);
    EXPECT_EQ(std::vector<int>(f.rings[0].atoms, f.rings[0].atoms + 6), (std::vector<int>{1, 5, 3, 4, 2, 6}));
}

// Atoms 1 and 2 form one fragment, and atoms 3 and 4 are one each. The fragment array has one
// entry more than fragmentCount, whose start is the atom count; fragment k therefore covers the
// positions from its start up to the next start.
TEST(RingPerception, NoRingsAndIsolatedAtoms) {
    const Molecule m{{6, 6, 8, 11}, {{1, 2, 1}}};
    Found f;
    ASSERT_EQ(findRings(m, &f), 0);
    EXPECT_EQ(f.ringCount, 0);
    EXPECT_EQ(f.rings, nullptr);
    EXPECT_EQ(f.fragmentCount, 3);
    EXPECT_EQ(f.fragments[0].start, 0);
    EXPECT_EQ(f.fragments[1].start, 2);
    EXPECT_EQ(f.fragments[2].start, 3);
    EXPECT_EQ(f.fragments[3].start, 4);
}

// The modulo joins atom 9 back to atom 1, giving a single ring of nine atoms and no smaller one.
TEST(RingPerception, LargerRingsThanTheMaximumAreLeftOut) {
    Molecule m{std::vector<int32_t>(9, 6), {}};
    for (int a = 1; a <= 9; ++a) m.bonds.push_back({a, a % 9 + 1, 1});
    Found f;
    ASSERT_EQ(findRings(m, &f), 0);
    EXPECT_EQ(f.ringCount, 0);
}

TEST(RingPerception, BackboneComesFirstInMode2) {
    // Propanol C1-C2-C3-O4 with hydrogens 5-7 on C1: the heavy chain is the backbone.
    const Molecule m{{6, 6, 6, 8, 1, 1, 1}, {{1, 5, 1}, {1, 6, 1}, {1, 7, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}};
    Found f;
    ASSERT_EQ(findRings(m, &f, 2), 0);
    ASSERT_EQ(f.fragmentCount, 1);
    const int spine = f.fragments[0].backbone;
    // The first `backbone` entries of the fragment's atoms are its backbone. They are sorted
    // because std::includes needs sorted ranges.
    std::vector<int> backbone(f.fragmentAtoms, f.fragmentAtoms + spine);
    std::sort(backbone.begin(), backbone.end());
    // The heaviest path runs from a hydrogen of C1 to the oxygen.
    EXPECT_EQ(spine, 5);
    // Which of the three equal hydrogens starts the path is left open; only the four heavy atoms
    // are required.
    const std::vector<int> heavy = {1, 2, 3, 4};
    EXPECT_TRUE(std::includes(backbone.begin(), backbone.end(), heavy.begin(), heavy.end()));
    EXPECT_EQ(f.fragments[1].start, 7);
}

TEST(RingPerception, BuildRingDSMakesZeroBasedListsAndTheRingTable) {
    const Molecule m = cubane();
    fixture::BondTable table(16, m.bonds);
    // Six slots for each of 16 atoms, filled with 7 so that the -1 expected for a hydrogen can
    // only come from buildRingDS.
    std::vector<int32_t> ringTable(6 * 16, 7);
    Ring* rings = nullptr;
    MmFragment* fragments = nullptr;
    int32_t* atoms = nullptr;
    int ringCount = 0, fragmentCount = 0;
    Capture capture;
    ASSERT_EQ(buildRingDS(16, 3, table.data(), m.elements.data(), &rings, &fragments, &atoms, ringTable.data(),
                          &ringCount, &fragmentCount, nullptr),
              0);
    EXPECT_EQ(capture.output(), "\nFound 28 rings and 1 fragments.\n");
    // Zero here is atom 1 of the molecule; find_rings itself gives 1-based atoms.
    EXPECT_EQ(rings[0].atoms[0], 0);
    for (int a = 0; a < 8; ++a) {
        // Every corner lies in three 4-rings and more larger ones: its six
        // slots end up holding the smallest rings, the 4-rings among them.
        int fours = 0;
        for (int s = 0; s < 6; ++s) {
            // The slot must be checked before it is used as an index into rings, since an empty
            // slot holds -1.
            ASSERT_GE(ringTable[6 * a + s], 0);
            if (rings[ringTable[6 * a + s]].size == 4) ++fours;
        }
        EXPECT_EQ(fours, 3) << "atom " << a;
    }
    for (int s = 0; s < 6; ++s) EXPECT_EQ(ringTable[6 * 8 + s], -1) << "hydrogens are in no ring";
    EXPECT_EQ(atoms[0], 0);
    free_Ring(ringCount, rings);
    std::free(fragments);
    std::free(atoms);
}

TEST(RingPerception, BuildRingDSPrintsFragmentsAndRings) {
    const Molecule m{{6, 6, 6}, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}}};
    fixture::BondTable table(3, m.bonds);
    std::vector<int32_t> ringTable(18);
    Ring* rings = nullptr;
    MmFragment* fragments = nullptr;
    int32_t* atoms = nullptr;
    int ringCount = 0, fragmentCount = 0;
    MerckPars pars{};
    // Each label takes four bytes, padded with zero bytes, to match labelWidth. The padding must
    // not show up in the printed names.
    const char labels[] = "C1\0\0C2\0\0C3\0\0";
    pars.labels = labels;
    pars.labelWidth = 4;
    Capture capture;
    ASSERT_EQ(buildRingDS(3, kRunFlagBackbone | 4, table.data(), m.elements.data(), &rings, &fragments, &atoms,
                          ringTable.data(), &ringCount, &fragmentCount, &pars),
              0);
    // The output is searched in pieces because the order of the backbone atoms is not fixed by
    // this test.
    EXPECT_NE(capture.output().find("Fragment   1 : Backbone "), std::string::npos) << capture.output();
    EXPECT_NE(capture.output().find("[3 atoms]\n"), std::string::npos) << capture.output();
    EXPECT_NE(capture.output().find("Ring   1 :   C1   C2   C3\n"), std::string::npos) << capture.output();
    free_Ring(ringCount, rings);
    std::free(fragments);
    std::free(atoms);
}

TEST(RingPerception, FindFragmentsFollowsEveryBond) {
    // A ligand point 4 joined by zero-order bonds still belongs to its fragment.
    const Molecule m{{6, 6, 26, 0, 8}, {{1, 2, 1}, {3, 4, 0}, {4, 1, 0}}};
    fixture::BondTable table(5, m.bonds);
    // One entry more than there are atoms: five unbonded atoms would be five fragments plus the
    // end entry.
    std::vector<MmFragment> fragments(6);
    std::vector<int32_t> order(5);
    int count = 0;
    find_fragments(5, table.data(), &count, fragments.data(), order.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 4, 3, 5}));
    EXPECT_EQ(fragments[0].start, 0);
    EXPECT_EQ(fragments[1].start, 4);
    EXPECT_EQ(fragments[2].start, 5);
}

}  // namespace
