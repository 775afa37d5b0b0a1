// A fresh molecule for each test, and a few views of a parsed graph.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

class SmilesFixture : public MoleculeFixture {
  protected:
    // Empties the molecule for the next string.
    void renew() {
        freeMoleculeData(molecule);
        ASSERT_EQ(initMolecule(molecule, 0), 0);
    }
    // Parses only (no ring closures checked, no typing).
    int parse(const std::string& text, int* position = nullptr) {
        reader = CSmilesReader();
        reader.Reset(text);
        int status = reader.Parse(molecule);
        if (position) *position = reader.ReadPosition();
        return status;
    }
    // The whole graph conversion.
    int read(const std::string& text) {
        reader = CSmilesReader();
        return reader.ReadGraph(molecule, text, &errorText, &errorPosition);
    }
    _Center* atom(int i) const { return molecule->main->centres[i]; }
    int atomCount() const { return molecule->main->centreCount; }
    int linkCount() const { return molecule->main->linkCount; }
    _Link* link(int i) const { return molecule->main->links[i]; }
    // Orders of the links in creation order, as digits ("7717").
    std::string orders() const {
        std::string out;
        for (int i = 0; i < linkCount(); ++i) out += static_cast<char>('0' + link(i)->order);
        return out;
    }
    // Geometry codes of the atoms in order, as digits.
    std::string geometries() const {
        std::string out;
        for (int i = 0; i < atomCount(); ++i) out += static_cast<char>('0' + atom(i)->geometry);
        return out;
    }

    CSmilesReader reader;
    std::string errorText;
    int errorPosition = 0;
};
