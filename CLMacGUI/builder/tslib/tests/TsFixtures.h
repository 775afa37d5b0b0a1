// Small library molecules for the tests.
#pragma once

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
