// The drug-like ETKDG set (etkdg_drugs.txt.gz, made by tools/mmff94/
// make_etkdg_fixture.py): RDKit ETKDG conformers of 155 drug-like molecules
// with RDKit's MMFF94s energy at the start and at its minimum from there.
// Shared by the minima test and the speed benchmark.
#pragma once

#include "mechanics/driver/tests/MmffSuiteMin.h"

#include <sstream>
#include <string>
#include <vector>

namespace etkdg {

struct Drug {
    suite::SuiteMolecule mol;        // elements, start coordinates, Kekule bonds (bonds[0])
    double rdkitStart = 0.0;         // RDKit's MMFF94s energy at the start
    double rdkitMinimum = 0.0;       // and at its minimum from the start
    std::vector<double> minCoords;   // that minimum
};

// The committed set, or another file of the same format.
inline std::vector<Drug> loadDrugs(
    const std::string& path = std::string(OV_SOURCE_DIR) + "/mechanics/driver/tests/data/etkdg_drugs.txt.gz") {
    std::vector<Drug> drugs;
    for (const std::string& line : suitemin::gzLines(path)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "S") {
            Drug d;
            int atoms = 0, bonds = 0;
            in >> d.mol.name >> atoms >> bonds >> d.rdkitStart >> d.rdkitMinimum;
            drugs.push_back(std::move(d));
        } else if (drugs.empty()) {
            continue;
        } else if (tag == "A") {
            int z = 0, charge = 0;
            double x, y, c;
            if (!(in >> z >> x >> y >> c >> charge)) continue;
            drugs.back().mol.elements.push_back(z);
            drugs.back().mol.coords.insert(drugs.back().mol.coords.end(), {x, y, c});
        } else if (tag == "D") {
            suite::SuiteBond b;
            if (in >> b.a >> b.b >> b.order) drugs.back().mol.bonds[0].push_back(b);
        } else if (tag == "M") {
            double v;
            while (in >> v) drugs.back().minCoords.push_back(v);
        }
    }
    return drugs;
}

}  // namespace etkdg
