// The library against RDKit (fixtures of tools/tslib/make_fixtures.py):
// R/S labels, rotatable bonds, self-matches and the superposition residual.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/tests/TsOracle.h"

namespace {

// The list is read on the first call and shared by the tests after that. A file that cannot be
// opened gives an empty list, which the minimum counts at the end of the tests turn into a
// failure.
const std::vector<OracleMolecule>& oracle() {
    static const std::vector<OracleMolecule> mols = readOracleMolecules(std::string(OV_TEST_DATA_DIR) + "/molecules.txt");
    return mols;
}

TEST(Oracle, RSLabelsAgreeWithCIP) {
    int compared = 0;
    for (const OracleMolecule& m : oracle()) {
        CMol* mol = m.make();
        std::vector<int> labels(m.elements.size());
        ASSERT_EQ(C_getRS(mol, labels.data()), 1) << m.name;
        for (size_t i = 0; i < labels.size(); ++i) {
            const char ours = labels[i] == 1 ? 'R' : (labels[i] == 2 ? 'S' : '-');
            // Atoms unlabelled on both sides are left out of the count. A label that one side
            // gives and the other lacks is still compared, and fails.
            if (ours == '-' && m.cip[i] == '-') continue;
            ++compared;
            EXPECT_EQ(ours, m.cip[i]) << m.name << " atom " << i;
        }
        C_freeMolecule(mol);
    }
    // Without this floor a missing or shortened fixture would pass with nothing compared.
    EXPECT_GE(compared, 120);
}

// Selected bonds with an end whose other neighbours are all hydrogens
// (OH, NH2, SH): we rotate them, RDKit's strict count leaves them out.
int heteroHydrogenRotors(const CMol* mol) {
    // Reads selectedBonds, so C_selectBR has to run on the molecule first.
    int count = 0;
    for (int b = 0; b < mol->selectedBondCount; ++b) {
        const CMolBond* bond = mol->selectedBonds[b];
        for (int end : {bond->atom1, bond->atom2}) {
            if (mol->atoms[end].element == 6) continue;
            int heavy = 0;
            const CMolBondList& l = mol->bondlink[end];
            // The comparison adds 1 for a neighbour heavier than hydrogen. The bond's own partner
            // is among the neighbours, so a hydroxyl oxygen on carbon gives 1 and is counted,
            // while an ether oxygen gives 2 and is not.
            for (int k = 0; k < l.count; ++k) heavy += mol->atoms[otherAtom(l.bonds[k], end)].element > 1;
            count += heavy == 1;
        }
    }
    return count;
}

// Molecules whose count differs beyond the hydroxyl-type rotors, with
// ours minus RDKit's: negative where a symmetric group (phenyl and
// pyridyl-like rings seen along their axis, CCl3, gem-dimethyl) makes a
// bond useless to rotate, positive for ester, carbamate and tertiary amide
// C(=O)-X bonds and ring-to-ring single bonds that RDKit's strict rule
// leaves out.
const std::map<std::string, int> kRotatableDifferences = {
    {"cocaine", 1},           {"aspartame", 1},         {"ZINC03814476", -1},      {"ZINC03814452", -1},
    {"ZINC04617747", 1},      {"ZINC03814462", -1},     {"ZINC00023841", -1},      {"ZINC03814465", -1},
    {"ChEMBL_11265_A_7", 1},  {"ChEMBL_11265_A_15", 1}, {"ChEMBL_11265_A_29", -1}, {"ChEMBL_11265_A_35", -1},
    {"ChEMBL_11265_A_46", 1}, {"ChEMBL_11265_A_48", -1}, {"ChEMBL_11265_A_50", 1},  {"ChEMBL_11265_A_8", -1},
    {"ChEMBL_11265_A_16", -1}, {"ChEMBL_11265_A_24", -1}, {"ChEMBL_11265_A_42", -1},
};

TEST(Oracle, RotatableBondsAgainstTheStrictCount) {
    int molecules = 0;
    for (const OracleMolecule& m : oracle()) {
        // Molecules that carry a self-match count belong to the mapping test below and are skipped
        // here.
        if (m.selfMatches >= 0) continue;
        ++molecules;
        CMol* mol = m.make();
        // The extra element keeps data() pointing at real storage when a molecule has no bonds.
        std::vector<int> bondFolds(m.bonds.size() / 3 + 1), atomFolds(m.elements.size() + 1);
        int method = 0;
        ASSERT_EQ(C_selectBR(mol, bondFolds.data(), atomFolds.data(), &method), 1) << m.name;
        const int ours = mol->selectedBondCount - heteroHydrogenRotors(mol);
        const auto listed = kRotatableDifferences.find(m.name);
        // Listed molecules are tested for the direction of the difference, not its size: 1 when
        // ours is larger, -1 otherwise. The others must agree exactly.
        if (listed == kRotatableDifferences.end()) EXPECT_EQ(ours, m.rotatable) << m.name;
        else EXPECT_EQ(ours > m.rotatable ? 1 : -1, listed->second) << m.name;
        C_freeMolecule(mol);
    }
    EXPECT_GE(molecules, 100);
}

TEST(Oracle, SelfMatchesAgreeWithSubstructMatches) {
    int checked = 0;
    for (const OracleMolecule& m : oracle()) {
        if (m.selfMatches < 0) continue;
        CMol* a = m.make();
        CMol* b = m.make();
        const int n = a->atomCount;
        // Room for one mapping more than expected, so that a surplus one can show in count instead
        // of being hidden by a full buffer.
        const int capacity = m.selfMatches + 1;
        std::vector<std::vector<int>> store(capacity, std::vector<int>(n));
        std::vector<int*> rows(capacity);
        // The row pointers go into store, which must not be resized while they are in use.
        for (int i = 0; i < capacity; ++i) rows[i] = store[i].data();
        std::vector<int> codes(n, -7);
        int count = 0;
        EXPECT_EQ(mapSub(a, b, codes.data(), rows.data(), nullptr, &count, capacity, nullptr, 0, 0), n) << m.name;
        EXPECT_EQ(count, m.selfMatches) << m.name;
        // A set drops equal rows, so its size falls below count if one mapping was reported twice.
        std::set<std::vector<int>> distinct(store.begin(), store.begin() + count);
        EXPECT_EQ(static_cast<int>(distinct.size()), count) << m.name;
        C_freeMolecule(a);
        C_freeMolecule(b);
        ++checked;
    }
    EXPECT_EQ(checked, 8);
}

TEST(Oracle, SuperpositionResidualMatchesKabsch) {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/kabsch.txt");
    std::string line;
    int pairs = 0;
    while (std::getline(in, line)) {
        std::istringstream head(line);
        std::string tag, name;
        int n;
        double residual;
        // A block starts with a tag, a name, the number of points and the residual. The test stops
        // on a malformed header because n sizes the molecules and the loops below.
        ASSERT_TRUE(head >> tag >> name >> n >> residual);
        CMol* ref = C_createMolecule(n, 0, 0, 0);
        CMol* mov = C_createMolecule(n, 0, 0, 0);
        // The index is tested before getline. The other way round, the loop would swallow the
        // header of the next block.
        for (int i = 0; i < n && std::getline(in, line); ++i) {
            std::istringstream p(line);
            double x, y, z, u, v, w;
            p >> x >> y >> z >> u >> v >> w;
            // A line holds the reference point first and the moving point second. The points
            // become unbonded carbons, since the pairing is given below and not searched for.
            C_setAtom(ref, i, 6, 0, nullptr, x, y, z);
            C_setAtom(mov, i, 6, 0, nullptr, u, v, w);
        }
        // Identity mapping: point i of one set belongs to point i of the other.
        std::vector<int> mapping(n);
        for (int i = 0; i < n; ++i) mapping[i] = i;
        const double fit = alignMapMols(ref, mov, mapping.data(), nullptr, nullptr);
        // fitValue is sqrt(2F) / n: sqrt(2F) is the residual itself.
        EXPECT_NEAR(fit * n, residual, 1e-6 * residual) << name;
        // Measured again from the coordinates after the fit. The root of the summed squares is the
        // residual itself, with no division by n, and matches only if alignMapMols has really
        // moved the atoms.
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double d = calcDist(&ref->atoms[i], &mov->atoms[i]);
            sum += d * d;
        }
        EXPECT_NEAR(std::sqrt(sum), residual, 1e-5 * residual) << name << ": the molecules were moved by the fit";
        C_freeMolecule(ref);
        C_freeMolecule(mov);
        ++pairs;
    }
    EXPECT_GE(pairs, 10);
}

}  // namespace
