// The property lists and the charge shortcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/model/Properties.h"

namespace {

// Returns a malloc array that the tests hand to propDeclareValue and do not free themselves, so a
// list needs its own array for each declaration.
double* doubles(std::initializer_list<double> values) {
    double* array = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
    size_t i = 0;
    for (double v : values) array[i++] = v;
    return array;
}

// Each text is a separate strdup copy in a calloc array. A null in the input stays a null slot,
// which stands for a missing text.
char** texts(std::initializer_list<const char*> values) {
    char** array = static_cast<char**>(std::calloc(values.size(), sizeof(char*)));
    size_t i = 0;
    for (const char* v : values) array[i++] = v ? strdup(v) : nullptr;
    return array;
}

int listLength(const PropRec* list) {
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// Starts each test with an empty list and frees whatever is left in it afterwards.
struct PropList : testing::Test {
    void TearDown() override { propDeleteAll(&list); }
    PropRec* list = nullptr;
};

// New entries go to the head, so ENERGY stands before ESPCHARGES. Declaring espcharges again finds
// the old entry without regard to case and replaces its data, keeping both the place and the first
// spelling of the name.
TEST_F(PropList, RedeclaringWithoutCaseReplacesInPlace) {
    propDeclareValue(&list, "ESPCHARGES", 1, 1, doubles({1}));
    propDeclareValue(&list, "ENERGY", 1, 1, doubles({-76}));
    propDeclareValue(&list, "espcharges", 1, 2, doubles({3, 4}));
    ASSERT_EQ(listLength(list), 2);
    EXPECT_STREQ(list->name, "ENERGY");  // the replaced entry keeps its place
    EXPECT_STREQ(list->next->name, "ESPCHARGES");
    // The size changed with the data, from one column to two, so column 2 now holds 4.
    EXPECT_EQ(*propGetValue(list, "EspCharges", 1, 2), 4);
}

TEST_F(PropList, NumericOverStringFreesTextsAndChangesKind) {
    propDeclareString(&list, "FORMULA", 2, 1, texts({"C6H6", nullptr}));
    int rows, cols, kind;
    propGetAttrs(list, "formula", &rows, &cols, &kind);
    EXPECT_EQ(kind, kPropKindString);
    // A number lookup on a string entry gives null, although the entry exists.
    EXPECT_EQ(propGetValue(list, "FORMULA", 1, 1), nullptr);
    EXPECT_TRUE(propertyExists(list, "FORMULA"));
    propDeclareValue(&list, "FORMULA", 1, 1, doubles({7}));
    propGetAttrs(list, "FORMULA", &rows, &cols, &kind);
    EXPECT_EQ(kind, kPropKindNumeric);
    // After the kind has changed the texts are gone, and the string lookup gives null in turn.
    EXPECT_EQ(propGetStringArray(list, "FORMULA"), nullptr);
}

// Rows and columns count from 1 and values lie row by row: in this 2 by 3 array row 2 column 1 is
// the fourth value, 4.
TEST_F(PropList, LookUpsBoundRowsAndColumns) {
    propDeclareValue(&list, "M", 2, 3, doubles({1, 2, 3, 4, 5, 6}));
    struct Case { int row, col; double expected; } cases[] = {{1, 1, 1}, {2, 1, 4}, {2, 3, 6}, {1, 3, 3}};
    for (const Case& c : cases) {
        const double* v = propGetValue(list, "M", c.row, c.col);
        ASSERT_NE(v, nullptr) << c.row << "," << c.col;
        EXPECT_EQ(*v, c.expected) << c.row << "," << c.col;
    }
    // One step outside on each side: row 0, column 0, row 3 and column 4.
    for (auto [row, col] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 4}})
        EXPECT_EQ(propGetValue(list, "M", row, col), nullptr) << row << "," << col;
    EXPECT_EQ(propGetValue(list, nullptr, 1, 1), nullptr);
    // Preset to 9 so that the zeros below show the call itself cleared them for an absent name.
    int rows = 9, cols = 9, kind = 9;
    propGetAttrs(list, "ABSENT", &rows, &cols, &kind);
    EXPECT_EQ(rows + cols + kind, 0);
    EXPECT_FALSE(propertyExists(list, nullptr));
}

TEST_F(PropList, DeleteMovesHeadAndIgnoresAbsentNames) {
    propDeclareValue(&list, "A", 1, 1, doubles({1}));
    propDeclareValue(&list, "B", 1, 1, doubles({2}));
    propDelete(&list, "XYZ");
    propDelete(&list, nullptr);
    EXPECT_EQ(listLength(list), 2);
    // B was declared last and so is the head; deleting it must move the list pointer on to A.
    propDelete(&list, "b");
    ASSERT_EQ(listLength(list), 1);
    EXPECT_STREQ(list->name, "A");
}

// NaN never equals anything, itself included, so it needs a test apart from the marker. The
// negated marker is an ordinary number.
TEST(PropNoValue, MarkerAndNaNCountAsMissing) {
    EXPECT_TRUE(propIsNoValue(kPropNoValue));
    EXPECT_TRUE(propIsNoValue(std::nan("")));
    EXPECT_FALSE(propIsNoValue(1.0));
    EXPECT_FALSE(propIsNoValue(-kPropNoValue));
}

using Charges = MoleculeFixture;

// An atom of element 0 gets an entry, but its charge is stored as 0 whatever was passed in. Kinds
// that were not added keep a null shortcut.
TEST_F(Charges, DummyAtomStoresZeroAndShortcutPointsAtEntry) {
    _Center* dummy = atom(0);
    _Center* carbon = atom(6);
    addChargeProperty(dummy, 0.7, kChargeMulliken);
    addChargeProperty(carbon, -0.3, kChargeMulliken);
    ASSERT_NE(dummy->chargeProps[kChargeMulliken], nullptr);
    EXPECT_EQ(dummy->chargeProps[kChargeMulliken]->values[0], 0.0);
    EXPECT_EQ(carbon->chargeProps[kChargeMulliken]->values[0], -0.3);
    EXPECT_EQ(carbon->chargeProps[kChargeESP], nullptr);
}

TEST_F(Charges, MoleculeArraysMoveOntoAtoms) {
    _Center* atoms[4] = {atom(8), atom(1), atom(1), atom(6)};
    propDeclareValue(&molecule->properties, "MULCHARGES", 4, 1, doubles({-0.8, 0.4, 0.4, 0.0}));
    propDeclareValue(&molecule->properties, "NATCHARGES", 2, 1, doubles({-1, 1}));  // short: atoms 3, 4 get none
    // Each array is dealt out by atom and then removed from the molecule, even when it is too
    // short.
    ProparcMoveChargePropsFromMolToAtoms(molecule);
    EXPECT_FALSE(propertyExists(molecule->properties, "MULCHARGES"));
    EXPECT_FALSE(propertyExists(molecule->properties, "NATCHARGES"));
    const double expected[4] = {-0.8, 0.4, 0.4, 0.0};
    for (int i = 0; i < 4; ++i) {
        // The fourth atom's charge of 0.0 is a real value and still gets an entry.
        ASSERT_NE(atoms[i]->chargeProps[kChargeMulliken], nullptr) << i;
        EXPECT_EQ(atoms[i]->chargeProps[kChargeMulliken]->values[0], expected[i]);
        EXPECT_EQ(atoms[i]->chargeProps[kChargeNatural] != nullptr, i < 2) << i;
    }
}

// The shortcuts are plain pointers into an atom's property list, so they go stale when that list
// changes behind them. resetChargeInfo rebuilds them from the lists.
TEST_F(Charges, ResetRelinksAndClearsShortcuts) {
    _Center* a = atom(6);
    _Center* b = atom(6);
    addChargeProperty(a, 0.1, kChargeESP);
    // Declared directly and in lower case, so no shortcut is set until the reset finds it by name.
    propDeclareValue(&b->properties, "natcharges", 1, 1, doubles({0.2}));
    b->chargeProps[kChargeESP] = a->chargeProps[kChargeESP];  // stale
    resetChargeInfo(molecule->main);
    EXPECT_EQ(b->chargeProps[kChargeESP], nullptr);
    ASSERT_NE(b->chargeProps[kChargeNatural], nullptr);
    EXPECT_EQ(b->chargeProps[kChargeNatural]->values[0], 0.2);
    // The shortcuts of a now point at freed entries, and the reset must clear them without reading
    // them.
    propDeleteAll(&a->properties);
    resetChargeInfo(molecule->main);
    for (PropRec* shortcut : a->chargeProps) EXPECT_EQ(shortcut, nullptr);
}

}  // namespace
