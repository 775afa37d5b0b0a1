// One-level undo: edits x undo x redo, titles, ownership of kept sections,
// validity of computed data, freezing.
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

class UndoTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        // Formaldehyde-like: C, O and two hydrogens.
        c = atom(6, 0, 0, 0, kGeometryTrigonal);
        o = atom(8, 1.21, 0, 0, kGeometryTerminal);
        h1 = atom(1, -0.55, 0.94, 0, kGeometryTerminal);
        h2 = atom(1, -0.55, -0.94, 0, kGeometryTerminal);
        insertLink(molecule, c, o, 2);
        insertLink(molecule, c, h1, 1);
        insertLink(molecule, c, h2, 1);
        molecule->docType = 0x4f6d6f6c;  // 'Omol'
        molecule->editFlags = 0;
    }
    std::string text() {
        OVString* s = nullptr;
        EXPECT_EQ(SaveStructure(&s, molecule->main, 1), 0);
        std::string out = s ? s->buffer : "";
        DisposeOVString(&s);
        return out;
    }
    _Center* centre(int i) { return molecule->main->centres[i]; }
    _Center *c = nullptr, *o = nullptr, *h1 = nullptr, *h2 = nullptr;
};

TEST(UndoTitle, TogglesAsTheEditMenuShowsThem) {
    const struct {
        const char* title;
        const char* toggled;
    } cases[] = {
        {"Undo Add Plane", "Redo Add Plane"},
        {"Redo Add Plane", "Undo Add Plane"},
        {"redo move", "Undo move"},
        {"Unfreeze Atom", "Re-freeze Atom"},
        {"Re-freeze Atom", "Unfreeze Atom"},
        {"Unalign Atom", "Realign Atom"},
        {"Realign Atom", "Unalign Atom"},
        {"Unset wildcarded valence", "Reset wildcarded valence"},
        {"Reset wildcarded valence", "Unset wildcarded valence"},
        {"Element Change", "Redo Element Change"},
        {"", "Redo "},
    };
    for (const auto& row : cases) {
        char out[kUndoTitleSize];
        ToggleUndoTitle(row.title, out);
        EXPECT_STREQ(out, row.toggled) << row.title;
    }
    // A long title is cut at the slot's size, never overrun.
    std::string longTitle(200, 'x');
    char out[kUndoTitleSize];
    ToggleUndoTitle(longTitle.c_str(), out);
    EXPECT_EQ(std::strlen(out), size_t(kUndoTitleSize - 1));
}

// Each edit is undone and redone; the structure text equals the state
// before, then after, and the menu item follows.
TEST_F(UndoTest, EditsUndoAndRedoToTheirStates) {
    struct Edit {
        const char* name;
        const char* title;
        std::function<void(_Molecule*)> apply;
    };
    const Edit edits[] = {
        {"plane", "Undo Add Plane",
         [this](_Molecule* m) {
             _Center* anchors[3] = {c, o, h1};
             ASSERT_NE(insertPlane(m, anchors, 3), nullptr);
         }},
        {"constraint", "Undo Add Constraint",
         [this](_Molecule* m) {
             ASSERT_NE(insertConstraint(m, 0, 1, c, o, nullptr, nullptr, 1.3, 1.3, 0, 100), nullptr);
             m->editFlags |= kEditConstraints;
         }},
        {"move", "Undo Move Fragment",
         [this](_Molecule*) {
             for (_Center* a : {c, o, h1, h2}) a->x += 0.5;
         }},
        {"element", "Undo Element Change",
         [this](_Molecule* m) {
             o->atomicNumber = 16;
             m->editFlags |= kEditStructure;
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        std::string before = text();
        ASSERT_EQ(saveUndoGeometry(molecule), 0);
        edit.apply(molecule);
        GeometryChange(molecule, edit.title);
        std::string after = text();
        ASSERT_NE(before, after);
        EXPECT_STREQ(GetUndoMenuState()->title, edit.title);
        EXPECT_EQ(GetUndoMenuState()->target, kUndoStructure);

        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(text(), before);
        std::string redo = std::string("Redo") + (edit.title + 4);
        EXPECT_EQ(GetUndoMenuState()->title, redo);

        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(text(), after);
        EXPECT_STREQ(GetUndoMenuState()->title, edit.title);
        // The atoms of the next edit are those of the reloaded structure.
        c = centre(0), o = centre(1), h1 = centre(2), h2 = centre(3);
    }
}

TEST_F(UndoTest, NothingToUndoReadsCantUndo) {
    EXPECT_EQ(UndoStructure(molecule), 0);
    EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo");
    EXPECT_EQ(GetUndoMenuState()->target, kUndoNothing);
    EXPECT_EQ(UndoStructure(nullptr), 0);
}

TEST_F(UndoTest, ClearUndoForgetsAMoleculeThatGoesAway) {
    saveUndoGeometry(molecule);
    centre(0)->x += 0.1;
    GeometryChange(molecule, "Undo Move");
    ClearUndo(kUndoStructure, 12345);  // another object: unchanged
    EXPECT_EQ(GetUndoMenuState()->target, kUndoStructure);
    ClearUndo(kUndoStructure, reinterpret_cast<long>(molecule));
    EXPECT_EQ(GetUndoMenuState()->target, kUndoNothing);
    EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo");
}

// The slots own their cached sections: each edit's kept sections replace
// (and free) the previous ones; under ASan a double free or leak shows.
TEST_F(UndoTest, CachedSectionsMoveWithTheKeptState) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(SetOVString(&molecule->cachedSections[kSectionArchive], "archive text"), 0);
        saveUndoGeometry(molecule);
        EXPECT_EQ(molecule->cachedSections[kSectionArchive], nullptr);
        ASSERT_NE(molecule->undo[1].cachedSections[kSectionArchive], nullptr);
        centre(0)->x += 0.1;
        GeometryChange(molecule, "Undo Move");
        EXPECT_EQ(molecule->undo[1].cachedSections[kSectionArchive], nullptr);
        ASSERT_NE(molecule->undo[0].cachedSections[kSectionArchive], nullptr);
        EXPECT_STREQ(molecule->undo[0].cachedSections[kSectionArchive]->buffer, "archive text");
    }
    // The results the restored state held in memory only come back with it.
    EXPECT_EQ(UndoStructure(molecule), 0);
    ASSERT_NE(molecule->cachedSections[kSectionArchive], nullptr);
    EXPECT_STREQ(molecule->cachedSections[kSectionArchive]->buffer, "archive text");
}

// An undo asks the io layer to read again the results that are valid for
// the state it brings back, by that state's edit flags and document type;
// the dipole flag of the state undone does not outlive the rebuild.
TEST_F(UndoTest, UndoReloadsTheResultsValidForTheStateBroughtBack) {
    static int asked[2];
    static int calls;
    OVModelHooks hooks = OVGetModelHooks();
    hooks.reloadResults = [](_Molecule*, int archive, int properties) {
        asked[0] = archive, asked[1] = properties, ++calls;
        return 0;
    };
    const OVModelHooks previous = OVSetModelHooks(hooks);
    const struct {
        const char* state;
        uint32_t docType, flags;
        int archive, properties;
    } cases[] = {
        {"unchanged since computed", 0x4f6d6f6c, 0, 1, 1},
        {"a label changed", 0x4f6d6f6c, kEditProperties, 1, 0},
        {"the structure changed", 0x4f6d6f6c, kEditStructure, 0, 0},
        {"a document that keeps no results", 0x54455854, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        molecule->docType = c.docType;
        molecule->editFlags = c.flags;
        saveUndoGeometry(molecule);
        centre(0)->x = 0.1;
        molecule->editFlags |= kEditStructure;
        GeometryChange(molecule, "Undo Move");
        molecule->archive.dipolePresent = 1;
        calls = 0;
        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(asked[0], c.archive);
        EXPECT_EQ(asked[1], c.properties);
        EXPECT_EQ(molecule->editFlags, c.flags);
        EXPECT_EQ(molecule->archive.dipolePresent, 0) << "only a property archive read brings it back";
    }
    OVSetModelHooks(previous);
}

// Which edits drop the computed data (energies) of a document, by the
// set-up's CONSTRAIN and PARTIAL flags. Each row makes the edit its flag
// names.
TEST_F(UndoTest, EditFlagsDropComputedDataByCalcSetup) {
    const struct {
        uint32_t flags;
        int constrain, partial;
        bool dropped;
    } cases[] = {
        {kEditConstraints, 0, 0, false}, {kEditConstraints, 1, 0, true}, {kEditFrozen, 0, 0, false},
        {kEditFrozen, 0, 1, true},       {kEditStructure, 0, 0, true},   {kEditIsotopes, 1, 1, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.flags);
        molecule->editFlags = 0;
        molecule->calc.constrain = row.constrain;
        molecule->calc.partial = row.partial;
        molecule->calc.archiveState = 0;
        ASSERT_NE(NewEnergy(molecule), nullptr);
        saveUndoGeometry(molecule);
        switch (row.flags) {
        case kEditConstraints: insertConstraint(molecule, 0, 1, c, o, nullptr, nullptr, 1.3, 1.3, 0, 100); break;
        case kEditFrozen: h1->flags ^= kCenterFrozen; break;
        case kEditStructure: h2->x += 0.25; break;
        case kEditIsotopes: h1->isotope = h1->isotope == 2 ? 3 : 2; break;
        }
        molecule->editFlags |= row.flags;
        GeometryChange(molecule, "Undo Edit");
        EXPECT_EQ(molecule->energies == nullptr, row.dropped);
        EXPECT_EQ(molecule->calc.archiveState == -99, row.dropped);
        freeEnergy(molecule);
    }
}

// Undo restores the edit flags of the kept state, so the validity of the
// computed data is that of the restored structure.
TEST_F(UndoTest, UndoRestoresTheKeptEditFlags) {
    molecule->editFlags = 0;
    saveUndoGeometry(molecule);
    ASSERT_NE(insertConstraint(molecule, 0, 1, c, o, nullptr, nullptr, 1.3, 1.3, 0, 100), nullptr);
    molecule->editFlags |= kEditConstraints;
    GeometryChange(molecule, "Undo Add Constraint");
    ASSERT_EQ(UndoStructure(molecule), 0);
    EXPECT_EQ(molecule->editFlags, 0u);
}

// After an edit the boundary box holds every atom as space filling
// whatever the model shown; the model and the structure's own radius are
// put back. An emptied molecule's view turns back to its start and is
// fitted again.
TEST_F(UndoTest, GeometryChangeBoundsAsSpaceFillingAndResetsAnEmptiedView) {
    static int fits;
    fits = 0;
    OVModelHooks hooks = OVGetModelHooks();
    hooks.fitView = [](_Molecule*, int) { ++fits; };
    const OVModelHooks previous = OVSetModelHooks(hooks);
    GLXViewRec record{};
    initGLXView(&record);
    record.references = 2;  // shared with another view
    _MoleculeView view{};
    view.record = &record;
    view.molecule = molecule;
    molecule->view = &view;

    molecule->main->model = 0;  // wire: atoms drawn 0.145 wide
    AdjustMolComputedGeomProperties(molecule);
    EXPECT_EQ(molecule->main->model, 0);
    // O lies 1.18 from the centroid; as a sphere of its van der Waals radius
    // it reaches well past 1.18 + 0.145.
    const float width = molecule->boxes[0].maximum[0] - molecule->boxes[0].minimum[0];
    EXPECT_GT(width, 2 * (1.18f + 1.2f));
    EXPECT_LT(molecule->main->radius, 1.02 * (1.19 + 0.145)) << "the wire model's own radius";
    EXPECT_EQ(fits, 0) << "a molecule with atoms keeps its view";

    record.scale = 3;
    record.rotation[0] = 0.5f;
    for (_Center* gone : {h2, h1, o, c}) deleteAtom(molecule, gone);
    ASSERT_EQ(molecule->main->centreCount, 0);
    AdjustMolComputedGeomProperties(molecule);
    GLXViewRec fresh{};
    initGLXView(&fresh);
    EXPECT_EQ(record.scale, 1);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(record.rotation[i], fresh.rotation[i]) << i;
    EXPECT_EQ(record.references, 2);
    EXPECT_EQ(fits, 1);

    molecule->view = nullptr;
    OVSetModelHooks(previous);
}

// An edit that leaves the molecule as it was records nothing: the Edit
// menu keeps naming the step before, the edit flags stay as they were, the
// computed data and the cached results stay, and nothing says the document
// changed. Each row starts from a state where its command finds nothing to
// do.
TEST_F(UndoTest, AnEditThatChangesNothingRecordsNothing) {
    static int documentChanges;
    OVModelHooks hooks = OVGetModelHooks();
    hooks.documentChanged = [](_Molecule*) { ++documentChanges; };
    const OVModelHooks previous = OVSetModelHooks(hooks);
    const struct {
        const char* name;
        std::function<void()> prepare;  // brings the molecule where the edit changes nothing
        std::function<void()> edit;
    } cases[] = {
        {"thaw all, nothing frozen", [] {}, [this] { SetMolFreezeState(molecule, 'Thaw'); }},
        {"thaw heavy atoms, only hydrogens frozen", [this] { h1->flags |= kCenterFrozen; },
         [this] { SetMolFreezeState(molecule, 'ThwH'); }},
        {"freeze all, all frozen", [this] { SetMolFreezeState(molecule, 'Frz '); },
         [this] { SetMolFreezeState(molecule, 'Frz '); }},
        {"freeze heavy atoms, heavy atoms frozen", [this] { SetMolFreezeState(molecule, 'FrzH'); },
         [this] { SetMolFreezeState(molecule, 'FrzH'); }},
        {"a move by nothing", [] {},
         [this] {
             saveUndoGeometry(molecule);
             molecule->editFlags |= kEditStructure;
             GeometryChange(molecule, "Undo Fragment Movement");
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (_Center* a : {c, o, h1, h2}) a->flags &= ~kCenterFrozen;
        row.prepare();
        // The state the edit finds: an earlier step on the menu, no edit
        // since the last save, results computed and cached.
        ChangeUndoMenu("Undo Earlier Step", kUndoStructure, reinterpret_cast<long>(molecule));
        molecule->editFlags = 0;
        molecule->calc.archiveState = 0;
        ASSERT_NE(NewEnergy(molecule), nullptr);
        ASSERT_EQ(SetOVString(&molecule->cachedSections[kSectionArchive], "results\n"), 0);
        const std::string before = text();
        documentChanges = 0;

        row.edit();

        EXPECT_EQ(text(), before);
        EXPECT_STREQ(GetUndoMenuState()->title, "Undo Earlier Step");
        EXPECT_EQ(molecule->editFlags, 0u);
        EXPECT_NE(molecule->energies, nullptr);
        EXPECT_EQ(molecule->calc.archiveState, 0);
        EXPECT_STREQ(GetOVStringBuffer(molecule->cachedSections[kSectionArchive]), "results\n");
        EXPECT_EQ(documentChanges, 0) << "nothing marks the document changed";
        EXPECT_EQ(GetOVStringLen(molecule->undo[1].text), 0) << "no pending state is left behind";
        freeEnergy(molecule);
        DisposeOVString(&molecule->cachedSections[kSectionArchive]);
    }
    OVSetModelHooks(previous);
}

TEST_F(UndoTest, FreezeCommandsAndTheirUndo) {
    const struct {
        uint32_t code;
        const char* title;
        bool heavy, hydrogen;  // frozen afterwards
    } steps[] = {
        {'FrzH', "Undo Freeze Heavy Atoms", true, false},
        {'Frz ', "Undo Freeze All", true, true},
        {'ThwH', "Undo Unfreeze Heavy Atoms", false, true},
        {'Thaw', "Undo Unfreeze All", false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        SetMolFreezeState(molecule, step.code);
        EXPECT_STREQ(GetUndoMenuState()->title, step.title);
        EXPECT_TRUE(molecule->editFlags & kEditFrozen);
        for (int i = 0; i < 4; ++i) {
            bool heavy = centre(i)->atomicNumber > 1;
            EXPECT_EQ((centre(i)->flags & kCenterFrozen) != 0, heavy ? step.heavy : step.hydrogen) << i;
        }
    }
    // Undo of the last thaw brings back the frozen hydrogens only.
    ASSERT_EQ(UndoStructure(molecule), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((centre(i)->flags & kCenterFrozen) != 0, centre(i)->atomicNumber == 1) << i;
    std::string before = text();
    SetMolFreezeState(molecule, 'Nope');
    EXPECT_EQ(text(), before);
}

}  // namespace

// List undo with a spreadsheet codec whose text is a string kept per list
// (the model never looks inside a list).
namespace {
std::map<const _MoleculeList*, std::string> gSheets;
int writeSheet(_MoleculeList* list, OVString** text) { return SetOVString(text, gSheets[list].c_str()); }
int readSheet(_MoleculeList* list, const char* text) {
    gSheets[list] = text;
    return 0;
}
}  // namespace

TEST(ListUndo, AChangeUndoesAndRedoes) {
    alignas(void*) char record[64] = {};
    auto* list = reinterpret_cast<_MoleculeList*>(record);
    gSheets[list] = "before";
    SetListUndoSheetCodec(nullptr, nullptr);
    saveUndoList(list);
    ListChange(list, "Undo Sort");
    EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo") << "without the spreadsheet nothing is kept";

    SetListUndoSheetCodec(writeSheet, readSheet);
    saveUndoList(list);
    gSheets[list] = "after";
    ListChange(list, "Undo Sort");
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Sort");
    EXPECT_EQ(GetUndoMenuState()->target, kUndoList);
    EXPECT_EQ(GetUndoMenuState()->object, reinterpret_cast<long>(list));
    UndoList(list);
    EXPECT_EQ(gSheets[list], "before");
    EXPECT_STREQ(GetUndoMenuState()->title, "Redo Sort");
    UndoList(list);
    EXPECT_EQ(gSheets[list], "after");
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Sort");
    // The list goes away: the item and the kept texts go with it.
    ClearUndo(kUndoList, reinterpret_cast<long>(list));
    EXPECT_STREQ(GetUndoMenuState()->title, "Can't Undo");
    EXPECT_STREQ(ListUndoTitle(list), "");
    EXPECT_EQ(UndoList(list), 0);
    SetListUndoSheetCodec(nullptr, nullptr);
    gSheets.clear();
}
