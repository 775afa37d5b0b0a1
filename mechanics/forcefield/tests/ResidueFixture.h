// Molecules with the atom classes (and, for AMBER, the charges) of another
// program's residue templates: tests/data/residue_types.txt, written by
// tools/forcefield/make_residue_fixture.py. Shared by the AMBER and CHARMM
// typing tests.
#pragma once

#include "mechanics/forcefield/tests/MmffJob.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace residues {

struct Molecule {
    std::string name;
    std::vector<int32_t> z;
    std::vector<std::string> amber, charmm;   // "-": no class given
    std::vector<double> charges;              // AMBER template charges
    std::vector<double> xyz;
    std::vector<mmffjob::Bond> bonds;
};

inline int elementOf(const std::string& symbol) {
    static const char* const kSymbols[] = {"H", "C", "N", "O", "F", "Na", "Mg", "P", "S", "Cl", "K", "Br", "I"};
    static const int kZ[] = {1, 6, 7, 8, 9, 11, 12, 15, 16, 17, 19, 35, 53};
    for (size_t k = 0; k < sizeof kZ / sizeof kZ[0]; ++k)
        if (symbol == kSymbols[k]) return kZ[k];
    return 0;
}

// The molecules of a fixture file ("MOLECULE name atoms bonds", atom lines
// "element amber charmm charge x y z", bond lines "a b kind").
inline std::vector<Molecule> load(const std::string& path) {
    std::ifstream in(path);
    std::vector<Molecule> out;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream head(text);
        std::string word;
        head >> word;
        if (word != "MOLECULE") continue;
        Molecule m;
        int atoms = 0, bonds = 0;
        head >> m.name >> atoms >> bonds;
        for (int a = 0; a < atoms && std::getline(in, text); ++a) {
            std::istringstream s(text);
            std::string element, amber, charmm;
            double q = 0, x = 0, y = 0, zz = 0;
            s >> element >> amber >> charmm >> q >> x >> y >> zz;
            m.z.push_back(elementOf(element));
            m.amber.push_back(amber);
            m.charmm.push_back(charmm);
            m.charges.push_back(q);
            m.xyz.insert(m.xyz.end(), {x, y, zz});
        }
        for (int b = 0; b < bonds && std::getline(in, text); ++b) {
            std::istringstream s(text);
            mmffjob::Bond bond{0, 0, 1};
            s >> bond.a >> bond.b >> bond.order;
            m.bonds.push_back(bond);
        }
        out.push_back(m);
    }
    return out;
}

// Molecules without classes (tests/data/drug_molecules.txt, written by
// tools/forcefield/make_drug_fixture.py): atom lines "element x y z".
inline std::vector<Molecule> loadPlain(const std::string& path) {
    std::ifstream in(path);
    std::vector<Molecule> out;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream head(text);
        std::string word;
        head >> word;
        if (word != "MOLECULE") continue;
        Molecule m;
        int atoms = 0, bonds = 0;
        head >> m.name >> atoms >> bonds;
        for (int a = 0; a < atoms && std::getline(in, text); ++a) {
            std::istringstream s(text);
            std::string element;
            double x = 0, y = 0, zz = 0;
            s >> element >> x >> y >> zz;
            m.z.push_back(elementOf(element));
            m.xyz.insert(m.xyz.end(), {x, y, zz});
        }
        for (int b = 0; b < bonds && std::getline(in, text); ++b) {
            std::istringstream s(text);
            mmffjob::Bond bond{0, 0, 1};
            s >> bond.a >> bond.b >> bond.order;
            m.bonds.push_back(bond);
        }
        out.push_back(m);
    }
    return out;
}

}  // namespace residues
