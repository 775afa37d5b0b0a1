// Reader of the RDKit fixtures made by tools/tslib/make_fixtures.py.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

// The per-atom lists run in parallel: atom i has elements[i], cip[i] and xyz[3i] to xyz[3i + 2].
// Bond i takes three entries from bonds[3i].
struct OracleMolecule {
    std::string name;
    int rotatable = 0;     // RDKit's strict rotatable-bond count
    int selfMatches = -1;  // RDKit's self-matches, or -1 when not counted
    std::vector<int> elements;
    std::vector<double> xyz;
    std::vector<char> cip;  // 'R', 'S' or '-' per atom
    std::vector<int> bonds;  // a, b, order per bond

    // A new library molecule (caller frees with C_freeMolecule).
    CMol* make() const {
        const int n = static_cast<int>(elements.size()), m = static_cast<int>(bonds.size() / 3);
        CMol* mol = C_createMolecule(n, m, 0, 0);
        for (int i = 0; i < n; ++i)
            C_setAtom(mol, i, elements[i], 0, nullptr, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
        for (int i = 0; i < m; ++i) C_setBond(mol, i, bonds[3 * i], bonds[3 * i + 1], bonds[3 * i + 2]);
        return mol;
    }
};

// Reading stops at the first line that is not a valid header, and what was read until then is
// returned. No error is reported, so a caller has to check that it got enough molecules.
inline std::vector<OracleMolecule> readOracleMolecules(const std::string& path) {
    std::vector<OracleMolecule> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag;
        int atoms = 0, bonds = 0;
        OracleMolecule m;
        // A header such as "MOL name 3 2 0 -1" announces three atom lines and then two bond lines.
        // The name is read up to the next blank, so it cannot contain one.
        if (!(head >> tag >> m.name >> atoms >> bonds >> m.rotatable >> m.selfMatches) || tag != "MOL") break;
        for (int i = 0; i < atoms && std::getline(in, line); ++i) {
            std::istringstream a(line);
            int z;
            double x, y, zz;
            char c;
            a >> z >> x >> y >> zz >> c;
            m.elements.push_back(z);
            m.xyz.insert(m.xyz.end(), {x, y, zz});
            m.cip.push_back(c);
        }
        for (int i = 0; i < bonds && std::getline(in, line); ++i) {
            std::istringstream b(line);
            int p, q, o;
            b >> p >> q >> o;
            m.bonds.insert(m.bonds.end(), {p, q, o});
        }
        // m is made anew in every round, so nothing uses it after the move.
        out.push_back(std::move(m));
    }
    return out;
}
