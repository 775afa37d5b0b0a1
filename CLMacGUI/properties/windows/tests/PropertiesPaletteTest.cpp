// The properties palette on an off-screen view of ethane: the pane chosen
// by each kind of pick with the values it shows, the edits typed or chosen
// in the panes with their undo, refused values, and a bond order changed
// through the view's contextual menu.
#include <gtest/gtest.h>

#include "CLMacGUI/model/Properties.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/shell/GLXPickMenus.h"
#include "platform/carbon/menus/Menus.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

const std::string kEthane = std::string(OV_TEST_DATA_DIR) + "/ethane.mol3d";

struct PropertiesPaletteTest : ::testing::Test {
    ViewScene scene;
    _Molecule* m = nullptr;
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        ASSERT_EQ(scene.open(200, 150), 0);
        ASSERT_TRUE(scene.load(kEthane, 3));
        scene.glx->isMain = 1;
        m = scene.molecule;
        fillLabels(m->main);
        free(m->name);
        m->name = strdup("ethane");
        m->calc.multiplicity = 1;
        ASSERT_EQ(ShowPropPalette(), noErr);
        ASSERT_NE(GetPropPaletteWindow(), nullptr);
        OVClearAlerts();
    }
    void TearDown() override {
        if (GetPropPaletteWindow()) SwapPropPane(nullptr, 0);
        scene.glx->isMain = 0;
        scene.close();
    }
    _Center* atom(int i) const { return m->main->centres[i]; }
    _Link* ccBond() const {
        for (int32_t i = 0; i < m->main->linkCount; ++i)
            if (m->main->links[i]->a->atomicNumber == 6 && m->main->links[i]->b->atomicNumber == 6)
                return m->main->links[i];
        return nullptr;
    }
    // Picks an entity as a click in the view does and lets the palette follow.
    void pick(int32_t kind, void* entity) {
        element e{kind, reinterpret_cast<uintptr_t>(entity), 0, nullptr};
        setMVPick(scene.view, kind ? &e : nullptr);
        HandleSwapPropPaneEvent(m, kind);
    }
    static ControlRef control(SInt32 id) { return GetControlByRefID(GetPropPaletteWindow(), id); }
    static std::string text(SInt32 id) { return PropPaneText(control(id)); }
    static std::string title() {
        CFStringRef s = nullptr;
        CopyWindowTitleAsCFString(GetPropPaletteWindow(), &s);
        char out[128] = "";
        if (s) {
            CFStringGetCString(s, out, sizeof out, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return out;
    }
    // Types text into a field of the palette and presses Return, as a person does.
    static void type(SInt32 id, const char* value) {
        WindowRef w = GetPropPaletteWindow();
        SetUserFocusWindow(w);
        ASSERT_EQ(SetKeyboardFocus(w, control(id), kControlFocusNextPart), noErr);
        TextBoxControlSelectAll(control(id));
        CFStringRef s = CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8);
        OVTypeText(s);
        CFRelease(s);
        OVPressKey(kOVKeyCodeReturn, '\r', 0);
    }
    static std::string undoTitle() { return GetUndoMenuState()->title; }
    // Runs the application's handler of the pane switches the view posts.
    static void deliverPostedSwitches() {
        const EventTypeSpec swap = {kEventClassOrvanta, kEventSwapPropPane};
        EventHandlerRef handler = nullptr;
        ASSERT_EQ(InstallApplicationEventHandler(AppCustomEventHandler, 1, &swap, nullptr, &handler), noErr);
        // Until idle: events an earlier test posted come first in the queue.
        OVRunEventLoopUntilIdle(0);
        RemoveEventHandler(handler);
    }
};

TEST_F(PropertiesPaletteTest, EachPickShowsItsPane) {
    _Constraint* k = nullptr;
    const struct {
        int32_t kind;
        int pane;
        const char* title;
    } cases[] = {
        {0, kMolPane, "Molecule Properties"},        {kElemAtom, kAtomPane, "Atom Properties"},
        {kElemBond, kBondPane, "Bond Properties"},   {kElemTransition, kMolPane, "Molecule Properties"},
        {kElemSliceLegend, kMolPane, "Molecule Properties"}, {kElemBoxCorner, kMolPane, "Molecule Properties"},
        {kElemDistance, kConstPane, "Constraint Properties"},
    };
    GetConstraintEditor()->kind = 1;
    GetConstraintEditor()->centres[0] = atom(0);
    GetConstraintEditor()->centres[1] = atom(1);
    GetConstraintEditor()->value = 1.6;
    k = AddConstraint(nullptr, m);
    ASSERT_NE(k, nullptr);
    k->value = 1.6;
    for (const auto& c : cases) {
        void* entity = c.kind == kElemAtom ? static_cast<void*>(atom(0))
                       : c.kind == kElemBond ? static_cast<void*>(ccBond())
                       : c.kind == kElemDistance ? static_cast<void*>(k)
                       : nullptr;
        pick(c.kind, entity);
        EXPECT_EQ(CurrentPropPaneID(), c.pane) << std::hex << c.kind;
        EXPECT_EQ(title(), c.title) << std::hex << c.kind;
    }
    EXPECT_EQ(PropPaneForKinds(kElemLabel, kMolPane), kAtomPane) << "an atom's label shows the atom pane";
    EXPECT_EQ(PropPaneForKinds(kElemHBond, kMolPane), kBondPane);
    EXPECT_EQ(PropPaneForKinds(kElemAtom | kElemBond, kBondPane), kBondPane) << "the current pane keeps its kinds";

    pick(kElemBond, ccBond());
    EXPECT_EQ(text(606), std::string(atom(0)->label) + " - " + atom(1)->label);
    EXPECT_EQ(text(602), "1.530 angstroms");
    EXPECT_EQ(GetControl32BitValue(control(603)), 2) << "single";
    pick(kElemDistance, k);
    EXPECT_EQ(text(651), "1.600");
    EXPECT_EQ(text(655), "1");
    EXPECT_TRUE(IsControlVisible(control(660))) << "the NOE box is offered for a distance";
}

TEST_F(PropertiesPaletteTest, MoleculePaneShowsWhatTheMoleculeHas) {
    pick(0, nullptr);
    EXPECT_EQ(text(kPropLabelField), "ethane");
    EXPECT_TRUE(IsControlVisible(control(kPropLabelField))) << "the name is editable";
    EXPECT_EQ(text(533), "C2H6");
    char weight[32];
    std::snprintf(weight, sizeof weight, "%5.3f amu", MolecularWeight(m));
    EXPECT_EQ(text(520), weight);
    const std::string dash = "\xE2\x80\x94";
    EXPECT_EQ(text(502), dash) << "no energy";
    EXPECT_EQ(text(508), dash);
    EXPECT_EQ(text(514), dash) << "no dipole";
    EXPECT_NE(text(523).find("sq"), std::string::npos) << "a small molecule's area is computed";
    EXPECT_EQ(text(534), "0");
    EXPECT_EQ(text(535), "1");

    _Energy energy = {};
    energy.energy = -0.1;
    std::snprintf(energy.units, sizeof energy.units, "kcal/mol");
    std::snprintf(energy.method, sizeof energy.method, "AM1");
    m->energies = &energy;
    auto* solvation = static_cast<double*>(std::malloc(sizeof(double)));
    *solvation = -5;  // the list owns it
    propDeclareValue(&m->properties, "SOLV_SM54_A", 1, 1, solvation);
    updatePropPalette();
    char aqueous[64];
    std::snprintf(aqueous, sizeof aqueous, "%.6f kcal/mol", (-0.1 + (-5 * 0.0015936001)) * 627.51);
    EXPECT_EQ(text(505), aqueous);
    m->energies = nullptr;
}

// The dipole box (512) is offered for an uncharged molecule with a dipole;
// ticking it makes the view draw the arrow (yellow), ticking it again stops
// it; a charged molecule's dipole is "N/A" with the box off.
TEST_F(PropertiesPaletteTest, TheDipoleBoxDrawsTheArrowOfAnUnchargedMolecule) {
    pick(0, nullptr);
    EXPECT_FALSE(IsControlEnabled(control(512))) << "no dipole";
    m->archive.dipolePresent = 1;
    m->archive.dipole[2] = 1.85;
    PropLoadDipoleOrientMatrix(m);
    scene.glx->displayFlags = kGLXDipole;
    updatePropPalette();
    EXPECT_EQ(text(514), "1.85 debyes");
    ASSERT_TRUE(IsControlEnabled(control(512)));
    EXPECT_EQ(GetControl32BitValue(control(512)), 0);
    EXPECT_EQ(scene.pixelsNear(200, 200, 0, 2), 0) << "no arrow before the box is ticked";

    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'SDip'), noErr);
    EXPECT_EQ(m->archive.showDipole, 1);
    EXPECT_EQ(GetControl32BitValue(control(512)), 1);
    EXPECT_GT(scene.pixelsNear(200, 200, 0, 2), 20) << "the arrow is drawn";
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'SDip'), noErr);
    EXPECT_EQ(m->archive.showDipole, 0);
    EXPECT_EQ(scene.pixelsNear(200, 200, 0, 2), 0);

    m->calc.charge = 1;
    m->archive.showDipole = 1;
    updatePropPalette();
    EXPECT_EQ(text(514), "N/A");
    EXPECT_FALSE(IsControlEnabled(control(512)));
    EXPECT_EQ(GetControl32BitValue(control(512)), 0);
}

TEST_F(PropertiesPaletteTest, MoleculeEditsAreUndoableAndBadValuesRefused) {
    pick(0, nullptr);
    type(534, "-1");
    EXPECT_EQ(m->calc.charge, -1);
    EXPECT_NE(m->editFlags & 0xfff, 0u) << "the molecule is marked changed";
    EXPECT_EQ(undoTitle(), "Undo Charge Change");
    type(535, "2");
    EXPECT_EQ(m->calc.multiplicity, 2);
    EXPECT_EQ(undoTitle(), "Undo Multiplicity Change");
    ASSERT_EQ(DoUndo(), 0);
    updatePropPalette();
    EXPECT_EQ(m->calc.multiplicity, 1);
    EXPECT_EQ(m->calc.charge, -1) << "one step back: the charge stays";
    EXPECT_EQ(text(535), "1");
    ASSERT_EQ(DoUndo(), 0);  // redo
    EXPECT_EQ(m->calc.multiplicity, 2);
    ASSERT_EQ(DoUndo(), 0);
    updatePropPalette();
    OVScriptAlertAnswer(1);
    type(535, "zero");
    EXPECT_EQ(m->calc.multiplicity, 1);
    EXPECT_EQ(text(535), "1") << "the field shows the old value";
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "This multiplicity can't be used.");
    type(kPropLabelField, "ethane-2");
    EXPECT_STREQ(m->name, "ethane-2");
}

TEST_F(PropertiesPaletteTest, BondOrderFromThePaneAndFromTheViewMenuWithUndo) {
    _Link* bond = ccBond();
    pick(kElemBond, bond);
    SetControl32BitValue(control(603), 4);  // Double
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'chBd'), noErr);
    EXPECT_EQ(bond->order, 2);
    EXPECT_EQ(undoTitle(), "Undo Bond Type Change");
    EXPECT_NE(m->editFlags & kEditBonds, 0u);
    ASSERT_EQ(DoUndo(), 0);
    updatePropPalette();
    bond = ccBond();
    ASSERT_NE(bond, nullptr);
    EXPECT_EQ(bond->order, 1);

    pick(kElemBond, bond);
    EXPECT_EQ(DoBondMenuItem(scene.glx, m, bond, nullptr, 3), 1);  // Aromatic
    EXPECT_EQ(bond->order, 5);
    EXPECT_EQ(undoTitle(), "Undo Bond Type Change");
    updatePropPalette();
    EXPECT_EQ(GetControl32BitValue(control(603)), 3) << "the pane follows the menu";
    EXPECT_EQ(DoBondMenuItem(scene.glx, m, bond, nullptr, 3), 0) << "the same order records nothing";
}

// The bond pane names the bond's two atoms: by their labels, and by element
// and place when they have none (a structure read without labels).
TEST_F(PropertiesPaletteTest, BondPaneNamesTheBondsAtoms) {
    _Link* bond = ccBond();
    ASSERT_NE(bond, nullptr);
    pick(kElemBond, bond);
    ASSERT_TRUE(bond->a->label && bond->b->label);
    EXPECT_EQ(text(606), std::string(bond->a->label) + " - " + bond->b->label);
    auto place = [&](const _Center* c) {
        for (int32_t i = 0; i < m->main->centreCount; ++i)
            if (m->main->centres[i] == c) return std::to_string(i + 1);
        return std::string();
    };
    for (_Center* c : {bond->a, bond->b}) {
        SetCenterLabel(m, c, nullptr);
        SetCenterShortLabel(c, nullptr);
    }
    pick(kElemBond, bond);
    EXPECT_EQ(text(606), "C" + place(bond->a) + " - C" + place(bond->b));
}

// The atom pane's charge row after a job: a job that gives Mulliken (or
// natural) charges and no electrostatic ones left it at "Pending".
TEST_F(PropertiesPaletteTest, TheChargeRowShowsTheChargeAJobComputed) {
    const struct {
        int kind;  // 0 electrostatic, 1 Mulliken, 2 natural; -1 none
        const char* shown;
    } cases[] = {{-1, "Pending"}, {1, "-0.25"}, {2, "-0.25"}, {0, "-0.25"}};
    for (const auto& c : cases) {
        _Center* a = atom(0);
        if (c.kind >= 0) addChargeProperty(a, -0.25, c.kind);
        pick(kElemAtom, a);
        EXPECT_EQ(text(573), c.shown) << "charge kind " << c.kind;
        for (int kind = 0; kind < 3; ++kind) propDelete(&a->properties, kChargePropNames[kind]);
        resetChargeInfo(m->main);
    }
}

TEST_F(PropertiesPaletteTest, AtomEditsAreUndoableAndBadValuesRefused) {
    _Center* a = atom(0);
    pick(kElemAtom, a);
    EXPECT_EQ(text(552), "C");
    EXPECT_EQ(text(575), "0") << "an unset formal charge";
    EXPECT_EQ(text(573), "Pending");
    EXPECT_EQ(text(580), "-0.7650");

    type(580, "-2.5");
    EXPECT_DOUBLE_EQ(a->x, -2.5);
    EXPECT_EQ(undoTitle(), "Undo Move Atom");
    EXPECT_EQ(text(580), "-2.5000");
    ASSERT_EQ(DoUndo(), 0);
    updatePropPalette();
    // The undo rebuilt the atoms: the atom is picked again.
    a = atom(0);
    pick(kElemAtom, a);
    EXPECT_DOUBLE_EQ(a->x, -0.765);
    EXPECT_EQ(text(580), "-0.7650");

    const struct {
        SInt32 field;
        const char* typed;
        const char* message;
    } refused[] = {
        {580, "1.2.3", "This coordinate can't be used."},
        {581, "1e", "This coordinate can't be used."},
        {552, "Xx", "\"Xx\" is not an element."},
        {575, "one", "This charge can't be used."},
    };
    for (const auto& r : refused) {
        OVClearAlerts();
        OVScriptAlertAnswer(1);
        const std::string before = text(r.field);
        type(r.field, r.typed);
        ASSERT_EQ(OVShownAlerts().size(), 1u) << r.typed;
        EXPECT_EQ(OVShownAlerts()[0].message, r.message);
        EXPECT_EQ(text(r.field), before) << "the field shows the old value";
    }
    EXPECT_DOUBLE_EQ(atom(0)->x, -0.765);
    EXPECT_EQ(atom(0)->atomicNumber, 6);

    type(552, "N");
    EXPECT_EQ(atom(0)->atomicNumber, 7);
    EXPECT_EQ(undoTitle(), "Undo Element Change");
    type(575, "-1/2");
    EXPECT_EQ(atom(0)->formalCharge.numerator, -1);
    EXPECT_EQ(atom(0)->formalCharge.denominator, 2);
    EXPECT_EQ(text(575), "-1/2");
    type(kPropLabelField, "N1x");
    EXPECT_STREQ(atom(0)->shortLabel, "N1x");
    EXPECT_EQ(undoTitle(), "Undo Label Change");
}

TEST_F(PropertiesPaletteTest, ConstraintValueNOEAndStepsWithUndo) {
    ConstraintEditor* editor = GetConstraintEditor();
    editor->kind = 1;
    editor->centres[0] = atom(0);
    editor->centres[1] = atom(1);
    _Constraint* k = AddConstraint(nullptr, m);
    ASSERT_NE(k, nullptr);
    pick(kElemDistance, k);
    type(651, "1.8");
    EXPECT_DOUBLE_EQ(k->value, 1.8);
    EXPECT_EQ(undoTitle(), "Undo Constraint Change");
    EXPECT_NE(m->editFlags & kEditConstraints, 0u);

    OVScriptAlertAnswer(1);
    type(651, "-1");
    EXPECT_DOUBLE_EQ(k->value, 1.8) << "a negative distance is refused";
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "This constraint value can't be used.");
    EXPECT_EQ(text(651), "1.800");

    type(655, "5");
    EXPECT_EQ(k->steps, 5);
    EXPECT_NE(k->kind & 0x100, 0) << "a scan";
    // Every scan of the molecule takes the number of steps typed last.
    editor->centres[0] = atom(2);
    editor->centres[1] = atom(3);
    _Constraint* other = AddConstraint(nullptr, m);
    ASSERT_NE(other, nullptr);
    other->kind |= 0x100;
    other->steps = 7;
    pick(kElemDistance, k);
    type(655, "3");
    EXPECT_EQ(k->steps, 3);
    EXPECT_EQ(other->steps, 3);
    type(655, "1");
    EXPECT_EQ(k->kind & 0x100, 0) << "one step is an ordinary constraint again";

    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Cnoe'), noErr);
    EXPECT_NE(k->kind & 0x200, 0);
    EXPECT_DOUBLE_EQ(k->value, 5.0);
    EXPECT_TRUE(IsControlVisible(control(659)));
    EXPECT_EQ(text(659), "5.000");
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Cnoe'), noErr);
    EXPECT_EQ(k->kind & 0x200, 0);
    EXPECT_NEAR(k->value, 1.53, 0.01) << "the present distance";
}

// In a measuring mode whose numeric field is being edited, a constraint
// value typed in the pane shows there too; in other modes the field keeps
// its text.
TEST_F(PropertiesPaletteTest, ATypedConstraintValueEchoesInTheMeasuringModesField) {
    // As at start-up: the main window, closed, frees its document.
    const EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
    EventHandlerRef freeing = nullptr;
    ASSERT_EQ(InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &freeing), noErr);
    WindowRef main = nullptr;
    ASSERT_EQ(NewDocumentNibWindow('GEOM', &main, false, nullptr, CFSTR("MainWindow"), CFSTR("Geometry")), noErr);
    ConstraintEditor* editor = GetConstraintEditor();
    editor->kind = 1;
    editor->centres[0] = atom(0);
    editor->centres[1] = atom(1);
    _Constraint* k = AddConstraint(nullptr, m);
    ASSERT_NE(k, nullptr);
    auto field = [] {
        char buffer[32] = "";
        int32_t length = 0;
        GetStatusBarControlText(2, sizeof buffer - 1, buffer, &length);
        return std::string(buffer);
    };
    struct Case {
        OSType mode;
        int32_t editState;
        const char* typed;
        const char* shown;
    } cases[] = {
        {'Dist', 1, "1.75", "1.750"},
        {'Dist', 0, "1.85", "1.234"},  // the field is not being edited
        {'View', 1, "1.95", "1.234"},  // not a measuring mode
    };
    for (const Case& c : cases) {
        switchMainMode(c.mode);
        pick(kElemDistance, k);
        SetNumericalEditState(c.editState);
        SetStatusBarControlText(2, -1, "1.234");
        type(651, c.typed);
        EXPECT_DOUBLE_EQ(k->value, std::atof(c.typed));
        EXPECT_EQ(field(), c.shown) << c.typed;
    }
    switchMainMode('View');
    // Closed as at the quit: the main window's document goes with it.
    gTryingToQuit = true;
    DisposeWindow(main);
    gTryingToQuit = false;
    RemoveEventHandler(freeing);
}

// News from elsewhere (the view, the Edit menu, the structure's own
// edits, dropped results) reaches the shown pane without a call into the
// palette: after each row the pane and one of its fields show the new state.
TEST_F(PropertiesPaletteTest, ThePaneFollowsNewsFromElsewhere) {
    const std::string dash = "\xE2\x80\x94";
    auto* energy = static_cast<_Energy*>(std::calloc(1, sizeof(_Energy)));
    energy->energy = -0.1;
    std::snprintf(energy->units, sizeof energy->units, "kcal/mol");
    std::snprintf(energy->method, sizeof energy->method, "AM1");
    const struct {
        const char* news;
        std::function<void()> happen;
        int pane;
        SInt32 field;
        std::string shown;
    } cases[] = {
        {"an atom picked", [&] { pick(kElemAtom, atom(0)); }, kAtomPane, 580, "-0.7650"},
        {"a move made in the view",
         [&] {
             saveUndoGeometry(m);
             atom(0)->x = -2.0;
             GeometryChange(m, "Undo Move Atom");
         },
         kAtomPane, 580, "-2.0000"},
        // The undo rebuilds the atoms: the same atom stays picked.
        {"Edit > Undo", [&] { ASSERT_EQ(DoUndo(), 0); }, kAtomPane, 580, "-0.7650"},
        {"a constraint added in the view",
         [&] {
             GetConstraintEditor()->kind = 1;
             GetConstraintEditor()->centres[0] = atom(0);
             GetConstraintEditor()->centres[1] = atom(1);
             ASSERT_NE(AddConstraint(scene.glx, m), nullptr);
             deliverPostedSwitches();
         },
         kConstPane, kPropLabelField, "Constraint1"},
        {"an energy read, nothing picked",
         [&] {
             m->energies = energy;
             pick(0, nullptr);
         },
         kMolPane, 502, "-62.751000 kcal/mol"},
        {"results dropped", [&] { InvalidateArchiveData(m); }, kMolPane, 502, dash},
    };
    for (const auto& c : cases) {
        c.happen();
        EXPECT_EQ(CurrentPropPaneID(), c.pane) << c.news;
        EXPECT_EQ(text(c.field), c.shown) << c.news;
    }
    EXPECT_EQ(m->energies, nullptr);
}

// A pane switch is posted; the molecule it names may be freed before the
// event comes (its document closed). The switch must not touch it: it once
// read the freed molecule's view and showed its pick's pane.
TEST_F(PropertiesPaletteTest, ASwitchPostedForAMoleculeFreedSinceIsDropped) {
    pick(0, nullptr);
    ASSERT_EQ(CurrentPropPaneID(), kMolPane);
    ViewScene other;
    ASSERT_EQ(other.open(200, 150), 0);
    ASSERT_TRUE(other.load(kEthane, 3));
    ASSERT_EQ(setVisiblePropPane(other.molecule, kElemAtom), noErr);
    other.close();
    deliverPostedSwitches();
    EXPECT_EQ(CurrentPropPaneID(), kMolPane);
}

TEST_F(PropertiesPaletteTest, AChargeChangeDropsTheEnergiesOfTheOldCharge) {
    auto* energy = static_cast<_Energy*>(std::calloc(1, sizeof(_Energy)));
    energy->energy = -0.1;
    std::snprintf(energy->units, sizeof energy->units, "kcal/mol");
    m->energies = energy;
    m->docType = kDocTypeDirectory;
    pick(0, nullptr);
    ASSERT_NE(text(502), "\xE2\x80\x94");
    type(534, "1");
    EXPECT_EQ(m->calc.charge, 1);
    EXPECT_EQ(m->energies, nullptr) << "computed for the old charge";
    EXPECT_EQ(text(502), "\xE2\x80\x94");
}

// Undoing a charge change brings back the energy and the dipole computed
// for the old charge, and Redo drops them again, wherever the results lie:
// in memory only (a job's, not yet saved) or in the document the molecule
// was saved to.
TEST_F(PropertiesPaletteTest, UndoingAChargeChangeBringsBackTheOldResults) {
    const std::string dash = "\xE2\x80\x94";
    const char* archive = "ethane\nHF 3-21G\n   8   0   0   0   0   1   0   0 HF 3-21G\nENERGY\n-78.793948\nENDARCHIVE\n";
    const char* proparc = "DIPOLE\n 0.0 0.0 -2.0\nENDPROPARC\n";
    char folder[] = "/tmp/ov_props_undo.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/ethane.omol";
    _DocInfo doc{};
    doc.type = 'Omol';
    doc.fd = -1;
    m->docType = kDocTypeMolecule;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved in the document" : "in memory only");
        // The results as a finished job leaves them: cached and read.
        ASSERT_EQ(SetOVString(&m->cachedSections[kSectionArchive], archive), 0);
        ASSERT_EQ(SetOVString(&m->cachedSections[kSectionPropArchive], proparc), 0);
        OVString* before = nullptr;
        ASSERT_EQ(readArchive(m, archive, &before, 0), 0);
        DisposeOVString(&before);
        ASSERT_EQ(loadPropArchiveText(m, proparc, false), 0);
        if (saved) {
            ASSERT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
            ASSERT_EQ(m->cachedSections[kSectionArchive], nullptr) << "the saved document holds them now";
            FSRef ref;
            ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
            NewFSRefPtr(&ref, &doc.file);
            m->doc = &doc;
        }
        m->editFlags = 0;
        pick(0, nullptr);
        const std::string energy = text(502);
        ASSERT_NE(energy, dash);
        ASSERT_EQ(text(514), "2.00 debyes");

        type(534, "1");
        EXPECT_EQ(text(502), dash) << "computed for the old charge";
        EXPECT_EQ(text(514), dash);
        for (int step = 0; step < 3; ++step) {
            ASSERT_EQ(DoUndo(), 0);
            updatePropPalette();
            const bool undone = step != 1;
            EXPECT_EQ(m->calc.charge, undone ? 0 : 1) << step;
            EXPECT_EQ(text(502), undone ? energy : dash) << step;
            EXPECT_EQ(text(514), undone ? "2.00 debyes" : dash) << step;
            EXPECT_EQ(m->archive.dipolePresent, undone ? 1 : 0) << step;
        }
    }
    m->doc = nullptr;
    std::free(doc.file);
    std::filesystem::remove_all(folder);
}

// Build > Minimize as a person chooses it: the molecule pane's energy
// follows the run while it goes (a few times a second), and shows the
// molecular-mechanics energy the run stores when it ends.
TEST_F(PropertiesPaletteTest, TheEnergyFollowsARunningMinimization) {
    const std::string dash = "\xE2\x80\x94";
    // A long bent chain beside the ethane: a run of many steps, long enough
    // (several of the 0.1 s polls) for a fast machine to see it going.
    _Center* previous = nullptr;
    for (int i = 0; i < 60; ++i) {
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 1.3 * i, 3 + 0.4 * (i % 2), 0);
        ASSERT_NE(c, nullptr);
        if (previous) {
            ASSERT_NE(insertLink(m, previous, c, 1), nullptr);
        }
        previous = c;
    }
    pick(0, nullptr);
    ASSERT_EQ(text(502), dash);
    HICommand minimize = {};
    minimize.commandID = 'Mnmz';
    ASSERT_EQ(DoShellCommand(minimize), noErr);
    ASSERT_EQ(isMinimizerRunning(), m);
    std::set<std::string> shownWhileRunning;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (isMinimizerRunning() && std::chrono::steady_clock::now() < deadline) {
        RunCurrentEventLoop(0.05);  // the run's polls
        if (isMinimizerRunning()) shownWhileRunning.insert(text(502));
    }
    ASSERT_EQ(isMinimizerRunning(), nullptr) << "the run ended";
    shownWhileRunning.erase(dash);
    ASSERT_FALSE(shownWhileRunning.empty()) << "the pane showed the run's energy while it went";
    for (const std::string& shown : shownWhileRunning)
        EXPECT_NE(shown.find(" kJ/mol"), std::string::npos) << shown << ": as the stored energy shows";
    ASSERT_NE(m->energies, nullptr);
    ASSERT_NE(m->energies->displayText, nullptr);
    EXPECT_EQ(text(502), m->energies->displayText) << "the energy the run stored";
    EXPECT_EQ(text(508), "N/A") << "a mechanics energy has no orbitals";
}

TEST_F(PropertiesPaletteTest, FreezingFromTheMenuShowsInTheAtomPane) {
    pick(kElemAtom, atom(0));
    ASSERT_EQ(GetControl32BitValue(control(557)), 0);
    SetMolFreezeState(m, 'Frz ');
    EXPECT_EQ(GetControl32BitValue(control(557)), 1);
    SetMolFreezeState(m, 'Thaw');
    EXPECT_EQ(GetControl32BitValue(control(557)), 0);
}

TEST_F(PropertiesPaletteTest, ResidueNameAndModel) {
    _resRec* residue = insertResidue(m, "ETH");
    ASSERT_NE(residue, nullptr);
    residue->sequence = 1;
    ASSERT_EQ(addSingleResidueCenter(residue, atom(0)), 0);
    ASSERT_EQ(addSingleResidueCenter(residue, atom(1)), 0);
    pick(kElemResidue, residue);
    EXPECT_EQ(title(), "Residue Properties");
    EXPECT_EQ(text(kPropLabelField), ":ETH1");
    EXPECT_EQ(text(577), "Custom (ETH)");
    SetControl32BitValue(control(579), 5);  // Ball and Spoke
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Rmod'), noErr);
    EXPECT_EQ(atom(0)->model, 3);
    EXPECT_EQ(atom(1)->model, 3);
    type(kPropLabelField, ":EtX1");
    EXPECT_STREQ(residue->name, "EtX");
    EXPECT_EQ(undoTitle(), "Undo Residue Name Change");
    OVScriptAlertAnswer(1);
    type(kPropLabelField, ":much too long1");
    EXPECT_STREQ(residue->name, "EtX");
    EXPECT_EQ(OVShownAlerts().size(), 1u);
}

// "Use Global" gives every atom of the residue the molecule's own model and
// selects it; atoms of other residues keep theirs.
TEST_F(PropertiesPaletteTest, ResidueModelResetToGlobal) {
    _resRec* residue = insertResidue(m, "ETH");
    ASSERT_NE(residue, nullptr);
    ASSERT_EQ(addSingleResidueCenter(residue, atom(0)), 0);
    ASSERT_EQ(addSingleResidueCenter(residue, atom(1)), 0);
    atom(0)->model = 3;
    atom(1)->model = 1;
    atom(2)->model = 2;
    pick(kElemResidue, residue);
    EXPECT_EQ(GetControl32BitValue(control(579)), 5) << "the first atom's model";
    ASSERT_NE(control(583), nullptr) << "the reset button";
    {
        // The reset acts, then passes on to the handlers after the palette's.
        CommandsPassedOn after;
        EXPECT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'Rrst'), eventNotHandledErr);
        EXPECT_EQ(after.codes, std::vector<UInt32>{'Rrst'});
    }
    EXPECT_EQ(atom(0)->model, -1);
    EXPECT_EQ(atom(1)->model, -1);
    EXPECT_EQ(atom(2)->model, 2) << "an atom outside the residue";
    EXPECT_EQ(GetControl32BitValue(control(579)), 1) << "Global";
}

// The kind line names the residue's type as the colour table does.
TEST_F(PropertiesPaletteTest, ResidueKindNamesItsType) {
    _resRec* peptide = insertResidue(m, "GLY");
    ASSERT_NE(peptide, nullptr);
    ASSERT_NE(insertPeptide(m, 1, peptide), nullptr);
    _resRec* nucleotide = insertResidue(m, "A");
    ASSERT_NE(nucleotide, nullptr);
    ASSERT_NE(insertNucleotide(m, "A", nucleotide), nullptr);
    _resRec* unknownBase = insertResidue(m, "QQ");
    ASSERT_NE(unknownBase, nullptr);
    ASSERT_NE(insertNucleotide(m, "QQ", unknownBase), nullptr);
    _resRec* custom = insertResidue(m, "LIG");
    ASSERT_NE(custom, nullptr);
    const struct {
        _resRec* residue;
        const char* kind;
        bool structureShown;
    } cases[] = {{peptide, "Peptide (Glycine)", true},
                 {nucleotide, "Nucleotide (Adenine)", true},
                 {unknownBase, "Nucleotide (Generic Nucleotide)", true},
                 {custom, "Custom (LIG)", false},
                 {peptide, "Peptide (Glycine)", true}};
    for (const auto& c : cases) {
        pick(kElemResidue, c.residue);
        EXPECT_EQ(text(577), c.kind);
        EXPECT_EQ(IsControlVisible(control(578)), c.structureShown) << c.kind;
    }
}

// Edits made in the panes are what a saved document holds when it is read
// back, and reading it back reports no failure.
TEST_F(PropertiesPaletteTest, EditsAreSavedAndReadBack) {
    char folder[] = "/tmp/ov_props_saved.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/ethyl.omol";
    // The document as it was opened: the edits are saved over it.
    ASSERT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
    _DocInfo doc{};
    doc.type = 'Omol';
    doc.fd = -1;
    m->doc = &doc;
    m->docType = kDocTypeMolecule;
    pick(0, nullptr);
    type(534, "1");
    type(535, "2");
    pick(kElemBond, ccBond());
    SetControl32BitValue(control(603), 4);  // Double
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'chBd'), noErr);
    pick(kElemAtom, atom(0));
    type(552, "N");
    type(580, "-0.8");
    type(575, "+1");
    type(kPropLabelField, "Nq");
    ASSERT_EQ(SendCommandToWindow(GetPropPaletteWindow(), 'frzA'), noErr);
    _resRec* residue = insertResidue(m, "ETH");
    ASSERT_NE(residue, nullptr);
    residue->sequence = 1;
    ASSERT_EQ(addSingleResidueCenter(residue, atom(0)), 0);
    pick(kElemResidue, residue);
    type(kPropLabelField, ":EtX1");
    ConstraintEditor* editor = GetConstraintEditor();
    editor->kind = 1;
    editor->centres[0] = atom(0);
    editor->centres[1] = atom(1);
    _Constraint* k = AddConstraint(nullptr, m);
    ASSERT_NE(k, nullptr);
    pick(kElemDistance, k);
    type(651, "1.7");

    FILE* previous = std::fopen(path.c_str(), "r+");
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(SaveOmolToPath(m, previous, path.c_str()), 0);
    std::fclose(previous);
    EXPECT_EQ(doc.dirty, 1) << "the edits marked the document changed";
    m->doc = nullptr;

    _Molecule* back = nullptr;
    ASSERT_EQ(addMolecule(&back, scene.pools), 0);
    ASSERT_EQ(initMolecule(back, 1), 0);
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ParseHeaderRecordPOSIX(file, MoleculeSectionTable(back)), 0);
    EXPECT_EQ(ReadOmolFile(back, file), 0) << "a saved document reads back without a failure";
    std::fclose(file);
    EXPECT_EQ(back->calc.charge, 1);
    EXPECT_EQ(back->calc.multiplicity, 2);
    ASSERT_EQ(back->main->centreCount, m->main->centreCount);
    EXPECT_EQ(back->main->centres[0]->atomicNumber, 7);
    EXPECT_NEAR(back->main->centres[0]->x, -0.8, 1e-4);
    EXPECT_EQ(back->main->centres[0]->formalCharge.numerator, 1);
    EXPECT_STREQ(back->main->centres[0]->shortLabel, "Nq");
    EXPECT_NE(back->main->centres[0]->flags & kCenterFrozen, 0u);
    ASSERT_EQ(back->residueCount, 1);
    EXPECT_STREQ(back->residues[0]->name, "EtX");
    int doubles = 0;
    for (int32_t i = 0; i < back->main->linkCount; ++i) doubles += back->main->links[i]->order == 2;
    EXPECT_EQ(doubles, 1);
    ASSERT_EQ(back->constraintCount, 1);
    EXPECT_NEAR(back->constraints[0]->value, 1.7, 1e-6);
    freeMolecule(back, scene.pools);
    std::filesystem::remove_all(folder);
}

// A click on the element opens the periodic table; choosing another
// element is one undoable edit, choosing the same one records nothing.
TEST_F(PropertiesPaletteTest, AClickOnTheElementChoosesItFromThePeriodicTable) {
    pick(kElemAtom, atom(0));
    WindowRef w = GetPropPaletteWindow();
    const std::string nothing = undoTitle();
    const struct {
        MenuItemIndex chosen;
        int element;
        const char* shown;
        bool undoable;
    } cases[] = {{6, 6, "C", false}, {8, 8, "O", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        OVScriptMenuAnswer(c.chosen);
        ASSERT_EQ(OVClickWindow(w, Point{50, 150}, 0, kEventMouseButtonPrimary, 1), noErr);
        EXPECT_EQ(atom(0)->atomicNumber, c.element);
        EXPECT_EQ(text(552), c.shown);
        EXPECT_EQ(undoTitle(), c.undoable ? "Undo Element Change" : nothing);
    }
}

TEST_F(PropertiesPaletteTest, AClickInAFieldTakesTheKeys) {
    pick(kElemAtom, atom(0));
    WindowRef w = GetPropPaletteWindow();
    SetUserFocusWindow(nullptr);
    ASSERT_EQ(OVClickWindow(w, Point{168, 150}, 0, kEventMouseButtonPrimary, 1), noErr);
    ControlRef focus = nullptr;
    GetKeyboardFocus(w, &focus);
    EXPECT_EQ(focus, control(580));
    EXPECT_EQ(GetUserFocusWindow(), w);
    // The click placed the caret; Ctrl+A takes the whole value, as a person does.
    OVPressKey(0, 'a', cmdKey);
    OVTypeText(CFSTR("-3"));
    OVPressKey(kOVKeyCodeReturn, '\r', 0);
    EXPECT_DOUBLE_EQ(atom(0)->x, -3.0);
}

TEST_F(PropertiesPaletteTest, CloseBoxHidesAndSwitchesWaitUntilShown) {
    pick(kElemAtom, atom(0));
    ASSERT_EQ(OVClickCloseBox(GetPropPaletteWindow()), noErr);
    ASSERT_NE(GetPropPaletteWindow(), nullptr) << "hidden, not destroyed";
    EXPECT_EQ(IsPropPaletteVisible(), nullptr);
    EXPECT_EQ(CurrentPropPaneID(), -1);
    element e{kElemBond, reinterpret_cast<uintptr_t>(ccBond()), 0, nullptr};
    setMVPick(scene.view, &e);
    HandleSwapPropPaneEvent(m, kElemBond);
    ASSERT_EQ(ShowPropPalette(), noErr);
    EXPECT_EQ(CurrentPropPaneID(), kBondPane) << "showing it follows the current pick";
    HandleSwapPropPaneEvent(nullptr, 0);
    EXPECT_EQ(GetPropPaletteWindow(), nullptr) << "no molecule closes it";
}

// The view marks a point evaluated on a surface only while the palette is
// open and shown, and while the point is held.
TEST_F(PropertiesPaletteTest, TheViewGetsTheEvaluatedPointWhileThePaletteIsShown) {
    SurfaceEvalPointRec* held = SurfaceEvalPoint();
    int owner = 0;
    held->owner = &owner;
    const float point[3] = {1, 2, 3}, marker[3] = {1, 2, 4};
    std::memcpy(held->point, point, sizeof point);
    std::memcpy(held->marker, marker, sizeof marker);
    auto given = [](float out[6]) {
        auto pointer = OVGetViewHooks().evaluationPointer;
        return pointer ? pointer(out) : 0;
    };
    float out[6] = {};
    ASSERT_EQ(given(out), 1);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[5], 4.0f) << "the marker's end";
    ASSERT_EQ(OVClickCloseBox(GetPropPaletteWindow()), noErr);
    EXPECT_EQ(given(out), 0) << "hidden";
    ASSERT_EQ(ShowPropPalette(), noErr);
    EXPECT_EQ(given(out), 1) << "shown again";
    ClearEvaluatePoint();
    EXPECT_EQ(given(out), 0) << "no point held";
    HandleSwapPropPaneEvent(nullptr, 0);
    ASSERT_EQ(GetPropPaletteWindow(), nullptr);
    held->owner = &owner;
    EXPECT_EQ(given(out), 0) << "closed";
    ClearEvaluatePoint();
}

// What drags from the palette carried: the 'COL ' data of each.
std::vector<std::string> gDragged;
OSErr FormulaReceiver(DragRef drag, const Rect&) {
    Size size = 0;
    if (GetFlavorDataSize(drag, 1, 'COL ', &size) != noErr) return dragNotAcceptedErr;
    std::string data(size_t(size), '\0');
    if (GetFlavorData(drag, 1, 'COL ', data.data(), &size, 0) != noErr) return dragNotAcceptedErr;
    gDragged.push_back(data);
    return noErr;
}

// The middle of a control of the palette, in its content coordinates.
Point middleOf(ControlRef c) {
    Rect b;
    GetControlBounds(c, &b);
    return Point{short((b.top + b.bottom) / 2), short((b.left + b.right) / 2)};
}

// A press on a caption of the palette; with `moved` the mouse then moves
// away with the button held, as a drag starts.
void pressCaption(ControlRef caption, bool moved) {
    WindowRef w = GetPropPaletteWindow();
    const Point local = middleOf(caption);
    Rect content;
    GetWindowBounds(w, kWindowContentRgn, &content);
    OVClearMouseTrackingScript();
    if (moved)
        OVPostMouseTrackingEvent(kMouseTrackingMouseDragged,
                                 Point{short(content.top + local.v + 8), short(content.left + local.h + 30)}, 0, 0);
    OVClickWindow(w, local, 0, kEventMouseButtonPrimary, 1);
    OVClearMouseTrackingScript();
}

// A caption pressed and moved drags its column: the template with the
// picked item's label for every "$", ending in its zero byte; a click
// without motion drags nothing.
TEST_F(PropertiesPaletteTest, ValueCaptionsDragTheirColumnFormulas) {
    GetConstraintEditor()->kind = 1;
    GetConstraintEditor()->centres[0] = atom(0);
    GetConstraintEditor()->centres[1] = atom(1);
    GetConstraintEditor()->value = 1.6;
    _Constraint* k = AddConstraint(nullptr, m);
    ASSERT_NE(k, nullptr);
    ASSERT_STREQ(atom(0)->label, "C1");
    OVSetDragReceiver(FormulaReceiver);
    const struct {
        int32_t kind;
        void* entity;
        SInt32 caption;
        std::string formula;  // "$" for the label the palette shows
    } cases[] = {
        {kElemAtom, atom(0), 571, "\"Electrostatic(C1)\"=@ELECTROSTATIC(C1)"},
        {kElemBond, ccBond(), 600, "\"Length($)\"=@LENGTH($)"},
        {kElemDistance, k, 650, "\"Constraint($)\"=@CONSTRAINT($)"},
        {0, nullptr, 500, "\"E (kcal/mol)\"=@ENERGY*@HART2KCAL"},
        {0, nullptr, 503, "\"Eaq (kcal/mol)\"=(@ENERGYAQ+@ENERGY)*@HART2KCAL"},
        {0, nullptr, 509, "\"E LUMO\"=@LUMO*@HART2EV"},
        {0, nullptr, 529, "\"Dipole (debye)\"=@DIPOLE"},
        {0, nullptr, 518, "\"Mol Wt(amu)\"=@WEIGHT"},
        {0, nullptr, 524, "\"CPK Volume(sq \xC3\x85)\"=@CPKVOLUME"},
    };
    for (const auto& c : cases) {
        pick(c.kind, c.entity);
        ASSERT_TRUE(IsControlVisible(control(c.caption))) << c.caption;
        std::string label;
        ASSERT_TRUE(PropPaletteShownLabel(&label));
        ASSERT_FALSE(label.empty());
        std::string expected;
        for (char ch : c.formula) expected += ch == '$' ? label : std::string(1, ch);
        gDragged.clear();
        pressCaption(control(c.caption), false);
        EXPECT_TRUE(gDragged.empty()) << "a click without motion drags nothing: " << c.caption;
        pressCaption(control(c.caption), true);
        ASSERT_EQ(gDragged.size(), 1u) << c.caption;
        EXPECT_EQ(gDragged[0], expected + '\0') << c.caption;
    }
    gDragged.clear();
    pressCaption(control(kPropLabelCaption), true);
    EXPECT_TRUE(gDragged.empty()) << "other captions drag nothing";
    OVSetDragReceiver(nullptr);

    // A label longer than the 256 bytes taken is cut; the formula stays
    // within 1023 bytes.
    const std::string longLabel(300, 'x');
    EXPECT_EQ(PropDragFormula("\"L($)\"=@LENGTH($)", longLabel),
              "\"L(" + longLabel.substr(0, 256) + ")\"=@LENGTH(" + longLabel.substr(0, 256) + ")");
    EXPECT_EQ(PropDragFormula("$$$$$", longLabel).size(), 1023u);
}

// The pointer over the palette: the open hand over a caption that drags,
// the I-beam over a field that takes keys, the arrow elsewhere; what lies
// under the shown pane in the panes not shown counts for nothing.
TEST_F(PropertiesPaletteTest, TheCursorFollowsWhatLiesUnderThePointer) {
    WindowRef w = GetPropPaletteWindow();
    InitCursor();
    const Point nowhere = {short(kPropPaletteHeight - 2), short(kPropPaletteWidth - 2)};
    const Point over[] = {middleOf(control(500)), middleOf(control(kPropLabelField)), middleOf(control(534))};
    const ThemeCursor expected[] = {kThemeOpenHandCursor, kThemeIBeamCursor, kThemeIBeamCursor};
    for (size_t i = 0; i < std::size(over); ++i) {
        OVMoveMouse(w, nowhere, 0);
        EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor)) << i;
        OVMoveMouse(w, over[i], 0);
        EXPECT_EQ(OVCurrentCursor().id, SInt32(expected[i])) << i;
    }
    OVMoveMouse(w, nowhere, 0);
    pick(kElemAtom, atom(0));
    OVMoveMouse(w, over[0], 0);
    EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor)) << "the molecule pane's caption is not shown";
    OVMoveMouse(w, middleOf(control(571)), 0);
    EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeOpenHandCursor)) << "the atom pane's charge caption";
    OVMoveMouse(w, nowhere, 0);
}

}  // namespace
