// Verlet neighbour lists against brute force: the exact cut, short pairs
// left out, periodic faces (with an open axis), the rows of groups, the
// list installed in the molecule, and arrays too short.
#include "mechanics/energy/VerletList.h"

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using PairSet = std::set<std::pair<int, int>>;

// n atoms spread by a fixed recurrence over a 20 A cube centred on the
// origin, every fifth consecutive pair a short pair.
struct Cloud {
    int n;
    std::vector<double> x;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    // The seed is fixed, so a cloud of a given size is the same in each run. The low 8 bits of the
    // state are dropped, and the rest modulo 100000 gives coordinates from -10 (remainder 0) to
    // 9.9998 (remainder 99999). Unsigned wrap-around is part of the recurrence.
    explicit Cloud(int atoms) : n(atoms) {
        unsigned s = 12345u;
        for (int k = 0; k < 3 * n; ++k) {
            s = s * 1103515245u + 12345u;
            x.push_back(20.0 * ((s >> 8) % 100000) / 100000.0 - 10.0);
        }
        for (int m = 0; m < 3; ++m) mol->box[m] = 20.0;
        pars.mol = mol.get();
        pars.nAtoms = n;
        // With the skin of 1.5 below this gives the list cut-off of 5.5 that
        // AtomListsMatchBruteForce expects.
        pars.nbRanges[5] = 4.0;
        mol->explicitNb.skin = 1.5;
        initPairList(&pars.shortPairs, n, n);
        // The bound keeps the partner inside the cloud: 40 atoms give the eight pairs 0-1, 5-6, up
        // to 35-36, and 6 atoms give only 0-1.
        for (int a = 0; a + 1 < n; a += 5) addPair(&pars.shortPairs, a, a + 1);
    }
    // The arrays installed in the molecule are released with std::free. This body runs before the
    // unique_ptr deletes the molecule, so its pointers can still be read here.
    ~Cloud() {
        freePairList(&pars.shortPairs);
        std::free(mol->explicitNb.verletStart);
        std::free(mol->explicitNb.verletList);
        std::free(mol->explicitNb.refCoords);
    }

    // Brute force over the 27 images of each pair.
    PairSet brute(double cut, bool periodic) const {
        // Takes the shortest distance over the allowed images and keeps the pair once, as (lower,
        // higher). Shifts of one box length suffice because the coordinates span no more than one
        // box: 9 and -9 differ by 18, and the shift of -20 makes that -2.
        PairSet out;
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b) {
                if (isPair(&pars.shortPairs, a, b)) continue;
                double best = 1e300;
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j)
                        for (int k = -1; k <= 1; ++k) {
                            const int sh[3] = {i, j, k};
                            double d2 = 0.0;
                            bool allowed = true;
                            for (int m = 0; m < 3; ++m) {
                                // A shifted image counts only in a periodic run and only along a
                                // closed axis. The unshifted one is never barred, so the starting
                                // value of best is always replaced.
                                if (sh[m] != 0 && (!periodic || mol->explicitNb.openAxes[m])) allowed = false;
                                const double d = x[3 * a + m] - x[3 * b + m] + sh[m] * mol->box[m];
                                d2 += d * d;
                            }
                            if (allowed) best = std::fmin(best, d2);
                        }
                // The cut is inclusive: a pair at exactly the cut-off belongs to the list.
                if (best <= cut * cut) out.insert({a, b});
            }
        }
        return out;
    }
};

// Row r holds partners[start[r]] up to, but not including, partners[start[r + 1]], so start needs
// rows + 1 entries. The set would swallow a repeated partner, but the strictly ascending check
// reports it first.
PairSet listed(const int32_t* start, const int32_t* partners, int rows) {
    PairSet out;
    for (int r = 0; r < rows; ++r) {
        int previous = -1;
        for (int p = start[r]; p < start[r + 1]; ++p) {
            EXPECT_GT(partners[p], previous) << "row " << r << " not ascending";
            previous = partners[p];
            out.insert({r, partners[p]});
        }
    }
    return out;
}

TEST(VerletList, AtomListsMatchBruteForce) {
    struct Case {
        const char* name;
        int flags;
        int openAxis;  // -1 none
    };
    const Case cases[] = {{"free", 0, -1}, {"periodic", kEngPeriodicBox, -1}, {"periodic, z open", kEngPeriodicBox, 2}};
    for (const Case& c : cases) {
        // A new cloud for each case keeps flags, open axes and installed lists from leaking into
        // the next one.
        Cloud f(300);
        f.pars.engineFlags = c.flags;
        if (c.openAxis >= 0) f.mol->explicitNb.openAxes[c.openAxis] = 1;
        ASSERT_EQ(verletlist1(f.mol.get(), &f.pars, f.x.data()), 0);
        const MmExplicitNb& st = f.mol->explicitNb;
        const PairSet got = listed(st.verletStart, st.verletList, f.n);
        // 5.5 is the range of 4.0 plus the skin of 1.5.
        const PairSet want = f.brute(5.5, c.flags != 0);
        EXPECT_EQ(got, want) << c.name;
        // Guards against the comparison passing on two nearly empty sets.
        EXPECT_GT(want.size(), 100u);
        // The last rows are closed and the reference is the built geometry.
        EXPECT_EQ(st.verletStart[f.n - 1], st.verletStart[f.n]);
        // The set holds each pair once, so a pair listed twice would make the final row start
        // larger than this size.
        EXPECT_EQ(st.verletStart[f.n], static_cast<int32_t>(want.size()));
        EXPECT_EQ(std::vector<double>(st.refCoords, st.refCoords + 3 * f.n), f.x);
    }
}

TEST(VerletList, ExactCutAndPeriodicFace) {
    Cloud f(3);
    f.pars.nbRanges[5] = 6.0;
    f.mol->explicitNb.skin = 2.0;  // cut-off 8
    // Atoms 0 and 1 are exactly 8 apart, 0 and 2 are 7.5 apart, and 1 and 2 are 15.5 apart, so
    // only the last pair is out of reach without periodic images.
    f.x = {0.0, 0.0, 0.0, 8.0, 0.0, 0.0, -7.5, 0.0, 0.0};
    // The constructor made 0-1 a short pair, which would be left out whatever its distance. An
    // empty pair list lets the cut alone decide.
    freePairList(&f.pars.shortPairs);
    initPairList(&f.pars.shortPairs, 3, 2);
    int32_t start[4], partners[9];
    ASSERT_EQ(verletAtomsInto(&f.pars, f.x.data(), 8.0, start, 4, partners, 9), 0);
    EXPECT_EQ(listed(start, partners, 3), (PairSet{{0, 1}, {0, 2}}));
    // In the 20 A box atoms 1 (x = 8) and 2 (x = -7.5) are 4.5 A apart.
    f.pars.engineFlags = kEngPeriodicBox;
    ASSERT_EQ(verletAtomsInto(&f.pars, f.x.data(), 8.0, start, 4, partners, 9), 0);
    EXPECT_EQ(listed(start, partners, 3), (PairSet{{0, 1}, {0, 2}, {1, 2}}));
    // Just beyond the cut the pair goes.
    f.pars.engineFlags = 0;
    // The step is tiny but far above the rounding of a double near 8, so the squared distance
    // really does exceed 64.
    f.x[3] = 8.0 + 1e-12;
    ASSERT_EQ(verletAtomsInto(&f.pars, f.x.data(), 8.0, start, 4, partners, 9), 0);
    EXPECT_EQ(listed(start, partners, 3), (PairSet{{0, 2}}));
}

TEST(VerletList, GroupRowsListThemselvesFirst) {
    Cloud f(12);
    // Four groups of three consecutive atoms, pulled to four corners with
    // groups 0 and 1 close together.
    const double corner[4][3] = {{0, 0, 0}, {3, 0, 0}, {0, 30, 0}, {0, 0, 30}};
    // Within a group the offsets are 0, 0.3 or 0.6 on each axis. Groups 0 and 1 lie about 3 apart,
    // and the other corners about 30 away, well beyond the cut-off of 5.5.
    for (int a = 0; a < 12; ++a)
        for (int m = 0; m < 3; ++m) f.x[3 * a + m] = corner[a / 3][m] + 0.3 * ((a + m) % 3);
    // Both ends are inclusive: group 1 is atoms 3 to 5.
    std::vector<int32_t> first = {0, 3, 6, 9}, last = {2, 5, 8, 11};
    f.mol->groups.count = 4;
    f.mol->groups.first = first.data();
    f.mol->groups.last = last.data();
    ASSERT_EQ(verletlist(f.mol.get(), &f.pars, f.x.data()), 0);
    const MmExplicitNb& st = f.mol->explicitNb;
    EXPECT_EQ(listed(st.verletStart, st.verletList, 4), (PairSet{{0, 0}, {0, 1}, {1, 1}, {2, 2}, {3, 3}}));
    // The set has lost the order within a row, so the leading place of the group itself is checked
    // on the raw array.
    for (int g = 0; g < 4; ++g) EXPECT_EQ(st.verletList[st.verletStart[g]], g);
    // The molecule only borrowed these vectors, which are destroyed before the cloud, so the
    // pointers are taken out first.
    f.mol->groups.first = f.mol->groups.last = nullptr;
    f.mol->groups.count = 0;
}

TEST(VerletList, ShortArraysGiveStatus12) {
    Cloud f(40);
    CapturedOutput out;
    std::vector<int32_t> start(41), partners(40 * 40);
    // 40 atoms make 40 * 39 / 2 = 780 pairs, and the cut of 30 reaches all of them, so this
    // capacity cannot be too small.
    ASSERT_EQ(verletAtomsInto(&f.pars, f.x.data(), 30.0, start.data(), 41, partners.data(), 780), 0);
    EXPECT_EQ(start[40], 780 - 8);  // all pairs but the eight short ones
    // The list needs 780 - 8 = 772 partners, so 771 is short by exactly one. The next call has
    // room for the partners but lacks the closing entry of the 41 row starts.
    EXPECT_EQ(verletAtomsInto(&f.pars, f.x.data(), 30.0, start.data(), 41, partners.data(), 771), 12);
    EXPECT_EQ(verletAtomsInto(&f.pars, f.x.data(), 30.0, start.data(), 40, partners.data(), 780), 12);
    EXPECT_NE(out.take().find("needs 41 row starts and 772 partners"), std::string::npos);
}

TEST(VerletList, WholeFragmentsPerAtom) {
    Cloud f(6);
    // Fragment {0, 1, 2} near the origin, {3, 4, 5} with only atom 3 within
    // reach of atom 0; 0-1 is a short pair.
    f.x = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 20, 0, 0, 40, 0};
    std::vector<int32_t> order = {0, 1, 2, 3, 4, 5}, ff = {0, 3}, fl = {2, 5};
    f.mol->groups.order = order.data();
    f.mol->groups.fragmentCount = 2;
    f.mol->groups.fragmentFirst = ff.data();
    f.mol->groups.fragmentLast = fl.data();
    int32_t start[7], partners[36];
    // Atom 3 is 3, 3.16 and 3.61 away from atoms 0, 1 and 2, all within 3.7, so each of those rows
    // takes in 4 and 5 as well, however far off they are.
    ASSERT_EQ(verletlist1_new(&f.pars, f.x.data(), 3.7, start, 7, partners, 36), 0);
    // The short pair 0-1 is expected here, unlike in the lists of verletAtomsInto. Atoms 3, 4 and
    // 5 are 17 or more apart, so their rows stay empty.
    const PairSet want = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                          {2, 3}, {2, 4}, {2, 5}};
    EXPECT_EQ(listed(start, partners, 6), want);
    // Drops the borrowed vector pointers before the vectors go out of scope.
    f.mol->groups = MmChargeGroups{};
}

}  // namespace
