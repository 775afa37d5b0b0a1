// The salts of tools/formats/salt_fixtures.py (tests/data/salts): files
// that state neither bond orders nor charges, and the canonical text each
// should read as, made by our SMILES reader and writer from RDKit's text.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"

struct SaltFile {
    std::string name, smiles;
    int cations = 0;        // the metal ions of the salt
    std::string canonical;  // our canonical text of the SMILES
};

inline std::string CanonicalOfSmiles(_Molecule* molecule, const std::string& smiles);

// The salts, their canonical texts made in `scratch` (emptied first).
inline std::vector<SaltFile> LoadSaltFiles(_Molecule* scratch) {
    std::vector<SaltFile> salts;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/salts/salts.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        SaltFile salt;
        salt.name = line.substr(0, line.find('\t'));
        salt.smiles = line.substr(line.find('\t') + 1);
        for (const char* ion : {"[Na+]", "[K+]", "[Li+]", "[Ca+2]", "[Mg+2]"})
            for (size_t at = salt.smiles.find(ion); at != std::string::npos; at = salt.smiles.find(ion, at + 1))
                ++salt.cations;
        salt.canonical = CanonicalOfSmiles(scratch, salt.smiles);
        salts.push_back(salt);
    }
    return salts;
}

// The canonical text of the molecule a SMILES text builds (into molecule,
// which it empties first); "" when the text is refused.
inline std::string CanonicalOfSmiles(_Molecule* molecule, const std::string& smiles) {
    CSmilesReader reader;
    std::string error;
    int position = 0;
    if (reader.GetFromSmiles(molecule, smiles, &error, &position) != 0) return "";
    return CSmilesWriter().PutToSmiles(molecule);
}

inline std::string SaltFileText(const std::string& file) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/salts/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
