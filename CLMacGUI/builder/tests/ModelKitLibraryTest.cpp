// The model kit library: slots, names, recycling, the current fragment and
// the structure-profile templates.
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include <set>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFBundle.h"
#include "CLMacGUI/model/Preferences.h"

class ModelKitLibraryTest : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        saved = Mpreferences;
        Mpreferences.clipboardMolecules = 4;
        Mpreferences.customSmilesSlots = 3;
        FreeLibraryList(&gModelKitLibrary);  // one an earlier kit made
        ASSERT_EQ(MakeLibraryList(&library, pools), 0);
    }
    void TearDown() override {
        if (kitWindow) DisposeDocumentWindow(kitWindow);
        FreeLibraryList(&library);
        if (kitView) {
            SetModelKitLibraryView(kitWas);
            FreeGLX(&kitView);
        }
        Mpreferences = saved;
        BuilderFixture::TearDown();
    }
    static std::string text(OVString* s) {
        const char* buffer = s ? GetOVStringBuffer(s) : nullptr;
        return buffer ? buffer : "";
    }
    std::string nameAt(int i) { return library->molecules[i]->name ? library->molecules[i]->name : ""; }
    // A 3-D view standing for the kit's, which shows the current fragment.
    void useKitView() {
        kitView = newGLX();
        ASSERT_NE(kitView, nullptr);
        kitWas = ModelKitLibraryView();
        SetModelKitLibraryView(kitView);
    }
    // The kit window itself, on its atom level.
    void openKit() {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        ShowModelKit();
        IsModelKitVisible(&kitWindow);
        ASSERT_NE(kitWindow, nullptr);
    }
    const element* kitPick() const { return ModelKitLibraryView() ? ModelKitLibraryView()->pickTop : nullptr; }
    // Types the text into the custom SMILES dialog and presses OK; the kit
    // shows the new fragment as the dialog's closing does.
    static void typeInDialog(const char* smiles) {
        WindowRef dialog = nullptr;
        ASSERT_EQ(NewDocumentNibWindow('SmCD', &dialog, true, nullptr, CFSTR("SmilesCustom"), CFSTR("SmilesCustom")),
                  noErr);
        ControlRef box = GetControlByRefID(dialog, 1000);
        CFStringRef t = CFStringCreateWithCString(nullptr, smiles, kCFStringEncodingUTF8);
        SetControlData(box, kControlEntireControl, kControlEditTextCFStringTag, sizeof t, &t);
        CFRelease(t);
        HICommand ok = {kHICommandFromControl, 'ok  ', {nullptr, 0}};
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &e);
        SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof ok, &ok);
        EXPECT_EQ(SendEventToEventTarget(e, GetWindowEventTarget(dialog)), noErr) << smiles;
        ReleaseEvent(e);
        DisposeDocumentWindow(dialog);
        SetModelKitSceneFromSmiles();  // as the dialog's OK does
    }
    // The molecule emptied, as Clear leaves it, set up as a singlet.
    void emptyMolecule() {
        freeMoleculeData(molecule);
        ASSERT_EQ(initMolecule(molecule, 0), 0);
        molecule->calc.multiplicity = 1;
    }
    // Methane from the kit's tables (not its library).
    _Center* tableMethane() {
        const int wasVisible = gModelKit.libraryVisible;
        gModelKit.libraryVisible = 0;
        _Center* c = methane();
        gModelKit.libraryVisible = wasVisible;
        return c;
    }
    _MoleculeList* library = nullptr;
    _glx* kitView = nullptr;
    _glx* kitWas = nullptr;  // the kit window's view, given back
    WindowRef kitWindow = nullptr;
    MPreferences saved{};
};

TEST_F(ModelKitLibraryTest, NineNamedSlotsInTheirOrder) {
    EXPECT_STREQ(library->name, "Model Kit Library");
    EXPECT_EQ(gModelKitLibrary, library);
    // A list of its own document, whose members are molecule documents
    // with views in the kit's pools; no one is asked to save it.
    ASSERT_NE(library->document, nullptr);
    EXPECT_EQ(library->document->type, OSType('Olst'));
    EXPECT_EQ(ListOfDocument(library->document), library);
    EXPECT_TRUE(IsModelKitLibraryDocument(library->document));
    EXPECT_EQ(library->document->dirty, 0);
    EXPECT_EQ(library->pools, pools);
    const char* names[] = {"Clipboard 1", "Clipboard 2", "Clipboard 3", "Clipboard 4", "Fragment Mom1",
                           "DB Profile Mom1", "Smiles1", "Smiles2", "Smiles3"};
    ASSERT_EQ(library->count, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(nameAt(i), names[i]) << i;
        EXPECT_EQ(library->molecules[i]->docType, kDocTypeMolecule);
        ASSERT_NE(library->molecules[i]->view, nullptr);
        EXPECT_EQ(library->molecules[i]->view->list, library);
        ASSERT_NE(library->molecules[i]->doc, nullptr);
        EXPECT_EQ(library->molecules[i]->doc->type, OSType('Omol'));
    }
    EXPECT_EQ(FindListMolecule(library, "Smiles2"), library->molecules[7]);
    EXPECT_EQ(library->current, 0);
    EXPECT_EQ(ModelKitLibraryCalcSmilesIndex(0), 6);
    EXPECT_EQ(ModelKitLibraryGetDBProfileMolecule(), library->molecules[5]);
}

TEST_F(ModelKitLibraryTest, ClipboardSlotsRecycleOldestFirst) {
    for (int copy = 0; copy < 5; ++copy) {
        _Molecule* m = nullptr;
        ASSERT_EQ(GetAvailableClipboardMol(&m), 0);
        EXPECT_EQ(m, library->molecules[0]);
        EXPECT_EQ(m->main->centreCount, 0);
        insertAtom(m, nullptr, 6 + copy, kGeometryTetrahedral, 0, 0, 0, 0);
    }
    EXPECT_EQ(nameAt(0), "Clipboard 4");
    EXPECT_EQ(library->molecules[0]->main->centres[0]->atomicNumber, 10);  // the fifth copy
    EXPECT_EQ(nameAt(1), "Clipboard 1");
    EXPECT_EQ(nameAt(4), "Fragment Mom1");
    EXPECT_EQ(library->current, 0);
}

TEST_F(ModelKitLibraryTest, SmilesSlotsRecycleAndCount) {
    EXPECT_EQ(NumberOfCustomSmilesFragments(), 0);
    // A later slot with atoms does not count while the first is empty.
    insertAtom(library->molecules[7], nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    EXPECT_EQ(NumberOfCustomSmilesFragments(), 0);
    _Molecule* m = nullptr;
    OVString* previous = nullptr;
    ASSERT_EQ(GetAvailableCustomSmilesMol(&m, &previous), 0);
    EXPECT_EQ(nameAt(6), "Smiles3");
    EXPECT_EQ(m, library->molecules[6]);
    EXPECT_EQ(library->current, 6);
    insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 0, 0, 0);
    SetOVString(&m->nameDB.names[0], "O");
    EXPECT_EQ(NumberOfCustomSmilesFragments(), 1);
    EXPECT_EQ(nameAt(7), "Smiles1");
    // The next recycling hands out Smiles2 and the text it held (none);
    // the carbon it held is kept for undo.
    ASSERT_EQ(GetAvailableCustomSmilesMol(&m, &previous), 0);
    EXPECT_EQ(nameAt(6), "Smiles2");
    EXPECT_EQ(text(previous), "");
    ASSERT_NE(m->undo[1].text, nullptr);
    EXPECT_GT(GetOVStringLen(m->undo[1].text), 0);
    insertAtom(m, nullptr, 7, kGeometryTetrahedral, 0, 0, 0, 0);
    EXPECT_EQ(NumberOfCustomSmilesFragments(), 2);
    ASSERT_EQ(GetAvailableCustomSmilesMol(&m, &previous), 0);
    EXPECT_EQ(nameAt(6), "Smiles1");
    // Fourth: Smiles3 with "O".
    ASSERT_EQ(GetAvailableCustomSmilesMol(&m, &previous), 0);
    EXPECT_EQ(text(previous), "O");
    DisposeOVString(&previous);
}

// The kit view shows the chosen fragment fitted, its first open atom
// picked; an empty slot shows with nothing picked; no kit view, no change.
TEST_F(ModelKitLibraryTest, TheCurrentFragmentAndItsJoiningAtom) {
    _glx* window = ModelKitLibraryView();  // a kit window an earlier test left
    SetModelKitLibraryView(nullptr);
    SetCurrentLibMolecule(5);
    EXPECT_EQ(library->current, 0) << "nothing without the kit view";
    SetModelKitLibraryView(window);
    useKitView();
    SetCurrentLibMolecule(5);
    EXPECT_EQ(library->current, 5);
    _Molecule* profile = library->molecules[5];
    ASSERT_EQ(kitView->current, profile->view);
    EXPECT_EQ(profile->view->glx, kitView);
    EXPECT_EQ(profile->view->shown, 1);
    const GLXViewRec* record = profile->view->record;
    ASSERT_NE(record, nullptr);
    EXPECT_GT(record->radius, 0.f);
    EXPECT_FLOAT_EQ(record->radius, float(profile->main->radius));
    // Fitted: the scale that puts the whole fragment in the view.
    float extent = 0;
    boundFragment(profile->main, &extent);
    EXPECT_FLOAT_EQ(record->scale, initScale / 2 / extent);
    ASSERT_NE(kitPick(), nullptr);
    EXPECT_EQ(kitPick()->kind, kElemAtom);
    _Center* open = reinterpret_cast<_Center*>(kitPick()->entity);
    EXPECT_TRUE(open->flags & kCenterFreeValence);
    EXPECT_EQ(open, profile->main->centres[0]);  // methyl's open hydrogen
    EXPECT_EQ(open->marked, 1);
    EXPECT_EQ(sizePickStack(kitView), 1);
    OVClearSoundLog();
    SetCurrentLibMolecule(9);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(library->current, 0);
    EXPECT_EQ(kitView->current, library->molecules[0]->view);
    EXPECT_EQ(kitPick(), nullptr) << "an empty clipboard slot has no open atom";
    EXPECT_EQ(open->marked, 0) << "the last fragment's pick is let go";
}

TEST_F(ModelKitLibraryTest, FortyProfileTemplates) {
    _Molecule* m = ModelKitLibraryGetDBProfileMolecule();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->main->centreCount, 390);
    EXPECT_EQ(m->main->linkCount, 359);
    EXPECT_EQ(m->fragmentCount, 40);
    // Fragment k is template k: fragments in the order of their first atom.
    std::vector<_Structure*> order;
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        _Structure* f = m->main->centres[i]->fragment;
        if (order.empty() || order.back() != f) order.push_back(f);
    }
    ASSERT_EQ(order.size(), 40u);
    const int sizes[] = {5, 8, 8, 11, 11, 14, 14, 17, 5, 4, 10, 3, 6, 9, 5, 5, 8, 6, 6, 12,
                         3, 12, 12, 18, 18, 9, 9, 15, 15, 4, 6, 15, 9, 14, 17, 20, 9, 9, 5, 4};
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(order[k]->centreCount, sizes[k]) << k;
        // Every template has an open atom, and bonds of standard-ish length.
        int open = 0;
        for (int32_t i = 0; i < order[k]->centreCount; ++i)
            if (order[k]->centres[i]->flags & kCenterFreeValence) ++open;
        EXPECT_GE(open, 1) << k;
        for (int32_t i = 0; i < order[k]->linkCount; ++i) {
            _Link* l = order[k]->links[i];
            double d = GetCenterDistance(l->a, l->b);
            EXPECT_GT(d, 0.9) << k;
            EXPECT_LT(d, 1.9) << k;
        }
    }
    // Only the phenyl template carries its own labels.
    _Center* c1 = order[21]->centres[0];
    ASSERT_NE(c1->label, nullptr);
    EXPECT_STREQ(c1->label, "C1");
    // The methyl template keeps its coordinates.
    _Center* h = order[0]->centres[0];
    EXPECT_DOUBLE_EQ(h->z, -0.006);
    EXPECT_DOUBLE_EQ(order[0]->centres[2]->x, -0.51665957);
}

TEST_F(ModelKitLibraryTest, ALibraryFragmentJoinsAtItsOpenAtom) {
    // The newest clipboard slot holds a methyl with its open valences.
    _Molecule* clip = nullptr;
    ASSERT_EQ(GetAvailableClipboardMol(&clip), 0);
    _Link* none = nullptr;
    ASSERT_NE(addHybridAtom(clip, nullptr, nullptr, 6, 6, 0, 0, 0, 0, &none), nullptr);
    _Center* c1 = methane();
    _Center* f = valenceOf(c1);
    gModelKit.libraryVisible = 1;
    // Without the kit window nothing is joined.
    int32_t atoms = molecule->main->centreCount;
    EXPECT_EQ(clickHybrid(atomPick(f), 6, 6), 0);
    EXPECT_EQ(molecule->main->centreCount, atoms);
    openKit();
    gModelKit.libraryVisible = 1;
    SetCurrentLibMolecule(0);
    ASSERT_NE(kitPick(), nullptr);
    ASSERT_EQ(clickHybrid(atomPick(f), 6, 6), 1);
    expectProduct("ethane");
    _Link* cc = molecule->bondRotation.bond;
    ASSERT_NE(cc, nullptr);
    EXPECT_TRUE(cc->a == c1 || cc->b == c1);
    EXPECT_NEAR(GetCenterDistance(cc->a, cc->b), standardLength(cc), 1e-9);
    EXPECT_EQ(clip->main->centreCount, 5);  // the library keeps its molecule
    // An open atom of another order than the picked valence: the bell.
    _Center* c = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6) c = centre(i);
    _Center* v = valenceOf(c);
    v->links[0]->order = 2;
    OVClearSoundLog();
    int32_t before = molecule->main->centreCount;
    noBondRotate(molecule);  // else the click reports ending the rotation
    EXPECT_EQ(clickHybrid(atomPick(v), 6, 6), 0);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(molecule->main->centreCount, before);
}

// A radical typed in the SMILES dialog arrives with the multiplicity of its
// ground state when its fragment is put into an empty molecule ([CH3] came
// in as a singlet, which Submit then refused), and added onto a molecule
// it brings its unpaired electrons: the join takes the place of one of its
// hydrogens. The text's bonds stay as written ([O][O] single). A molecule
// emptied of its atoms takes the fragment's multiplicity.
TEST_F(ModelKitLibraryTest, ARadicalFromTheSmilesDialogBringsItsUnpairedElectrons) {
    SetMainPrefString("no", "OptimizeSmilesStrings");
    openKit();
    const struct {
        const char* smiles;
        int multiplicity;
    } cases[] = {{"[CH3]", 2}, {"[CH2]", 3}, {"[CH]", 2}, {"[NH2]", 2}, {"[NH]", 3}, {"[OH]", 2}, {"CCO", 1},
                 {"[O][O]", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smiles);
        typeInDialog(c.smiles);
        const _Molecule* fragment = ModelKitLibraryCurrentMolecule();
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->calc.multiplicity, c.multiplicity);
        for (int32_t i = 0; i < fragment->main->linkCount; ++i) {
            const _Link* l = fragment->main->links[i];
            if (l->a->atomicNumber > 1 && l->b->atomicNumber > 1) {
                EXPECT_EQ(l->order, 1);
            }
        }
        // Put into an empty molecule.
        emptyMolecule();
        gModelKit.level = 2;
        ASSERT_EQ(BuilderAdd(molecule, nothing(), nullptr, 0), 1);
        EXPECT_EQ(molecule->calc.multiplicity, c.multiplicity);
    }
    // Methyl onto a methyl: two unpaired electrons, a triplet.
    typeInDialog("[CH3]");
    freeMoleculeData(molecule);
    ASSERT_EQ(initMolecule(molecule, 0), 0);
    gModelKit.level = 2;
    ASSERT_EQ(BuilderAdd(molecule, nothing(), nullptr, 0), 1);
    ASSERT_EQ(molecule->calc.multiplicity, 2);
    _Center* hydrogen = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount && !hydrogen; ++i)
        if (centre(i)->atomicNumber == 1) hydrogen = centre(i);
    ASSERT_NE(hydrogen, nullptr);
    ASSERT_EQ(BuilderAdd(molecule, atomPick(hydrogen), nullptr, 0), 1);
    EXPECT_EQ(molecule->calc.multiplicity, 3);
    // A copied fragment carries the default set-up, not a radical's:
    // joined, it leaves the multiplicity as it was.
    _Molecule* clip = nullptr;
    ASSERT_EQ(GetAvailableClipboardMol(&clip), 0);
    _Link* none = nullptr;
    ASSERT_NE(addHybridAtom(clip, nullptr, nullptr, 6, 6, 0, 0, 0, 0, &none), nullptr);
    clip->calc.multiplicity = 4;  // as a default set-up may say
    SetCurrentLibMolecule(0);
    ASSERT_NE(kitPick(), nullptr);
    hydrogen = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount && !hydrogen; ++i)
        if (centre(i)->atomicNumber == 1 && centre(i)->linkCount == 1) hydrogen = centre(i);
    ASSERT_NE(hydrogen, nullptr);
    noBondRotate(molecule);
    ASSERT_EQ(BuilderAdd(molecule, atomPick(hydrogen), nullptr, 0), 1);
    EXPECT_EQ(molecule->calc.multiplicity, 3);
}

// Every fragment the SMILES dialog accepts is placed by a click in an
// empty molecule ([O][O] and O=O were refused with a bare beep: they have
// no hydrogen). On a picked free valence it joins through a hydrogen, or
// through a radical's open atom by a bond of its own ([O][O] gives the
// peroxyl CH3-O-O*); a fragment with neither says so in an alert, adds
// nothing and does not beep.
TEST_F(ModelKitLibraryTest, EveryAcceptedSmilesFragmentIsPlacedOrSaysWhyItCannotJoin) {
    SetMainPrefString("no", "OptimizeSmilesStrings");
    openKit();
    enum Join { kNone, kHydrogen, kOpenAtom };
    const struct {
        const char* smiles;
        Join join;
        int joinedMultiplicity;  // on methane's valence
    } cases[] = {
        {"[O][O]", kOpenAtom, 2}, {"O=O", kNone, 1},           {"N#N", kNone, 1},
        {"[He]", kNone, 1},       {"[Na+].[Cl-]", kNone, 1},   {"C1=CC=CC=C1", kHydrogen, 1},
        {"[CH3]", kHydrogen, 2},  {"[OH]", kHydrogen, 2},      {"C", kHydrogen, 1},
        {"FC(F)(F)F", kNone, 1},  {"S(=O)(=O)(O)O", kHydrogen, 1}, {"[N]", kOpenAtom, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.smiles);
        typeInDialog(c.smiles);
        const _Molecule* fragment = ModelKitLibraryCurrentMolecule();
        ASSERT_NE(fragment, nullptr);
        const int32_t atoms = fragment->main->centreCount;
        ASSERT_GT(atoms, 0);
        // The kit view picks where it joins: a hydrogen, else an open atom.
        const _Center* picked = kitPick() ? reinterpret_cast<const _Center*>(kitPick()->entity) : nullptr;
        EXPECT_EQ(picked == nullptr, c.join == kNone);
        if (picked) {
            EXPECT_EQ(picked->atomicNumber == 1, c.join == kHydrogen);
        }

        // Placed whole in an empty molecule, under the click: its joining
        // atom there, or its centre for one that only is placed.
        emptyMolecule();
        gModelKit.level = 2;
        const double place[3] = {1.5, -2.0, 0.5};
        OVClearSoundLog();
        ASSERT_EQ(BuilderAdd(molecule, nothing(), place, 0), 1);
        EXPECT_TRUE(OVSoundLog().empty());
        ASSERT_EQ(molecule->main->centreCount, atoms);
        double at[3];
        if (picked) {
            const _Link* l = picked->links ? picked->links[0] : nullptr;
            const _Center* joining = c.join == kHydrogen ? (l->a == picked ? l->b : l->a) : picked;
            int32_t k = 0;
            while (k < atoms && fragment->main->centres[k] != joining) ++k;
            ASSERT_LT(k, atoms);
            GetCenterXYZ(centre(k), at);
        } else {
            calcCentroid(molecule->main->centres, atoms, at);
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(at[i], place[i], 1e-9);

        // Onto a free valence of methane.
        emptyMolecule();
        _Center* carbon = tableMethane();
        _Center* valence = valenceOf(carbon);
        gModelKit.level = 2;
        gModelKit.libraryVisible = 1;
        OVClearSoundLog();
        OVClearAlerts();
        ASSERT_EQ(BuilderAdd(molecule, atomPick(valence), nullptr, 0), 1);
        if (c.join == kNone) {
            ASSERT_EQ(OVShownAlerts().size(), 1u);
            EXPECT_EQ(OVSoundLog().size(), OVShownAlerts()[0].soundsBefore.size()) << "the alert's sound alone";
            EXPECT_EQ(OVShownAlerts()[0].message, "\"" + std::string(c.smiles) + "\" cannot be joined to an atom.");
            EXPECT_EQ(molecule->main->centreCount, 5) << "nothing added";
            continue;
        }
        EXPECT_TRUE(OVShownAlerts().empty());
        EXPECT_TRUE(OVSoundLog().empty());
        // The valence goes, and the joined hydrogen with it.
        EXPECT_EQ(molecule->main->centreCount, 5 - 1 + atoms - (c.join == kHydrogen ? 1 : 0));
        _Link* bond = molecule->bondRotation.bond;
        ASSERT_NE(bond, nullptr);
        EXPECT_TRUE(bond->a == carbon || bond->b == carbon);
        EXPECT_NEAR(GetCenterDistance(bond->a, bond->b), standardLength(bond), 1e-6);
        EXPECT_EQ(molecule->calc.multiplicity, c.joinedMultiplicity);
        EXPECT_EQ(molecule->fragmentCount, 1);
        // An open atom bonds where its hybrid puts a hydrogen: the
        // peroxyl's C-O-O is tetrahedral, not straight.
        const _Center* joined = bond->a == carbon ? bond->b : bond->a;
        for (int32_t i = 0; c.join == kOpenAtom && i < joined->linkCount; ++i) {
            const _Link* l = joined->links[i];
            if (l == bond) continue;
            const _Center* o = l->a == joined ? l->b : l->a;
            EXPECT_NEAR(V_Angle3d(&carbon->x, &joined->x, &o->x) * 180 / M_PI, 109.47, 0.5);
        }
    }
}

// Where the fragment has joins but the kit view's pick is none of them,
// the alert asks for one; an open atom takes only the bonds it has room
// for (the bell, as for a table fragment of another order).
TEST_F(ModelKitLibraryTest, AJoinNeedsAJoiningPickAndRoomForTheBond) {
    SetMainPrefString("no", "OptimizeSmilesStrings");
    openKit();
    typeInDialog("[O][O]");
    _Center* carbon = tableMethane();
    gModelKit.level = 2;
    gModelKit.libraryVisible = 1;
    clearPickStack(ModelKitLibraryView());
    OVClearAlerts();
    OVClearSoundLog();
    ASSERT_EQ(BuilderAdd(molecule, atomPick(valenceOf(carbon)), nullptr, 0), 1);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "Choose where \"[O][O]\" joins.");
    EXPECT_EQ(molecule->main->centreCount, 5);
    // A double-bond valence on an oxygen with room for one bond.
    SetCurrentLibMolecule(ModelKitLibraryCalcSmilesIndex(0));
    ASSERT_NE(kitPick(), nullptr);
    _Center* v = valenceOf(carbon);
    v->links[0]->order = 2;
    OVClearAlerts();
    OVClearSoundLog();
    noBondRotate(molecule);
    EXPECT_EQ(BuilderAdd(molecule, atomPick(v), nullptr, 0), 0);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_TRUE(OVShownAlerts().empty());
    EXPECT_EQ(molecule->main->centreCount, 5);
}
