// Hydrogen growing: RDKit skeletons (tools/builder/make_hydrogen_cases.py)
// and the recipes' own cases.
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include <algorithm>
#include <vector>

#include "CLMacGUI/model/Hydrogens.h"

namespace {

// One atom line of the case file. The element, geometry and position rebuild the heavy atom;
// hydrogens and angles are what growing must then produce. The angles are in degrees, one for each
// pair of a grown hydrogen and a heavy neighbour, and must be stored in ascending order because
// only the measured ones are sorted before the comparison.
struct SkeletonAtom {
    int z, geometry;
    double p[3];
    int hydrogens;
    std::vector<double> angles;
};
struct Skeleton {
    std::string name;
    std::vector<SkeletonAtom> atoms;
    // Two zero-based indices into atoms, then the value handed to insertLink as its last argument.
    std::vector<std::array<int, 3>> bonds;
};

// Sorts the lines by their prefix. A bonds line must come after a skeleton line, since out.back()
// needs an element. After the first skeleton, a line with neither prefix becomes an atom, so stray
// text or blank lines belong only above it. A file that does not open gives an empty list, which
// the caller's count of 200 catches.
std::vector<Skeleton> readSkeletons() {
    std::vector<Skeleton> out;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/hydrogen_cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("skeleton ", 0) == 0) {
            out.push_back(Skeleton{line.substr(9), {}, {}});
        } else if (line.rfind("bonds", 0) == 0) {
            std::istringstream w(line.substr(5));
            std::string b;
            while (w >> b) {
                std::array<int, 3> bond{};
                // "0-1:2" becomes {0, 1, 2}.
                std::sscanf(b.c_str(), "%d-%d:%d", &bond[0], &bond[1], &bond[2]);
                out.back().bonds.push_back(bond);
            }
        } else if (!out.empty()) {
            std::istringstream w(line);
            SkeletonAtom a{};
            w >> a.z >> a.geometry >> a.p[0] >> a.p[1] >> a.p[2] >> a.hydrogens;
            // The angles fill the rest of the line, so their number varies and may be zero.
            double x;
            while (w >> x) a.angles.push_back(x);
            out.back().atoms.push_back(a);
        }
    }
    return out;
}

// Follows the links to their far ends, which may be stored as a or b, and returns either the free
// valences or the real neighbours. The result keeps the order of the link array, which the checks
// by index below depend on.
std::vector<_Center*> linked(const _Center* c, bool valences) {
    std::vector<_Center*> out;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Center* n = c->links[i]->a == c ? c->links[i]->b : c->links[i]->a;
        if (((n->flags & kCenterFreeValence) != 0) == valences) out.push_back(n);
    }
    return out;
}

// The angle in degrees at q, the middle argument.
double angleAt(const _Center* p, const _Center* q, const _Center* r) {
    const double a[3] = {p->x, p->y, p->z}, b[3] = {q->x, q->y, q->z}, c[3] = {r->x, r->y, r->z};
    return V_Angle3d(a, b, c) * 180 / M_PI;
}

}  // namespace

using HydrogensTest = BuilderFixture;

TEST_F(HydrogensTest, RdkitSkeletonsGetTheirHydrogensAtStandardLengthsAndAngles) {
    std::vector<Skeleton> skeletons = readSkeletons();
    ASSERT_EQ(skeletons.size(), 200u);
    for (const Skeleton& s : skeletons) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        std::vector<_Center*> heavy;
        // heavy keeps the order of the file's atoms, so bond indices and expected values apply to
        // it directly.
        for (const SkeletonAtom& a : s.atoms) heavy.push_back(atom(a.z, a.p[0], a.p[1], a.p[2], a.geometry));
        for (const auto& b : s.bonds) insertLink(molecule, heavy[b[0]], heavy[b[1]], b[2]);
        for (size_t i = 0; i < heavy.size(); ++i) {
            int asked = GrowHydrogensForType(molecule, heavy[i], s.atoms[i].geometry);
            EXPECT_EQ(asked, s.atoms[i].hydrogens) << "atom " << i;
        }
        // Measured only after the whole skeleton has grown, so a later growth that disturbed an
        // earlier centre would show here.
        for (size_t i = 0; i < heavy.size(); ++i) {
            _Center* c = heavy[i];
            std::vector<_Center*> grown = linked(c, true);
            ASSERT_EQ(static_cast<int>(grown.size()), s.atoms[i].hydrogens) << "atom " << i;
            std::vector<double> angles;
            for (_Center* h : grown) {
                double length = 0;
                // Uses the centre's geometry as growing left it, not the value read from the file.
                findBondLength(c->atomicNumber, c->geometry, 1, kGeometryTerminal, 1, &length);
                EXPECT_NEAR(GetCenterDistance(c, h), length, 1e-9);
                // Three hydrogens beside one neighbour give three angles, two beside two
                // neighbours give four.
                for (_Center* n : linked(c, false)) angles.push_back(angleAt(h, c, n));
            }
            // The order of growth need not match the file's, so the angles are compared by rank.
            std::sort(angles.begin(), angles.end());
            ASSERT_EQ(angles.size(), s.atoms[i].angles.size()) << "atom " << i;
            // The recipe for two valences between two neighbours keeps a
            // fixed H-C-H angle where RDKit opens it with the heavy-atom
            // angle: there up to 4.5 degrees (wide and narrow C-C-C angles).
            bool fixedPair = c->geometry == kGeometryTetrahedral && grown.size() == 2 && linked(c, false).size() == 2;
            double tolerance = fixedPair ? 4.5 : 2.0;
            for (size_t k = 0; k < angles.size(); ++k)
                EXPECT_NEAR(angles[k], s.atoms[i].angles[k], tolerance) << "atom " << i << " angle " << k;
        }
    }
}

TEST_F(HydrogensTest, GrowthCodesAndRecipes) {
    // Code 33 on a carbon with one neighbour: three (33 - 30) staggered
    // valences.
    _Center* c = atom(6, 0, 0, 0);
    _Center* n = atom(6, 1.54, 0, 0);
    insertLink(molecule, c, n, 1);
    c->hydrogenGrowth = 33;
    growHydrogens(molecule);
    std::vector<_Center*> grown = linked(c, true);
    ASSERT_EQ(grown.size(), 3u);
    for (size_t i = 0; i < grown.size(); ++i) {
        EXPECT_NEAR(angleAt(grown[i], c, n), 109.47, 0.05);
        EXPECT_EQ(grown[i]->hydrogenGrowth, 0);
        for (size_t j = i + 1; j < grown.size(); ++j) EXPECT_NEAR(angleAt(grown[i], c, grown[j]), 109.47, 0.05);
    }
    // Two valences on a centre with two neighbours: symmetric to their
    // plane, 109.47 degrees apart.
    _Center* o = atom(8, 10, 0, 0);
    _Center* a = atom(6, 11, 1, 0);
    _Center* b = atom(6, 9, 1, 0);
    insertLink(molecule, o, a, 1);
    insertLink(molecule, o, b, 1);
    growsp3(molecule, 2, o);
    grown = linked(o, true);
    ASSERT_EQ(grown.size(), 2u);
    // The neighbours lie in the plane z = 0, so mirrored valences share x and have opposite z.
    EXPECT_NEAR(grown[0]->z, -grown[1]->z, 1e-9);
    EXPECT_NEAR(grown[0]->x, grown[1]->x, 1e-9);
    EXPECT_NEAR(angleAt(grown[0], o, grown[1]), 109.47, 0.05);
    // One valence between two opposite neighbours: nothing.
    _Center* m = atom(6, 20, 0, 0);
    // The neighbours sit 1.5 to either side along x: their directions cancel and leave no side for
    // a valence to point to.
    insertLink(molecule, m, atom(6, 21.5, 0, 0), 1);
    insertLink(molecule, m, atom(6, 18.5, 0, 0), 1);
    growsp3(molecule, 1, m);
    EXPECT_TRUE(linked(m, true).empty());
    // Isolated centres: along the axes of the tables.
    struct Isolated {
        int count, hybrid;
        std::vector<std::array<double, 3>> directions;
    };
    // The rounded digits matter. {1, -1.732, 0} normalizes to x = 0.500011, while the exact root
    // of three would give 0.5, a difference beyond the 1e-6 allowed below. The rows also fix the
    // order in which the valences are linked.
    const Isolated isolated[] = {
        {1, 1, {{1, 0, 0}}},
        {2, 1, {{1, 0, 0}, {-1, 0, 0}}},
        {3, 2, {{1, -1.732, 0}, {1, 1.732, 0}, {-2, 0, 0}}},
        {4, 3, {{0.707, -1.732, 1}, {0.707, 1.732, 1}, {0.707, 0, -2}, {-2.121, 0, 0}}},
    };
    for (const Isolated& k : isolated) {
        // The centres share one position but no links, so linked() sees only the valences of the
        // current one.
        _Center* x = atom(6, 50, 50, 50);
        if (k.hybrid == 1) growsp(molecule, k.count, x);
        else if (k.hybrid == 2) growsp2(molecule, k.count, x);
        else growsp3(molecule, k.count, x);
        grown = linked(x, true);
        ASSERT_EQ(grown.size(), k.directions.size());
        for (size_t i = 0; i < grown.size(); ++i) {
            double d[3] = {grown[i]->x - 50, grown[i]->y - 50, grown[i]->z - 50};
            double e[3] = {k.directions[i][0], k.directions[i][1], k.directions[i][2]};
            V_Normd(d);
            V_Normd(e);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(d[j], e[j], 1e-6);
        }
    }
}

TEST_F(HydrogensTest, NothingNeededLeavesTheCentreAlone) {
    _Center* c = atom(6, 0, 0, 0, kGeometryTetrahedral);
    // Four fluorines already fill the carbon's four bonds.
    for (int i = 0; i < 4; ++i) insertLink(molecule, c, atom(9, i, 1, 0, kGeometryTerminal), 1);
    EXPECT_EQ(GrowHydrogensForType(molecule, c, 0), 0);
    EXPECT_EQ(c->geometry, kGeometryTetrahedral);
    _Center* bare = atom(6, 5, 5, 5, kGeometryTetrahedral);
    _Center* n = atom(6, 6.5, 5, 5, kGeometryTetrahedral);
    insertLink(molecule, bare, n, 1);
    EXPECT_EQ(GrowHydrogensForType(molecule, bare, 0), 3);
    // One bond to the neighbour plus the three grown valences.
    EXPECT_EQ(bare->geometry, 4);  // its link count
}

TEST_F(HydrogensTest, MoveCenterToSP2PutsTheValenceOnItsNewOwner) {
    _Center* owner = atom(6, 0, 0, 0, kGeometryTrigonal);
    _Center* n1 = atom(6, 1.4, 0, 0);
    _Center* n2 = atom(6, -0.7, 1.2, 0);
    insertLink(molecule, owner, n1, 1);
    insertLink(molecule, owner, n2, 1);
    _Center* old = atom(6, 10, 0, 0);
    _Center* h = freeValence(old, 11, 0, 0);
    _Link* l = h->links[0];
    // Only the old centre's list drops the link; l itself still names that centre, so the call has
    // to exchange that end and append l to the new owner's list.
    pointerArrayRemove(old->links, &old->linkCount, l);
    MoveCenterToSP2(owner, h);
    EXPECT_TRUE(l->a == owner || l->b == owner);
    EXPECT_EQ(owner->links[owner->linkCount - 1], l);
    // The neighbours are at unequal distances, 1.4 and about 1.389, so a direction weighted by
    // bond length would miss this equality.
    EXPECT_NEAR(angleAt(h, owner, n1), angleAt(h, owner, n2), 1e-9);
    double length = 0;
    findBondLength(6, kGeometryTrigonal, 1, kGeometryTerminal, 1, &length);
    EXPECT_NEAR(GetCenterDistance(owner, h), length, 1e-9);
}
