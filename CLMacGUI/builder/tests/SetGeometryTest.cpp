// Setting distances, angles and dihedrals against the numpy reference of
// tools/builder/make_set_geometry_cases.py, and the refusals.
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include <vector>

#include "CLMacGUI/builder/SetGeometry.h"
#include "CLMacGUI/model/OVString.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// One record of the reference file. Entities are tokens: an A with an atom index, or another
// letter with a point index. values[k] is applied expecting the return code results[k], and
// expected holds the coordinates after the whole list of values has been applied, in the atom
// order of input. A bond is two atom indices and an order; each entry of points lists the atoms
// that anchor one point.
struct GeometryCase {
    std::string name, op;
    std::vector<std::string> entities;
    std::vector<double> values;
    std::vector<int> results;
    std::vector<int> z;
    std::vector<std::array<double, 3>> input, expected;
    std::vector<std::array<int, 3>> bonds;
    std::vector<std::vector<int>> points;
};

// The layout is positional: after a "case" line come values, results, atoms, one row per atom,
// bonds, point rows, "expected" and again one row per atom. A file that cannot be opened gives an
// empty vector, so callers must check that they got cases.
std::vector<GeometryCase> readCases() {
    std::vector<GeometryCase> cases;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/set_geometry_cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string word;
        head >> word;
        // Anything between two cases that does not start with "case" is skipped here.
        if (word != "case") continue;
        GeometryCase c;
        head >> c.name >> c.op;
        std::string e;
        while (head >> e) c.entities.push_back(e);
        // Consumes exactly one line per call, so the calls below must keep the order of the file.
        // A wrong key only records a failure and parsing goes on.
        auto words = [&](const char* key) {
            std::getline(in, line);
            std::istringstream w(line);
            std::string k;
            w >> k;
            EXPECT_EQ(k, key) << c.name;
            return std::vector<std::string>(std::istream_iterator<std::string>(w), {});
        };
        for (const std::string& v : words("values")) c.values.push_back(std::stod(v));
        for (const std::string& r : words("results")) c.results.push_back(std::stoi(r));
        // The count governs two blocks: the input rows below and the expected rows at the end of
        // the case.
        int n = std::stoi(words("atoms")[0]);
        for (int i = 0; i < n; ++i) {
            std::getline(in, line);
            std::istringstream a(line);
            int z;
            std::array<double, 3> p;
            a >> z >> p[0] >> p[1] >> p[2];
            c.z.push_back(z);
            c.input.push_back(p);
        }
        for (const std::string& b : words("bonds")) {
            std::array<int, 3> bond;
            // "0-1:2" becomes {0, 1, 2}: a bond of order 2 between atoms 0 and 1.
            std::sscanf(b.c_str(), "%d-%d:%d", &bond[0], &bond[1], &bond[2]);
            c.bonds.push_back(bond);
        }
        while (std::getline(in, line) && line != "expected") {
            // Drops a six-character prefix and keeps the anchor indices; substr throws on a
            // shorter row.
            std::istringstream p(line.substr(6));
            std::vector<int> anchors(std::istream_iterator<int>(p), {});
            c.points.push_back(anchors);
        }
        for (int i = 0; i < n; ++i) {
            std::getline(in, line);
            std::istringstream a(line);
            std::array<double, 3> p;
            a >> p[0] >> p[1] >> p[2];
            c.expected.push_back(p);
        }
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

class SetGeometryTest : public BuilderFixture {
  protected:
    // Atoms go in first and in file order, because bonds, points and entity tokens name them by
    // index through centre(). verifyFragments runs last, when the links and points are in place.
    void build(const GeometryCase& c) {
        for (size_t i = 0; i < c.z.size(); ++i)
            insertAtom(molecule, nullptr, c.z[i], c.z[i] == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0,
                       c.input[i][0], c.input[i][1], c.input[i][2]);
        for (const auto& b : c.bonds) insertLink(molecule, centre(b[0]), centre(b[1]), b[2]);
        for (const auto& anchors : c.points) {
            std::vector<_Center*> list;
            for (int a : anchors) list.push_back(centre(a));
            points.push_back(insertPoint(molecule, list.data(), static_cast<int>(list.size())));
        }
        verifyFragments(molecule);
    }
    // Turns a token into the kind and pointer pair that the setters take for each entity. A point
    // token indexes the points member, so build() must have run for the same case.
    std::pair<int, void*> entity(const std::string& e) {
        int i = std::stoi(e.substr(1));
        if (e[0] == 'A') return {kGeometryEntityAtom, centre(i)};
        return {kGeometryEntityPoint, points[static_cast<size_t>(i)]};
    }
    // Filled by build() in file order. A test that builds several cases must clear it in between,
    // or point 0 would still be that of an earlier case.
    std::vector<_Point*> points;
};

TEST_F(SetGeometryTest, MovesTheReferenceSideToTheValue) {
    std::vector<GeometryCase> cases = readCases();
    // Without this a missing or cut-off data file would leave the loop with little or nothing to
    // check, and the test would pass.
    ASSERT_GE(cases.size(), 20u);
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The molecule is emptied for each case so that centre(i) again means atom i of the case.
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        points.clear();
        build(c);
        std::vector<std::pair<int, void*>> es;
        for (const std::string& e : c.entities) es.push_back(entity(e));
        // Declared outside the value loop, so setAngle gets the same array for every value of a
        // case, including whatever an earlier call left in it.
        double axis[3] = {0, 0, 0};
        OVClearAlerts();
        // The values are applied one after another without rebuilding, so each setting starts from
        // the geometry the previous one left.
        for (size_t k = 0; k < c.values.size(); ++k) {
            double v = c.values[k];
            int result;
            if (c.op == "distance") result = setDistance(molecule, es[0].first, es[0].second, es[1].first, es[1].second, v);
            else if (c.op == "angle")
                result = setAngle(molecule, es[0].first, es[0].second, es[1].first, es[1].second, es[2].first,
                                  es[2].second, v, axis);
            else
                result = setDihedral(molecule, es[0].first, es[0].second, es[1].first, es[1].second, es[2].first,
                                     es[2].second, es[3].first, es[3].second, v);
            EXPECT_EQ(result, c.results[k]) << "setting " << k;
        }
        // A refusal says why before anything moves.
        if (c.results.back() != 0) {
            // The alerts were cleared before the first value, so a count of one also means that
            // the other settings of the case raised none.
            EXPECT_EQ(OVShownAlerts().size(), 1u);
        }
        for (size_t i = 0; i < c.z.size(); ++i) {
            _Center* a = centre(static_cast<int>(i));
            const auto& want = c.expected[i];
            // Exact comparison works because both sides were parsed from text: equal numbers in
            // the file mark an atom that must stay put.
            if (want == c.input[i]) {
                // The fixed side is untouched to the bit.
                EXPECT_EQ(a->x, want[0]) << i;
                EXPECT_EQ(a->y, want[1]) << i;
                EXPECT_EQ(a->z, want[2]) << i;
            } else {
                EXPECT_NEAR(a->x, want[0], 1e-9) << i;
                EXPECT_NEAR(a->y, want[1], 1e-9) << i;
                EXPECT_NEAR(a->z, want[2], 1e-9) << i;
            }
        }
        // The measurements below need a setting that succeeded and an atom as the first entity;
        // the other cases rest on the coordinate check above.
        if (c.results.back() != 0 || es[0].first != kGeometryEntityAtom) continue;
        // The value is met.
        double v = c.values.back();
        _Center* a0 = static_cast<_Center*>(es[0].second);
        _Center* a1 = static_cast<_Center*>(es[1].second);
        if (c.op == "distance" && es[1].first == kGeometryEntityAtom) {
            // A negative value puts the atom on the opposite side, while a measured distance is
            // positive: -1.5 must read as 1.5.
            EXPECT_NEAR(GetCenterDistance(a0, a1), std::fabs(v), 1e-9);
        } else if (c.op == "dihedral") {
            _Center* a2 = static_cast<_Center*>(es[2].second);
            _Center* a3 = static_cast<_Center*>(es[3].second);
            EXPECT_NEAR(dihedral(a0, a1, a2, a3), v, 1e-9);
        } else if (c.op == "angle" && es[2].first == kGeometryEntityAtom) {
            _Center* a2 = static_cast<_Center*>(es[2].second);
            const double p[3] = {a0->x, a0->y, a0->z}, q[3] = {a1->x, a1->y, a1->z}, r[3] = {a2->x, a2->y, a2->z};
            double shown = V_Angle3d(p, q, r) * 180 / M_PI;
            // The measured angle lies between 0 and 180 degrees, so a setting of 200 must read as
            // 160.
            EXPECT_NEAR(shown, v > 180 ? 360 - v : v, 1e-9);
        }
    }
}

// Compares each bond length with the one computed from the input coordinates, so a group that was
// distorted instead of moved as a whole would show up.
TEST_F(SetGeometryTest, ANegativeDistanceKeepsTheMethylIntact) {
    for (const GeometryCase& c : readCases()) {
        if (c.name != "ethane_cc_negative") continue;
        build(c);
        ASSERT_EQ(setAtomAtomDistance(molecule, centre(0), centre(1), -1.5, 1), 0);
        for (const auto& b : c.bonds) {
            const auto& p = c.input[static_cast<size_t>(b[0])];
            const auto& q = c.input[static_cast<size_t>(b[1])];
            double before = std::sqrt(std::pow(p[0] - q[0], 2) + std::pow(p[1] - q[1], 2) + std::pow(p[2] - q[2], 2));
            // The bond being set is the one whose length may change.
            if (b[0] == 0 && b[1] == 1) continue;
            EXPECT_NEAR(GetCenterDistance(centre(b[0]), centre(b[1])), before, 1e-9);
        }
        // The second carbon now lies on the far side of the first.
        double dot = (centre(1)->x - centre(0)->x) * (c.input[1][0] - c.input[0][0]) +
                     (centre(1)->y - centre(0)->y) * (c.input[1][1] - c.input[0][1]) +
                     (centre(1)->z - centre(0)->z) * (c.input[1][2] - c.input[0][2]);
        // Compares the new 0-1 vector with the old one: from (1.53, 0, 0) to (-1.5, 0, 0) the dot
        // product is about -2.3, and a negative sign means the direction was reversed.
        EXPECT_LT(dot, 0);
        return;
    }
    // Reached only if the named case is absent from the file, which would otherwise let the test
    // pass unchecked.
    FAIL() << "no ethane case";
}

TEST_F(SetGeometryTest, RefusalsAlertAndOfferConstraints) {
    _Center* c1 = atom(6, 0, 0, 0);
    _Center* c2 = atom(6, 1.5, 0, 0);
    _Center* c3 = atom(6, 1.5, 0, 0);  // on top of c2
    _Center* c4 = atom(6, 3, 1, 0);
    insertLink(molecule, c1, c2, 1);
    verifyFragments(molecule);
    // run is a plain function pointer, so the lambdas cannot capture; they reach the atoms through
    // the array argument.
    struct Case {
        const char* name;
        int result;
        const char* message;
        int (*run)(_Molecule*, _Center**);
    };
    _Center* atoms[4] = {c1, c2, c3, c4};
    // An unsupported entity kind (8 or 0 here) returns 1, a geometry that cannot be set returns
    // -1. The ring case comes last because it adds links to the molecule the cases share.
    const Case cases[] = {
        {"distance kinds", 1, "Distances can only be set between atoms or points.",
         [](_Molecule* m, _Center** a) { return setDistance(m, 8, a[0], 1, a[1], 2.0); }},
        {"angle kinds", 1, "Angles can only be set between atoms or points.",
         [](_Molecule* m, _Center** a) {
             double axis[3] = {0, 0, 0};
             return setAngle(m, 1, a[0], 0, a[1], 1, a[2], 90, axis);
         }},
        {"dihedral kinds", 1, "Dihedrals can be set only between atoms or points.",
         [](_Molecule* m, _Center** a) { return setDihedral(m, 1, a[0], 1, a[1], 1, a[2], 8, a[3], 60); }},
        {"coincident axis", -1, "Unable to set dihedral.",
         [](_Molecule* m, _Center** a) { return setDihedral(m, 1, a[0], 1, a[1], 1, a[2], 1, a[3], 60); }},
        {"dependent distance offer", -1, "Unable to set dependent distance.",
         [](_Molecule* m, _Center** a) {
             // With c1-c2 already linked, c2-c4 and c4-c1 close a three-membered ring, so cutting
             // c1-c2 no longer separates the atoms into two sides.
             _Link* l = insertLink(m, a[1], a[3], 1);
             insertLink(m, a[3], a[0], 1);  // close a ring
             verifyFragments(m);
             int r = setDistance(m, 1, a[0], 1, a[1], 1.6);
             (void)l;
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OVClearAlerts();
        const char* before = molecule->undo[1].text ? GetOVStringBuffer(molecule->undo[1].text) : "";
        // Copied into a string of its own, so that the comparison does not depend on the undo
        // buffer staying as it was during the call.
        std::string pending = before ? before : "";
        EXPECT_EQ(c.run(molecule, atoms), c.result);
        auto alerts = OVShownAlerts();
        // Asserted, not just expected, because alerts[0] is read next.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].message, c.message);
        // Nothing was saved for undo before the refusal.
        std::string after = molecule->undo[1].text ? GetOVStringBuffer(molecule->undo[1].text) : "";
        EXPECT_EQ(after, pending);
    }
    EXPECT_EQ(c2->x, 1.5);
}

// The point is anchored on d alone and starts at its position, where the dihedral a-b-c-d is 180
// degrees. Kind 2 passes the point as the last entity.
TEST_F(SetGeometryTest, ADihedralToAPointMovesOnlyThePoint) {
    _Center* a = atom(6, 0, 1, 0);
    _Center* b = atom(6, 0, 0, 0);
    _Center* c = atom(6, 1.5, 0, 0);
    _Center* d = atom(8, 1.5, -1, 0);
    insertLink(molecule, a, b, 1);
    insertLink(molecule, b, c, 1);
    insertLink(molecule, c, d, 1);
    verifyFragments(molecule);
    _Point* p = insertPoint(molecule, &d, 1);
    ASSERT_EQ(setDihedral(molecule, 1, a, 1, b, 1, c, 2, p, 90), 0);
    double q[3];
    GetPointXYZ(p, q);
    const double pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z}, pc[3] = {c->x, c->y, c->z};
    EXPECT_NEAR(V_Dihedrald(pa, pb, pc, q) * 180 / M_PI, 90, 1e-9);
    // Exact comparison: d must not have been moved along with its point.
    EXPECT_EQ(d->y, -1);
    EXPECT_EQ(d->z, 0);
}
