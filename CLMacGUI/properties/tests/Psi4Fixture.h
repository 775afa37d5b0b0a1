// Loads a psi4 fixture of tools/properties/make_psi4_vibrations.py into a
// molecule: the atoms of <name>.xyz, then the archive <name>.proparc.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"

// The folder of the fixtures.
inline const std::string kPsi4FixtureFolder = std::string(OV_SOURCE_DIR) + "/CLMacGUI/properties/tests/data";

// 0, or the archive reader's status; -1 when a file cannot be read.
inline int LoadPsi4Fixture(_Molecule* molecule, const std::string& name) {
    const std::string base = kPsi4FixtureFolder + "/" + name;
    std::ifstream xyz(base + ".xyz");
    int atoms = 0;
    std::string comment, symbol;
    if (!(xyz >> atoms)) return -1;
    std::getline(xyz, comment);
    std::getline(xyz, comment);
    for (int i = 0; i < atoms; ++i) {
        double x, y, z;
        if (!(xyz >> symbol >> x >> y >> z)) return -1;
        const int number = symbol == "H" ? 1 : symbol == "C" ? 6 : 8;
        insertAtom(molecule, nullptr, number, number == 1 ? 1 : 3, 0, x, y, z);
    }
    std::ifstream archive(base + ".proparc");
    if (!archive) return -1;
    std::stringstream text;
    text << archive.rdbuf();
    return loadPropArchiveText(molecule, text.str().c_str(), false);
}
