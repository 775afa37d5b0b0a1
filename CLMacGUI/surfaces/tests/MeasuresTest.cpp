// Area and enclosed volume of meshes, bounding spheres, the view sphere
// around shown surfaces, and the van der Waals measures of atoms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// A latitude-longitude sphere as one triangle strip per band, radial normals.
struct Mesh {
    // Six floats per vertex, position then normal, so a vertex count is the size divided by six.
    std::vector<float> vertices;
    std::vector<int32_t> strips;
};

// A ring between two bands is emitted twice, once for either strip: 10 bands of 20 sectors give 10
// strips of 42 vertices, 420 in all. With reversed set the lower ring leads, which flips the
// winding of the triangles while the normals still point outward.
Mesh sphereMesh(double r, const double* c, int bands, int sectors, bool reversed = false) {
    Mesh m;
    auto point = [&](int i, int j) {
        const double theta = M_PI * i / bands, phi = 2 * M_PI * j / sectors;
        const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        for (int k = 0; k < 3; ++k) m.vertices.push_back(static_cast<float>(c[k] + r * n[k]));
        for (int k = 0; k < 3; ++k) m.vertices.push_back(static_cast<float>(n[k]));
    };
    for (int i = 0; i < bands; ++i) {
        // Running to j == sectors repeats the first column at phi = 2 pi, which closes the strip
        // around the axis.
        for (int j = 0; j <= sectors; ++j) {
            if (reversed) {
                point(i + 1, j);
                point(i, j);
            } else {
                point(i, j);
                point(i + 1, j);
            }
        }
        m.strips.push_back(2 * (sectors + 1));
    }
    return m;
}

template <typename T>
T* copyOut(const std::vector<T>& v) {
    // The extra byte keeps the request above zero for an empty vector; the copy is skipped then
    // because data() may be null.
    T* p = static_cast<T*>(std::malloc(v.size() * sizeof(T) + 1));
    if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

// Part 0 goes to vertices and part 1 to negVertices; the other arrays are indexed by part. Old
// pointers are overwritten, not freed, so set a part once per surface.
void setPart(sur* s, int part, const Mesh& m) {
    (part == 0 ? s->vertices : s->negVertices) = copyOut(m.vertices);
    s->stripSizes[part] = copyOut(m.strips);
    s->stripCounts[part] = static_cast<int32_t>(m.strips.size());
    s->vertexCounts[part] = static_cast<int32_t>(m.vertices.size() / 6);
}

using Measures = MoleculeFixture;

TEST_F(Measures, SphereAreaAndVolumeAreWindingAndPlaceIndependent) {
    // The far centre is about 616 units out, some 300 radii, where a volume summed from the origin
    // would be a small difference of large terms.
    const double r = 2.0, origin[3] = {0, 0, 0}, far[3] = {500, -300, 200};
    const struct {
        const double* centre;
        bool reversed;
    } cases[] = {{origin, false}, {origin, true}, {far, false}, {far, true}};
    for (const auto& c : cases) {
        char info[] = "surface=density";
        sur* s = insertSurface(molecule, info);
        setPart(s, 0, sphereMesh(r, c.centre, 120, 240, c.reversed));
        double area = 0, volume = 0;
        calcSurfaceAreaVolume(s, &area, &volume);
        // The mesh is inscribed in the sphere, so the exact ratios lie slightly below 1.
        EXPECT_NEAR(area / (4 * M_PI * r * r), 1, 1e-3) << c.centre[0] << " " << c.reversed;
        EXPECT_NEAR(volume / (4.0 / 3 * M_PI * r * r * r), 1, 2e-3) << c.centre[0] << " " << c.reversed;
    }
}

TEST_F(Measures, TwoPhasesAddAndShortStripsAddNothing) {
    const double a[3] = {-3, 0, 0}, b[3] = {3, 0, 0};
    char info[] = "surface=HOMO";
    sur* s = insertSurface(molecule, info);
    setPart(s, 0, sphereMesh(1.0, a, 60, 120));
    // Wound against the first part: a signed sum over both would give 1 - 8 instead of 1 + 8.
    setPart(s, 1, sphereMesh(2.0, b, 60, 120, true));
    double area = 0, volume = 0;
    calcSurfaceAreaVolume(s, &area, &volume);
    // Radii 1 and 2 give the factors 1 + 4 = 5 for area and 1 + 8 = 9 for volume.
    EXPECT_NEAR(area / (4 * M_PI * 5), 1, 5e-3);
    EXPECT_NEAR(volume / (4.0 / 3 * M_PI * 9), 1, 5e-3);

    // Strips of 1 and 2 vertices, then one triangle of area 0.5.
    char flat[] = "surface=VDW";
    sur* t = insertSurface(molecule, flat);
    Mesh m;
    m.vertices = {9, 9, 9, 0, 0, 1,  9, 9, 9, 0, 0, 1,  8, 8, 8, 0, 0, 1,
                  0, 0, 0, 0, 0, 1,  1, 0, 0, 0, 0, 1,  0, 1, 0, 0, 0, 1};
    m.strips = {1, 2, 3};
    setPart(t, 0, m);
    calcSurfaceAreaVolume(t, &area, &volume);
    EXPECT_DOUBLE_EQ(area, 0.5);
    // The triangle lies in the plane z = 0 and encloses nothing. Both outputs still held the
    // two-sphere results, so this also shows they are overwritten rather than added to.
    EXPECT_DOUBLE_EQ(volume, 0);
    // A strip claiming more vertices than there are stops the walk.
    t->stripSizes[0][0] = 1000;
    calcSurfaceAreaVolume(t, &area, &volume);
    // The bad size is on the first strip, so the valid triangle in the third is not reached and
    // 0.5 drops to 0.
    EXPECT_DOUBLE_EQ(area, 0);
}

TEST_F(Measures, BoundingSphereBoxAndReach) {
    char info[] = "surface=density";
    sur* s = insertSurface(molecule, info);
    const double c[3] = {1, 2, 3}, origin[3] = {0, 0, 0};
    calcSurfaceSphere(s, origin);  // empty
    EXPECT_FLOAT_EQ(s->reach, 0);
    EXPECT_FLOAT_EQ(s->radius, 0);
    EXPECT_FLOAT_EQ(s->center[0], 0);
    // Without vertices the box stays inverted, minimum above maximum.
    EXPECT_FLOAT_EQ(s->minXYZ[0], 10000);
    EXPECT_FLOAT_EQ(s->maxXYZ[2], -10000);
    setPart(s, 0, sphereMesh(2.0, c, 30, 60));
    calcSurfaceSphere(s, origin);
    EXPECT_NEAR(s->minXYZ[0], -1, 1e-5);
    EXPECT_NEAR(s->maxXYZ[2], 5, 1e-5);
    // Reach is measured from the point passed in to the farthest vertex: sqrt(1 + 4 + 9) to the
    // centre plus the radius 2, about 5.742.
    EXPECT_NEAR(s->reach, std::sqrt(14.0) + 2, 1e-3);
    EXPECT_NEAR(s->radius, 2.2, 0.05);  // the repeated pole points pull the mean a little
    // The negative part counts only with a negative strip count.
    const double far[3] = {20, 0, 0};
    Mesh neg = sphereMesh(1.0, far, 10, 20);
    // Filled by hand rather than with setPart, so that stripCounts[1] is still 0 and the first
    // call has to leave these vertices out: the maximum x stays 1 + 2 = 3, not 20 + 1 = 21.
    s->negVertices = copyOut(neg.vertices);
    s->vertexCounts[1] = static_cast<int32_t>(neg.vertices.size() / 6);
    calcSurfaceSphere(s, origin);
    EXPECT_NEAR(s->maxXYZ[0], 3, 1e-5);
    s->stripSizes[1] = copyOut(neg.strips);
    s->stripCounts[1] = static_cast<int32_t>(neg.strips.size());
    calcSurfaceSphere(s, origin);
    EXPECT_NEAR(s->maxXYZ[0], 21, 1e-5);
    EXPECT_NEAR(s->reach, 21, 1e-5);
}

TEST_F(Measures, ViewSphereTakesInShownSurfaces) {
    _MoleculeView* view = nullptr;
    ASSERT_EQ(addMoleculeView(&view, pools), 0);
    ASSERT_EQ(initMoleculeView(view, pools), 0);
    ASSERT_NE(view->record, nullptr);
    molecule->view = view;
    atom(6, 0, 0, 0);
    atom(6, 1.5, 0, 0);
    RecalcBoundingSphere(molecule);
    encompassingSphere(molecule);
    const float atomsOnly = molecule->view->record->radius;
    const char* info[] = {"surface=density resolution=med completed"};
    _IsoEntity* e = AddIsoEntity(molecule, "TYPE=density~DISP=1~", info, 1);
    sur* s = static_cast<sur*>(e->hosts[0]->data);
    const double c[3] = {0, 0, 0};
    setPart(s, 0, sphereMesh(10.0, c, 10, 20));
    // Must come before encompassingSphere, which works from the reach stored in the surface.
    calcSurfaceSphere(s, c);
    encompassingSphere(molecule);
    // All vertices are 10 from the origin, well beyond the atoms, so the view radius is 10 plus a
    // 2% margin, 10.2.
    EXPECT_NEAR(molecule->view->record->radius, 1.02 * s->reach, 1e-4);
    e->disp = 0;  // hidden surfaces do not count
    encompassingSphere(molecule);
    EXPECT_FLOAT_EQ(molecule->view->record->radius, atomsOnly);
    // The fixture's molecule outlives the view, so it must not keep the pointer.
    molecule->view = nullptr;
    freeMoleculeView(&view, pools);
}

TEST_F(Measures, VanDerWaalsOfAtoms) {
    // Starting at -1 lets the zero below prove that the output was written.
    double volume = -1, area = -1;
    EXPECT_EQ(checkSurfaceAreaVolume(molecule, &volume, &area), 1);  // no atoms
    EXPECT_DOUBLE_EQ(volume, 0);
    atom(6, 0, 0, 0);
    atom(0, 0.3, 0, 0, kGeometryLigandPoint);  // no sphere, no out-of-table read
    EXPECT_EQ(checkSurfaceAreaVolume(molecule, &volume, &area), 1);
    const double r = GetVDW(6);
    EXPECT_NEAR(volume, 4.0 / 3 * M_PI * r * r * r, 1e-6);
    EXPECT_NEAR(area, 4 * M_PI * r * r, 1e-6);
    // Two far carbons: twice as much.
    atom(6, 50, 0, 0);
    EXPECT_EQ(checkSurfaceAreaVolume(molecule, &volume, &area), 1);
    EXPECT_NEAR(area, 8 * M_PI * r * r, 1e-6);
}

// Whole molecules against freesasa at probe 0 with the same radii
// (tools/surfaces/make_vdw_reference.py).
TEST(VanDerWaalsAreas, AgreeWithFreesasa) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/vdw_reference.txt");
    ASSERT_TRUE(in);
    std::string text;
    int molecules = 0;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string key, name;
        int atoms = 0;
        double expected = 0;
        // Rows that do not parse as a molecule header, such as blank ones, are skipped.
        if (!(line >> key >> name >> atoms >> expected) || key != "molecule") continue;
        MolEntityPools* pools = initMolEntityPools();
        _Molecule* m = nullptr;
        ASSERT_EQ(addMolecule(&m, pools), 0);
        ASSERT_EQ(initMolecule(m, 1), 0);
        // Atom rows come from the same stream, so the outer loop resumes at the row after the last
        // atom.
        for (int i = 0; i < atoms && std::getline(in, text); ++i) {
            std::istringstream atom(text);
            int z;
            double x, y, zc;
            ASSERT_TRUE(atom >> z >> x >> y >> zc) << text;
            insertAtom(m, nullptr, z, kGeometryTetrahedral, 0, x, y, zc);
        }
        double area = 0, volume = 0;
        checkSurfaceAreaVolume(m, &volume, &area);
        EXPECT_NEAR(area / expected, 1, 1e-3) << name;
        // The reference row holds an area but no volume, so the volume is checked for sign alone.
        EXPECT_GT(volume, 0) << name;
        freeMolecule(m, pools);
        freeMolEntityPools(pools);
        ++molecules;
    }
    // Without this count a file with no usable header would pass with nothing compared.
    EXPECT_EQ(molecules, 3);
}

}  // namespace
