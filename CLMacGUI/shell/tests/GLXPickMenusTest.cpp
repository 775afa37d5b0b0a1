// The atom menu's edits (isotope, element, freeze) x undo x redo, and the
// isotope list of an element.
#include <string>

#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// Each test starts from a carbon double-bonded to an oxygen 1.2 away along the first coordinate,
// with the carbon at index 0. Edits are judged by comparing the structure's saved text before and
// after.
class AtomMenuTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        _Center* c = atom(6);
        _Center* o = atom(8, 1.2);
        insertLink(molecule, c, o, 2);
        molecule->docType = 0x4f6d6f6c;  // 'Omol'
        molecule->editFlags = 0;
    }
    // SaveStructure allocates the string through the null handle, so it is copied out and then
    // disposed of here; no string gives "".
    std::string text() {
        OVString* s = nullptr;
        SaveStructure(&s, molecule->main, 1);
        std::string out = s ? s->buffer : "";
        DisposeOVString(&s);
        return out;
    }
    // Looked up again on each call, so no test holds an atom pointer across an undo.
    _Center* first() { return molecule->main->centres[0]; }
};

TEST(IsotopeList, MassNumbersOfTheElement) {
    const struct {
        int z, isotope;
        const char* text;
        int index;
    } cases[] = {
        {1, 2, "1~2~3~", 2},
        {6, 12, "12~13~14~", 1},
        {8, 99, "16~18~17~", 0},
        {50, 120, "120~118~116~119~117~124~122~112~114~", 1},
    };
    for (const auto& row : cases) {
        _Center atom{};
        atom.atomicNumber = row.z;
        atom.isotope = row.isotope;
        OVString* text = nullptr;
        // Starts at -1 so that an expected 0 must have been written by the call.
        int index = -1;
        ASSERT_EQ(BuildIsotopeMenuString(&text, &atom, &index), 0);
        EXPECT_STREQ(text->buffer, row.text) << row.z;
        EXPECT_EQ(index, row.index) << row.z;
        DisposeOVString(&text);
    }
}

TEST_F(AtomMenuTest, EditsUndoAndRedoWithTheirTitles) {
    const struct {
        const char* name;
        int16_t menu;
        int item;
        uint32_t flag;
        const char* title;
        const char* redo;
    } edits[] = {
        {"isotope C-13", kIsotopeMenuID, 2, kEditIsotopes, "Undo Isotope Change", "Redo Isotope Change"},
        {"element N", kElementMenuID, 7, kEditStructure, "Undo Element Change", "Redo Element Change"},
        {"freeze", kAtomMenuID, 3, kEditFrozen, "Unfreeze Atom", "Re-freeze Atom"},
        {"thaw", kAtomMenuID, 3, kEditFrozen, "Re-freeze Atom", "Unfreeze Atom"},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::string before = text();
        // Cleared per row, so a flag left by an earlier edit can't satisfy the check.
        molecule->editFlags = 0;
        ASSERT_EQ(DoAtomMenuItem(nullptr, molecule, first(), edit.menu, edit.item), 1);
        EXPECT_TRUE(molecule->editFlags & edit.flag);
        std::string after = text();
        EXPECT_NE(before, after);
        EXPECT_STREQ(GetUndoMenuState()->title, edit.title);
        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(text(), before);
        EXPECT_STREQ(GetUndoMenuState()->title, edit.redo);
        // The second call reverses the first, so it acts as redo and the title flips back.
        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(text(), after);
        EXPECT_STREQ(GetUndoMenuState()->title, edit.title);
    }
    EXPECT_EQ(first()->atomicNumber, 7);
}

TEST_F(AtomMenuTest, SameChoiceChangesNothing) {
    // Records an undo step with a known title, which a refused choice must leave in place.
    saveUndoGeometry(molecule);
    first()->x += 0.1;
    GeometryChange(molecule, "Undo Earlier");
    // Item 1 of carbon's "12~13~14~".
    const int carbon12 = 1;
    EXPECT_EQ(DoAtomMenuItem(nullptr, molecule, first(), kIsotopeMenuID, carbon12), 0);
    EXPECT_EQ(DoAtomMenuItem(nullptr, molecule, first(), kElementMenuID, 6), 0);
    EXPECT_EQ(DoAtomMenuItem(nullptr, molecule, first(), kIsotopeMenuID, 9), 0);  // no ninth carbon isotope
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Earlier");
}

}  // namespace
