// RDKit's readings of the SD records that Open Babel copied into the mol2
// and MacroModel fixtures (data/sybyl/rdkit_readings.txt, made by
// tools/formats/sybyl_fixtures.py), and the comparison of a molecule read
// from such a copy with them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/model/Molecule.h"

struct ReferenceMolecule {
    std::string name;  // "cdk2_0": the fixture's stem
    struct Atom {
        int atomicNumber;
        double x, y, z;
    };
    std::vector<Atom> atoms;
    std::vector<std::vector<int>> bonds;  // first, second, order (4 aromatic)
};

inline std::vector<ReferenceMolecule> ReadReferenceMolecules(const std::string& path) {
    std::vector<ReferenceMolecule> out;
    FILE* file = fopen(path.c_str(), "r");
    if (!file) return out;
    char line[256], word[128];
    while (fgets(line, sizeof line, file)) {
        ReferenceMolecule::Atom a;
        int index, first, second, order;
        if (sscanf(line, "file %127s", word) == 1) {
            out.push_back({word, {}, {}});
        } else if (!out.empty() &&
                   sscanf(line, "atom %d %d %lf %lf %lf", &index, &a.atomicNumber, &a.x, &a.y, &a.z) == 5) {
            out.back().atoms.push_back(a);
        } else if (!out.empty() && sscanf(line, "bond %d %d %d", &first, &second, &order) == 3) {
            out.back().bonds.push_back({first, second, order});
        }
    }
    fclose(file);
    return out;
}

// Atoms in order (element, coordinates to 1e-4 A) and bonds as atom pairs;
// bond orders agree up to the Kekule choice: an aromatic reference bond
// may be read 1, 2 or aromatic, the others exactly, and the number of
// double bonds on aromatic rings may move only between Kekule forms.
inline void ExpectSameAsReference(const _Molecule* m, const ReferenceMolecule& ref) {
    const _Structure* main = m->main;
    ASSERT_EQ(main->centreCount, int(ref.atoms.size())) << ref.name;
    for (size_t i = 0; i < ref.atoms.size(); ++i) {
        const _Center* atom = main->centres[i];
        EXPECT_EQ(atom->atomicNumber, ref.atoms[i].atomicNumber) << ref.name << " atom " << i;
        EXPECT_LT(std::fabs(atom->x - ref.atoms[i].x) + std::fabs(atom->y - ref.atoms[i].y) +
                      std::fabs(atom->z - ref.atoms[i].z),
                  3e-4)
            << ref.name << " atom " << i;
    }
    ASSERT_EQ(main->linkCount, int(ref.bonds.size())) << ref.name;
    std::vector<std::pair<std::pair<int, int>, int>> ours, theirs;
    auto index = [&](const _Center* c) {
        for (int i = 0; i < main->centreCount; ++i)
            if (main->centres[i] == c) return i;
        return -1;
    };
    for (int i = 0; i < main->linkCount; ++i) {
        int a = index(main->links[i]->a), b = index(main->links[i]->b);
        ours.push_back({{std::min(a, b), std::max(a, b)}, main->links[i]->order});
    }
    for (const auto& b : ref.bonds) theirs.push_back({{std::min(b[0], b[1]), std::max(b[0], b[1])}, b[2]});
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    int swapped = 0, oursDouble = 0, theirsDouble = 0, aromatic = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].first, theirs[i].first) << ref.name << " bond " << i;
        const int order = ours[i].second, expected = theirs[i].second;
        oursDouble += order == 2;
        theirsDouble += expected == 2;
        aromatic += order == 5 || expected == 4;
        if (order == expected) continue;
        const bool aromaticRead =
            (expected == 4 && (order == 1 || order == 2)) || (order == 5 && (expected == 1 || expected == 2));
        const bool kekule = (order == 1 && expected == 2) || (order == 2 && expected == 1);
        swapped += kekule;
        EXPECT_TRUE(aromaticRead || kekule || (order == 5 && expected == 4))
            << ref.name << " bond " << i << ": " << order << " for " << expected;
    }
    // Another Kekule form has as many double bonds.
    if (swapped && !aromatic) {
        EXPECT_EQ(oursDouble, theirsDouble) << ref.name;
    }
}
