/*
 * Checks the Sybyl types that mmxtosybyl_ gives to atoms, first on small molecules with
 * hand-written answers and then on a large set typed by Open Babel. Both paths build a bond table
 * from 1-based bonds and receive a type number and an eight-byte label for each atom. The small
 * molecules use made-up coordinates, the large set those stored in its fixture. The comparison
 * with Open Babel pins the exact count of every kind of difference, so a change to a typing rule
 * shows up there even when it is intended.
 */
#include "mechanics/forcefield/SybylTyping.h"

#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `expected` runs parallel to `elements`, and addH extends both together. Heavy atoms are listed
// first, so their numbers do not shift when hydrogens are added.
struct Molecule {
    const char* name;
    std::vector<int32_t> elements;
    std::vector<fixture::Bond> bonds;   // 1-based
    std::vector<int32_t> expected;      // Sybyl types; -1: any type above 31
};

// Adds `count` hydrogens to atom a (1-based).
void addH(Molecule& m, int a, int count) {
    for (int k = 0; k < count; ++k) {
        m.elements.push_back(1);
        // The element is already in the list, so its size is the 1-based number of the new
        // hydrogen.
        m.bonds.push_back({a, static_cast<int>(m.elements.size()), 1});
        m.expected.push_back(13);
    }
}

// Runs the typing on one molecule and returns the type numbers. If labels is given, each atom's
// label and a space are appended to whatever the string already holds.
std::vector<int32_t> typeOf(const Molecule& m, std::string* labels = nullptr) {
    const int n = static_cast<int>(m.elements.size());
    fixture::BondTable table(n, m.bonds);
    std::vector<double> xyz(3 * n);
    // Invented positions: x grows by 1.1 for each atom and y cycles through 0, 0.3 and 0.6, so no
    // two atoms coincide. They are not real geometries, so the expected types must follow from
    // elements and bonds.
    for (int a = 0; a < n; ++a) xyz[3 * a] = 1.1 * a, xyz[3 * a + 1] = 0.3 * (a % 3);
    std::vector<int32_t> types(n, 0);
    // Eight bytes for each atom, plus a final zero byte.
    std::vector<char> text(8 * n + 1, 0);
    const uint32_t flags = 0;
    mmxtosybyl_(&n, m.elements.data(), table.data(), xyz.data(), &flags, types.data(), text.data(), nullptr);
    if (labels != nullptr)
        for (int a = 0; a < n; ++a) *labels += std::string(text.data() + 8 * a, strnlen(text.data() + 8 * a, 8)) + " ";
    return types;
}

// One variable is reused: each molecule is assigned, given its hydrogens and then copied into the
// list, so addH has to come before push_back.
std::vector<Molecule> molecules() {
    std::vector<Molecule> list;
    Molecule m{"ethane", {6, 6}, {{1, 2, 1}}, {1, 1}};
    addH(m, 1, 3), addH(m, 2, 3);
    list.push_back(m);
    m = {"benzene", {6, 6, 6, 6, 6, 6}, {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 5, 5}, {5, 6, 5}, {6, 1, 5}},
         {3, 3, 3, 3, 3, 3}};
    for (int a = 1; a <= 6; ++a) addH(m, a, 1);
    list.push_back(m);
    m = {"acetonitrile", {6, 6, 7}, {{1, 2, 1}, {2, 3, 3}}, {1, 4, 7}};
    addH(m, 1, 3);
    list.push_back(m);
    m = {"trimethylamine", {7, 6, 6, 6}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}}, {5, 1, 1, 1}};
    addH(m, 2, 3), addH(m, 3, 3), addH(m, 4, 3);
    list.push_back(m);
    // The nitrogen has three single bonds, as in trimethylamine, but one goes to an aromatic
    // carbon, which makes it type 19 instead of 5.
    m = {"aniline", {6, 6, 6, 6, 6, 6, 7}, {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 5, 5}, {5, 6, 5}, {6, 1, 5}, {1, 7, 1}},
         {3, 3, 3, 3, 3, 3, 19}};
    for (int a = 2; a <= 6; ++a) addH(m, a, 1);
    addH(m, 7, 2);
    list.push_back(m);
    // The next three molecules differ in the number of oxygens doubly bonded to sulfur: two give
    // type 30, one gives 29 and none gives 10.
    m = {"dimethyl sulfone", {16, 8, 8, 6, 6}, {{1, 2, 2}, {1, 3, 2}, {1, 4, 1}, {1, 5, 1}}, {30, 9, 9, 1, 1}};
    addH(m, 4, 3), addH(m, 5, 3);
    list.push_back(m);
    m = {"dimethyl sulfoxide", {16, 8, 6, 6}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}, {29, 9, 1, 1}};
    addH(m, 3, 3), addH(m, 4, 3);
    list.push_back(m);
    m = {"dimethyl sulfide", {16, 6, 6}, {{1, 2, 1}, {1, 3, 1}}, {10, 1, 1}};
    addH(m, 2, 3), addH(m, 3, 3);
    list.push_back(m);
    // Two separate molecules in one entry, which also shows that typing does not need a connected
    // structure.
    m = {"methanol and formaldehyde oxygens", {6, 8, 6, 8}, {{1, 2, 1}, {3, 4, 2}}, {1, 8, 2, 9}};
    addH(m, 1, 3), addH(m, 2, 1), addH(m, 3, 2);
    list.push_back(m);
    m = {"phosphine", {15}, {}, {12}};
    addH(m, 1, 3);
    list.push_back(m);
    // Phosphorus with three bonds is type 12; a fourth bond leaves it without a rule, unlike
    // nitrogen, which has type 31 for that case.
    m = {"phosphonium has no rule", {15}, {}, {-1}};
    addH(m, 1, 4);
    list.push_back(m);
    // The halogen type numbers do not follow the order of the elements: F 16, Cl 15, Br 14, I 17.
    m = {"halides", {6, 9, 17, 35, 53}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {1, 16, 15, 14, 17}};
    list.push_back(m);
    m = {"ammonium", {7}, {}, {31}};
    addH(m, 1, 4);
    list.push_back(m);
    m = {"iron has no rule", {26, 6}, {{1, 2, 1}}, {-1, 1}};
    addH(m, 2, 3);
    list.push_back(m);
    return list;
}

TEST(SybylTyping, TypesOfSmallMolecules) {
    for (const Molecule& m : molecules()) {
        std::string labels;
        const std::vector<int32_t> types = typeOf(m, &labels);
        for (size_t a = 0; a < types.size(); ++a) {
            // An atom without a rule gets a number above kSybylTypeCount. Only that is checked,
            // not the number itself.
            if (m.expected[a] < 0) EXPECT_GT(types[a], kSybylTypeCount) << m.name << " atom " << a + 1;
            else EXPECT_EQ(types[a], m.expected[a]) << m.name << " atom " << a + 1 << " labels " << labels;
        }
    }
}

TEST(SybylTyping, LabelsAreSybylNames) {
    std::string labels;
    Molecule m{"acetonitrile", {6, 6, 7}, {{1, 2, 1}, {2, 3, 3}}, {1, 4, 7}};
    addH(m, 1, 3);
    typeOf(m, &labels);
    // The trailing space is there because typeOf puts one after every label.
    EXPECT_EQ(labels, "C.3 C.1 N.1 H H H ");
}

TEST(SybylTyping, LabelFunctions) {
    char label[8];
    labelSyb1(19, 7, label);
    EXPECT_EQ(std::string(label, strnlen(label, 8)), "N.pl3");
    // A negative number gives the element symbol, a dot, the number without its sign and an
    // underscore.
    labelSyb1(-4, 6, label);
    EXPECT_EQ(std::string(label, strnlen(label, 8)), "C.4_");
    const int32_t types[3] = {1, -3, 40};
    const int32_t elements[3] = {6, 6, 0};
    char labels[24];
    labelSybyl(3, types, elements, labels);
    EXPECT_EQ(std::string(labels, strnlen(labels, 8)), "C.3");
    // Type 3 is aromatic carbon, yet -3 gives C.3_, so negative types are spelled from the number
    // and not looked up in the name table.
    EXPECT_EQ(std::string(labels + 8, strnlen(labels + 8, 8)), "C.3_");
}

}  // namespace

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// One molecule of the Open Babel fixture. `elements` and `obTypes` have one entry for each atom
// and `xyz` three, all in file order; the bonds count atoms from 1.
struct ObMolecule {
    std::string name;
    std::vector<int32_t> elements;
    std::vector<double> xyz;
    std::vector<std::string> obTypes;
    std::vector<fixture::Bond> bonds;
};

// Reads the compressed fixture line by line: M starts a molecule, A adds an atom and B a bond to
// the latest one. Other lines are ignored. If the file cannot be opened the list is empty, which
// the test reports through its check on the number of molecules.
std::vector<ObMolecule> loadObFixture() {
    std::vector<ObMolecule> mols;
    gzFile f = gzopen(OV_TEST_DATA_DIR "/sybyl_openbabel.txt.gz", "rb");
    if (f == nullptr) return mols;
    char line[256];
    while (gzgets(f, line, sizeof line) != nullptr) {
        // The widths in the sscanf formats, 63 and 15, leave room for the closing zero byte in
        // these arrays.
        char name[64], type[16];
        int z, a, b, k, n, nb;
        double x, y, w;
        // The atom and bond counts only help to recognise the line; they are not compared with
        // what follows.
        if (std::sscanf(line, "M %63s %d %d", name, &n, &nb) == 3) {
            mols.emplace_back();
            mols.back().name = name;
        } else if (!mols.empty() && std::sscanf(line, "A %d %lf %lf %lf %15s", &z, &x, &y, &w, type) == 5) {
            mols.back().elements.push_back(z);
            mols.back().xyz.insert(mols.back().xyz.end(), {x, y, w});
            mols.back().obTypes.push_back(type);
        } else if (!mols.empty() && std::sscanf(line, "B %d %d %d", &a, &b, &k) == 3) {
            mols.back().bonds.push_back({a, b, k});
        }
    }
    gzclose(f);
    return mols;
}

// Open Babel's mol2 types of the MMFF94 suite against ours, on Open Babel's
// own bonds (made by tools/sybyl/make_typing_fixture.py). Every difference
// is one by design, counted below as "ours / Open Babel".
TEST(SybylTyping, AgreesWithOpenBabelOnTheSuite) {
    const std::vector<ObMolecule> mols = loadObFixture();
    ASSERT_GT(mols.size(), 700u);
    int atoms = 0, agree = 0;
    std::map<std::string, int> differences;
    for (const ObMolecule& m : mols) {
        const int n = static_cast<int>(m.elements.size());
        fixture::BondTable table(n, m.bonds);
        std::vector<int32_t> types(n, 0);
        std::vector<char> labels(8 * n + 1, 0);
        const uint32_t flags = 0;
        mmxtosybyl_(&n, m.elements.data(), table.data(), m.xyz.data(), &flags, types.data(), labels.data(), nullptr);
        for (int a = 0; a < n; ++a) {
            ++atoms;
            // Type numbers outside the name table become X. The range test must come before the
            // lookup.
            const std::string ours = types[a] >= 1 && types[a] <= kSybylTypeCount ? sybylTypeNames[types[a]] : "X";
            if (ours == m.obTypes[a]) ++agree;
            else ++differences[ours + " / " + m.obTypes[a]];
        }
    }
    // Lists every difference with its count, so a failure shows the full new table.
    std::string report;
    for (const auto& d : differences) report += d.first + ": " + std::to_string(d.second) + "\n";
    const std::map<std::string, int> expected = {
        // Types our rules do not have: amide N, carboxylate O, guanidinium C.
        {"N.pl3 / N.am", 205}, {"N.2 / N.am", 13}, {"X / N.am", 12}, {"O.2 / O.co2", 58}, {"C.2 / C.cat", 17},
        // Our N.3 or N.pl3 follows the neighbours' bonds, Open Babel's the geometry.
        {"N.pl3 / N.3", 177}, {"N.2 / N.pl3", 4}, {"N.4 / N.pl3", 2}, {"N.4 / N.3", 18},
        // Charge-separated (dative) groups: a one-bond oxygen is O.2 here,
        // Open Babel's O.3 when single-bonded; its O.2 for some two-bond oxygens.
        {"O.2 / O.3", 283}, {"O.3 / O.2", 107},
        // Open Babel keeps Kekule types on bonds it writes as aromatic.
        {"C.ar / C.2", 29},
        // Bonding patterns no rule covers (four-bond P and S, three-bond N
        // with a double bond, carbenes, metals and ions): X types here.
        {"X / Br", 1}, {"X / C.1", 9}, {"X / Ca", 1}, {"X / Cl", 2}, {"X / Cu", 2}, {"X / F", 1}, {"X / Fe", 2},
        {"X / K", 1}, {"X / Li", 1}, {"X / Mg", 1}, {"X / N.1", 10}, {"X / N.2", 85}, {"X / N.3", 32},
        {"X / N.pl3", 123}, {"X / Na", 1}, {"X / O.2", 4}, {"X / O.3", 1}, {"X / P.3", 54}, {"X / S.3", 144},
        {"X / Zn", 1},
    };
    // Both maps must match exactly: a new pair, a vanished pair or a changed count fails, even if
    // agreement got better.
    EXPECT_EQ(differences, expected) << report;
    // The expected differences add up to 1401 atoms, so both checks can pass only if the suite has
    // more than 14010 atoms. This catches a fixture that has lost a large part of its matching
    // atoms.
    EXPECT_GT(agree, atoms * 9 / 10) << report;
}

}  // namespace
