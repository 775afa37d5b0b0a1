#include "mechanics/forcefield/SybylTyping.h"

#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        m.bonds.push_back({a, static_cast<int>(m.elements.size()), 1});
        m.expected.push_back(13);
    }
}

std::vector<int32_t> typeOf(const Molecule& m, std::string* labels = nullptr) {
    const int n = static_cast<int>(m.elements.size());
    fixture::BondTable table(n, m.bonds);
    std::vector<double> xyz(3 * n);
    for (int a = 0; a < n; ++a) xyz[3 * a] = 1.1 * a, xyz[3 * a + 1] = 0.3 * (a % 3);
    std::vector<int32_t> types(n, 0);
    std::vector<char> text(8 * n + 1, 0);
    const uint32_t flags = 0;
    mmxtosybyl_(&n, m.elements.data(), table.data(), xyz.data(), &flags, types.data(), text.data(), nullptr);
    if (labels != nullptr)
        for (int a = 0; a < n; ++a) *labels += std::string(text.data() + 8 * a, strnlen(text.data() + 8 * a, 8)) + " ";
    return types;
}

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
    m = {"aniline", {6, 6, 6, 6, 6, 6, 7}, {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 5, 5}, {5, 6, 5}, {6, 1, 5}, {1, 7, 1}},
         {3, 3, 3, 3, 3, 3, 19}};
    for (int a = 2; a <= 6; ++a) addH(m, a, 1);
    addH(m, 7, 2);
    list.push_back(m);
    m = {"dimethyl sulfone", {16, 8, 8, 6, 6}, {{1, 2, 2}, {1, 3, 2}, {1, 4, 1}, {1, 5, 1}}, {30, 9, 9, 1, 1}};
    addH(m, 4, 3), addH(m, 5, 3);
    list.push_back(m);
    m = {"dimethyl sulfoxide", {16, 8, 6, 6}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}, {29, 9, 1, 1}};
    addH(m, 3, 3), addH(m, 4, 3);
    list.push_back(m);
    m = {"dimethyl sulfide", {16, 6, 6}, {{1, 2, 1}, {1, 3, 1}}, {10, 1, 1}};
    addH(m, 2, 3), addH(m, 3, 3);
    list.push_back(m);
    m = {"methanol and formaldehyde oxygens", {6, 8, 6, 8}, {{1, 2, 1}, {3, 4, 2}}, {1, 8, 2, 9}};
    addH(m, 1, 3), addH(m, 2, 1), addH(m, 3, 2);
    list.push_back(m);
    m = {"phosphine", {15}, {}, {12}};
    addH(m, 1, 3);
    list.push_back(m);
    m = {"phosphonium has no rule", {15}, {}, {-1}};
    addH(m, 1, 4);
    list.push_back(m);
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
    EXPECT_EQ(labels, "C.3 C.1 N.1 H H H ");
}

TEST(SybylTyping, LabelFunctions) {
    char label[8];
    labelSyb1(19, 7, label);
    EXPECT_EQ(std::string(label, strnlen(label, 8)), "N.pl3");
    labelSyb1(-4, 6, label);
    EXPECT_EQ(std::string(label, strnlen(label, 8)), "C.4_");
    const int32_t types[3] = {1, -3, 40};
    const int32_t elements[3] = {6, 6, 0};
    char labels[24];
    labelSybyl(3, types, elements, labels);
    EXPECT_EQ(std::string(labels, strnlen(labels, 8)), "C.3");
    EXPECT_EQ(std::string(labels + 8, strnlen(labels + 8, 8)), "C.3_");
}

}  // namespace
