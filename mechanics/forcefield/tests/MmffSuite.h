// The MMFF94 validation suite as a compact fixture (made by
// tools/mmff94/make_suite_fixture.py): molecules with coordinates, the two
// bond representations (dative, hypervalent), the suite's partial charges
// and RDKit's MMFF94 types; and a helper that types one molecule with the
// committed parameter file. Shared by the tests and the benchmark.
#pragma once

#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace suite {

struct SuiteBond {
    int a, b, order;
};

struct SuiteMolecule {
    std::string name;
    std::vector<int32_t> elements;
    std::vector<double> coords;
    std::vector<double> charges;          // the suite's MMFF94 partial charges
    std::vector<int> rdkitTypes[2];       // dative, hypervalent; 0 when RDKit failed
    std::vector<double> rdkitCharges[2];  // RDKit's MMFF94 formal charges
    std::vector<SuiteBond> bonds[2];
};

inline int elementNumber(const char* symbol) {
    static const char* const kSymbols[] = {"H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al",
                                           "Si", "P", "S", "Cl", "Ar", "K", "Ca", "Sc", "Ti", "V", "Cr", "Mn",
                                           "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb",
                                           "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In",
                                           "Sn", "Sb", "Te", "I"};
    for (int z = 0; z < static_cast<int>(sizeof kSymbols / sizeof kSymbols[0]); ++z)
        if (std::strcmp(symbol, kSymbols[z]) == 0) return z + 1;
    return 0;
}

// Calls f with each line of a gzip (or plain) text file; nothing when it
// cannot be opened.
template <typename F>
void forEachGzLine(const std::string& path, F f) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return;
    char line[256];
    while (gzgets(file, line, sizeof line) != nullptr) f(line);
    gzclose(file);
}

// Reads the fixture; empty on failure.
inline std::vector<SuiteMolecule> loadSuite(const std::string& path) {
    std::vector<SuiteMolecule> mols;
    forEachGzLine(path, [&](const char* line) {
        if (line[0] == 'M') {
            char name[64];
            int atoms, d, h;
            if (std::sscanf(line, "M %63s %d %d %d", name, &atoms, &d, &h) == 4) {
                mols.emplace_back();
                mols.back().name = name;
            }
        } else if (mols.empty()) {
            return;
        } else if (line[0] == 'A') {
            char el[8];
            double x, y, z, q;
            int t0, t1;
            double c0, c1;
            if (std::sscanf(line, "A %7s %lf %lf %lf %lf %d %d %lf %lf", el, &x, &y, &z, &q, &t0, &t1, &c0, &c1) == 9) {
                SuiteMolecule& m = mols.back();
                m.elements.push_back(elementNumber(el));
                m.coords.insert(m.coords.end(), {x, y, z});
                m.charges.push_back(q);
                m.rdkitTypes[0].push_back(t0);
                m.rdkitTypes[1].push_back(t1);
                m.rdkitCharges[0].push_back(c0);
                m.rdkitCharges[1].push_back(c1);
            }
        } else if (line[0] == 'D' || line[0] == 'H') {
            SuiteBond b;
            if (std::sscanf(line + 1, "%d %d %d", &b.a, &b.b, &b.order) == 3)
                mols.back().bonds[line[0] == 'D' ? 0 : 1].push_back(b);
        }
    });
    return mols;
}

// Molecules with charged or unusual S, N, P and O centres and the MMFF94
// types RDKit and Open Babel give them (tools/mmff94/make_charged_fixture.py).
// The name is the molecule's SMILES; bonds in bonds[0]; RDKit's types in
// rdkitTypes[0]; Open Babel's in openBabelTypes (0: it could not type).
struct ChargedMolecule {
    SuiteMolecule molecule;
    std::vector<int> openBabelTypes;
};

inline std::vector<ChargedMolecule> loadChargedSet(const std::string& path) {
    std::vector<ChargedMolecule> mols;
    forEachGzLine(path, [&](const char* line) {
        if (line[0] == 'M') {
            char name[128];
            if (std::sscanf(line, "M %127s", name) == 1) {
                mols.emplace_back();
                mols.back().molecule.name = name;
            }
        } else if (mols.empty()) {
            return;
        } else if (line[0] == 'A') {
            int z, rdkit, openBabel;
            double x, y, zc;
            if (std::sscanf(line, "A %d %lf %lf %lf %d %d", &z, &x, &y, &zc, &rdkit, &openBabel) == 6) {
                SuiteMolecule& m = mols.back().molecule;
                m.elements.push_back(z);
                m.coords.insert(m.coords.end(), {x, y, zc});
                m.rdkitTypes[0].push_back(rdkit);
                mols.back().openBabelTypes.push_back(openBabel);
            }
        } else if (line[0] == 'B') {
            SuiteBond b;
            if (std::sscanf(line + 1, "%d %d %d", &b.a, &b.b, &b.order) == 3) mols.back().molecule.bonds[0].push_back(b);
        }
    });
    return mols;
}

// The committed parameter file, read into the process-wide tables.
inline int loadParameters(uint32_t runFlags = 0) {
    const std::string path = std::string(OV_SOURCE_DIR) + "/resources/params/params.MMFF94";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const int status = readMerckParams(&gMerckParamFile, file, genTypeMap, hTypeMap, runFlags, 0, 0);
    closeMerckParamFile(&gMerckParamFile);
    return status;
}

struct TypingResult {
    int status = 0;
    std::vector<int32_t> types;
    std::vector<std::string> symbols;
    std::vector<double> formalCharges;
};

inline TypingResult typeMolecule(const SuiteMolecule& m, int representation, uint32_t runFlags = 0) {
    TypingResult r;
    const int n = static_cast<int>(m.elements.size());
    fixture::BondTable table(n);
    for (const SuiteBond& b : m.bonds[representation]) table.add(b.a, b.b, b.order);
    std::vector<int32_t> elements = m.elements;
    std::vector<int32_t> bondTable(table.data(), table.data() + table.data()[4]);
    r.types.assign(n, 0);
    r.formalCharges.assign(n, 0.0);
    std::vector<char> symbols(static_cast<size_t>(n) * 8 + 1, '\0');
    const double aromOopSum = 5.0;
    r.status = xtomerck_(nullptr, &n, elements.data(), bondTable.data(), &runFlags, m.coords.data(), &aromOopSum,
                         r.types.data(), symbols.data(), r.formalCharges.data(), nullptr, nullptr, aProps);
    for (int a = 0; a < n; ++a) r.symbols.emplace_back(symbols.data() + 8 * a, strnlen(symbols.data() + 8 * a, 8));
    return r;
}

}  // namespace suite
