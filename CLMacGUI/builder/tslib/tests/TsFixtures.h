// Small library molecules for the tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

struct TsAtom {
    int element;
    double x, y, z;
};
struct TsBond {
    int a, b, order;
};

// A molecule of these atoms and bonds (labels "1", "2", ... by index).
inline CMol* makeCMol(const std::vector<TsAtom>& atoms, const std::vector<TsBond>& bonds) {
    CMol* mol = C_createMolecule(static_cast<int>(atoms.size()), static_cast<int>(bonds.size()), 0, 0);
    for (size_t i = 0; i < atoms.size(); ++i) {
        const std::string label = std::to_string(i + 1);
        C_setAtom(mol, static_cast<int>(i), atoms[i].element, 0, label.c_str(), atoms[i].x, atoms[i].y, atoms[i].z);
    }
    for (size_t i = 0; i < bonds.size(); ++i)
        C_setBond(mol, static_cast<int>(i), bonds[i].a, bonds[i].b, bonds[i].order);
    return mol;
}

// Planar benzene (ring bonds of the given order, C-H bonds of order chOrder):
// carbons 0-5, hydrogens 6-11.
inline CMol* makeBenzene(int ringOrder, int chOrder) {
    std::vector<TsAtom> atoms;
    std::vector<TsBond> bonds;
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        atoms.push_back({6, 1.39 * std::cos(a), 1.39 * std::sin(a), 0});
    }
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        atoms.push_back({1, 2.47 * std::cos(a), 2.47 * std::sin(a), 0});
    }
    for (int i = 0; i < 6; ++i) bonds.push_back({i, (i + 1) % 6, ringOrder});
    for (int i = 0; i < 6; ++i) bonds.push_back({i, i + 6, chOrder});
    return makeCMol(atoms, bonds);
}

// Tetrahedral directions around the origin, scaled.
inline void tetrahedral(int k, double length, double* out) {
    static const double d[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    for (int i = 0; i < 3; ++i) out[i] = d[k][i] * length / std::sqrt(3.0);
}

// A tetrahedral centre (element z0 at the origin) with four substituent
// atoms of the given elements; atoms 1-4 in bond order.
inline CMol* makeCentre(int z0, const int* z) {
    std::vector<TsAtom> atoms{{z0, 0, 0, 0}};
    std::vector<TsBond> bonds;
    for (int k = 0; k < 4; ++k) {
        double p[3];
        tetrahedral(k, 1.5, p);
        atoms.push_back({z[k], p[0], p[1], p[2]});
        bonds.push_back({0, k + 1, 1});
    }
    return makeCMol(atoms, bonds);
}
