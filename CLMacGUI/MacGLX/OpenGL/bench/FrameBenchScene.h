// The 1,000-atom scene of the AGL layer's FrameBench, for the view's
// benchmarks.
#pragma once

#include <random>
#include <vector>

#include "CLMacGUI/model/Molecule.h"

// The atoms of FrameBench's scene: a random packing in a box, every third
// atom carbon, oxygen or nitrogen, bonded to neighbours closer than 1.45.
inline void AddFrameBenchMolecule(_Molecule* molecule, int count = 1000) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-9.0f, 9.0f);
    const int elements[3] = {6, 8, 7};
    std::vector<_Center*> atoms;
    while (static_cast<int>(atoms.size()) < count) {
        const double x = u(rng), y = u(rng), z = u(rng) * 0.6f;
        bool clash = false;
        for (const _Center* o : atoms) {
            const double dx = x - o->x, dy = y - o->y, dz = z - o->z;
            if (dx * dx + dy * dy + dz * dz < 1.1 * 1.1) {
                clash = true;
                break;
            }
        }
        if (clash) continue;
        atoms.push_back(insertAtom(molecule, nullptr, elements[atoms.size() % 3], kGeometryTetrahedral, 0, x, y, z));
    }
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const double dx = atoms[i]->x - atoms[j]->x, dy = atoms[i]->y - atoms[j]->y,
                         dz = atoms[i]->z - atoms[j]->z;
            if (dx * dx + dy * dy + dz * dz < 1.45 * 1.45) insertLink(molecule, atoms[i], atoms[j], 1);
        }
}

