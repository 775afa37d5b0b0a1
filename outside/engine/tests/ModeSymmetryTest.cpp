// Mode species in the molecule's point group: rigid translations and
// rotations, whose species every character table lists, for molecules of
// each group named, in a turned frame; and MOPAC's own labels of water's
// vibrations.
#include "outside/engine/ModeSymmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/engine/MopacEngine.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Molecule {
    const char* name;
    std::vector<int> z;
    std::vector<double> xyz;  // angstrom
    const char* group;
    // Species of Tx, Ty, Tz, Rx, Ry, Rz in the frame the coordinates are in.
    std::vector<std::string> species;
};

// A turn about (1, 2, 3) by 0.7 radians: the species do not depend on the
// frame the engine gives.
std::vector<double> turned(const std::vector<double>& v) {
    const double u[3] = {1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)}, c = std::cos(0.7),
                 s = std::sin(0.7);
    std::vector<double> out(v.size());
    for (size_t a = 0; a + 2 < v.size(); a += 3) {
        const double* p = &v[a];
        const double d = u[0] * p[0] + u[1] * p[1] + u[2] * p[2];
        const double x[3] = {u[1] * p[2] - u[2] * p[1], u[2] * p[0] - u[0] * p[2], u[0] * p[1] - u[1] * p[0]};
        for (int i = 0; i < 3; ++i) out[a + i] = p[i] * c + x[i] * s + u[i] * d * (1 - c);
    }
    return out;
}

// The three translations and the three rotations about the centroid.
std::vector<double> rigidMotions(const std::vector<double>& xyz) {
    const size_t n = xyz.size() / 3;
    double c[3] = {0, 0, 0};
    for (size_t a = 0; a < n; ++a)
        for (int i = 0; i < 3; ++i) c[i] += xyz[3 * a + i] / double(n);
    std::vector<double> modes;
    for (int axis = 0; axis < 3; ++axis)
        for (size_t a = 0; a < n; ++a)
            for (int i = 0; i < 3; ++i) modes.push_back(i == axis ? 1.0 : 0.0);
    for (int axis = 0; axis < 3; ++axis)
        for (size_t a = 0; a < n; ++a) {
            const double r[3] = {xyz[3 * a] - c[0], xyz[3 * a + 1] - c[1], xyz[3 * a + 2] - c[2]};
            const double w[3] = {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
            modes.push_back(w[1] * r[2] - w[2] * r[1]);
            modes.push_back(w[2] * r[0] - w[0] * r[2]);
            modes.push_back(w[0] * r[1] - w[1] * r[0]);
        }
    return modes;
}

TEST(ModeSymmetry, RigidMotionsTakeTheirTabledSpecies) {
    const std::vector<Molecule> molecules = {
        // Planar molecules in the yz plane: x is the normal of the plane.
        {"water", {8, 1, 1}, {0, 0, 0.1173, 0, 0.7572, -0.4692, 0, -0.7572, -0.4692}, "C2v",
         {"B1", "B2", "A1", "B2", "B1", "A2"}},
        {"ethylene",
         {6, 6, 1, 1, 1, 1},
         {0, 0, 0.667, 0, 0, -0.667, 0, 0.923, 1.238, 0, -0.923, 1.238, 0, 0.923, -1.238, 0, -0.923, -1.238},
         "D2h",
         {"B3u", "B2u", "B1u", "B3g", "B2g", "B1g"}},
        // trans-diazene in the xy plane, its two-fold axis z.
        {"trans-diazene", {7, 7, 1, 1}, {0.62, 0, 0, -0.62, 0, 0, 1.0, 0.95, 0, -1.0, -0.95, 0}, "C2h",
         {"Bu", "Bu", "Au", "Bg", "Bg", "Ag"}},
        {"HOCl", {8, 1, 17}, {0, 0, 0, 0.96, 0, 0, -0.4, 1.6, 0}, "Cs", {"A'", "A'", "A''", "A''", "A''", "A'"}},
    };
    for (const Molecule& m : molecules) {
        const std::vector<double> modes = rigidMotions(m.xyz);
        std::vector<double> turnedModes;
        for (size_t k = 0; k < 6; ++k) {
            const std::vector<double> one(modes.begin() + long(k * m.xyz.size()),
                                          modes.begin() + long((k + 1) * m.xyz.size()));
            const std::vector<double> t = turned(one);
            turnedModes.insert(turnedModes.end(), t.begin(), t.end());
        }
        std::string group;
        EXPECT_EQ(ModeSymmetrySpecies(m.z, turned(m.xyz), turnedModes, 6, &group), m.species) << m.name;
        EXPECT_EQ(group, m.group) << m.name;
    }
}

TEST(ModeSymmetry, GroupsWithDegenerateSpeciesAndLinearMoleculesAreNotNamed) {
    const std::vector<int> nh3 = {7, 1, 1, 1};
    const std::vector<double> xyz = {0, 0, 0.1,   0.94, 0, -0.27, -0.47, 0.814, -0.27, -0.47, -0.814, -0.27};
    EXPECT_TRUE(ModeSymmetrySpecies(nh3, xyz, rigidMotions(xyz), 6).empty());
    const std::vector<double> co2 = {0, 0, 0, 0, 0, 1.16, 0, 0, -1.16};
    EXPECT_TRUE(ModeSymmetrySpecies({6, 8, 8}, co2, rigidMotions(co2), 6).empty());
    EXPECT_TRUE(ModeSymmetrySpecies({8, 1}, {0, 0, 0}, {}, 0).empty()) << "coordinates that do not fit the atoms";
}

// MOPAC labels water's AM1 vibrations itself (tools/engine/make_mopac_vibrations.py).
TEST(ModeSymmetry, WaterVibrationsAsMopacLabelsThem) {
    std::vector<std::string> jobs = SplitAuxJobs(slurp(std::string(OV_TEST_DATA_DIR) + "/water_am1_freq.aux"));
    ASSERT_EQ(jobs.size(), 2u);
    AuxFields first, force;
    ASSERT_EQ(ReadAux(jobs[0], &first), "");
    ASSERT_EQ(ReadAux(jobs[1], &force), "");
    const std::vector<double> geometry = AuxNumbers(first, "ATOM_X_OPT:ANGSTROMS");
    MopacVibrations v;
    ASSERT_EQ(ReadMopacVibrations(force, geometry, 298, &v), "");
    ASSERT_EQ(v.labels, (std::vector<std::string>{"A1", "B2", "A1"}));
    EXPECT_EQ(ModeSymmetrySpecies({8, 1, 1}, geometry, v.modes, 3), v.labels);
}

}  // namespace

namespace {

// psi4's water modes (HF/6-31G*, run without symmetry, so psi4 itself calls
// every mode "A"; tools/properties/make_psi4_vibrations.py): the bend and
// the symmetric stretch are A1, the antisymmetric stretch B2.
TEST(ModeSymmetry, Psi4WaterModesAreA1A1B2) {
    const std::string data = std::string(OV_SOURCE_DIR) + "/CLMacGUI/properties/tests/data/water";
    std::istringstream xyz(slurp(data + ".xyz")), archive(slurp(data + ".proparc"));
    std::string line, symbol;
    std::getline(xyz, line);
    std::getline(xyz, line);
    std::vector<int> z;
    std::vector<double> coordinates;
    for (int a = 0; a < 3 && (xyz >> symbol); ++a) {
        double x, y, w;
        xyz >> x >> y >> w;
        z.push_back(symbol == "O" ? 8 : 1);
        coordinates.insert(coordinates.end(), {x, y, w});
    }
    while (std::getline(archive, line) && line != "VIBFREQ") {
    }
    int modes = 0;
    archive >> modes;
    ASSERT_EQ(modes, 3);
    std::getline(archive, line);
    for (int m = 0; m < modes; ++m) std::getline(archive, line);
    std::vector<double> vectors(27);
    for (double& d : vectors) archive >> d;
    ASSERT_TRUE(archive);
    EXPECT_EQ(ModeSymmetrySpecies(z, coordinates, vectors, 3), (std::vector<std::string>{"A1", "A1", "B2"}));
}

}  // namespace
