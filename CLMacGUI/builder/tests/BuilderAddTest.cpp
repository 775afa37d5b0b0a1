// Adding atoms and fragments by scripted clicks; products compared with
// RDKit's (tools/builder/make_add_products.py).
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include <functional>
#include <map>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/Modes.h"

using BuilderAddTest = BuilderFixture;

TEST_F(BuilderAddTest, AHybridInAnEmptyMoleculeSitsAtItsTemplateCoordinates) {
    _Center* c = methane();
    EXPECT_EQ(molecule->main->centreCount, 5);
    EXPECT_EQ(c->atomicNumber, 6);
    EXPECT_EQ(c->geometry, kGeometryTetrahedral);
    EXPECT_DOUBLE_EQ(c->x, 0);
    EXPECT_DOUBLE_EQ(c->y, 0);
    EXPECT_DOUBLE_EQ(c->z, 1);
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) {
        _Link* l = molecule->main->links[i];
        EXPECT_NEAR(GetCenterDistance(l->a, l->b), standardLength(l), 1e-6);
    }
    EXPECT_STREQ(molecule->undo[0].title, "Undo Add Fragment");
    EXPECT_TRUE(molecule->editFlags & kEditStructure);
}

TEST_F(BuilderAddTest, EthaneFromMethaneIsStaggeredAtStandardLengths) {
    _Center* c1 = methane();
    _Center* f = valenceOf(c1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(clickHybrid(atomPick(f), 6, 6), 1);
    expectProduct("ethane");
    // The picked valence became the new carbon.
    EXPECT_EQ(f->atomicNumber, 6);
    EXPECT_FALSE(f->flags & kCenterFreeValence);
    _Link* cc = GetLink(c1, f);
    ASSERT_NE(cc, nullptr);
    EXPECT_NEAR(GetCenterDistance(c1, f), standardLength(cc), 1e-9);
    EXPECT_EQ(molecule->bondRotation.bond, cc);  // the new bond stays the rotating bond
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) {
        _Link* l = molecule->main->links[i];
        EXPECT_NEAR(GetCenterDistance(l->a, l->b), standardLength(l), 1e-5) << i;
    }
    for (int32_t i = 0; i < c1->linkCount; ++i) {
        _Center* h1 = c1->links[i]->a == c1 ? c1->links[i]->b : c1->links[i]->a;
        if (h1 == f) continue;
        for (int32_t j = 0; j < f->linkCount; ++j) {
            _Center* h2 = f->links[j]->a == f ? f->links[j]->b : f->links[j]->a;
            if (h2 == c1) continue;
            double d = std::fabs(dihedral(h1, c1, f, h2));
            // The table holds four decimals: the template angles are that exact.
            EXPECT_TRUE(std::fabs(d - 60) < 2e-3 || std::fabs(d - 180) < 2e-3) << d;
        }
    }
}

TEST_F(BuilderAddTest, GroupsAndRingsJoinThroughTheirAttachAtoms) {
    struct Case {
        const char* product;
        int group, ring;
        int attachElement;  // element of the picked valence afterwards
    };
    const Case cases[] = {
        {"acetamide", 3, 0, 6},
        {"n_methylformamide", 4, 0, 7},
        {"toluene", 0, 7, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        _Center* f = valenceOf(methane());
        ASSERT_EQ(clickHybrid(atomPick(f), 6, 6, c.group, c.ring), 1);
        expectProduct(c.product);
        EXPECT_EQ(f->atomicNumber, c.attachElement);
        _Link* l = molecule->bondRotation.bond;
        ASSERT_NE(l, nullptr);
        EXPECT_NEAR(GetCenterDistance(l->a, l->b), standardLength(l), 1e-9);
    }
}

TEST_F(BuilderAddTest, SybylTypesAttachByTheValenceOrder) {
    const double origin[3] = {0, 0, 0};
    // "C.1" placed, then "N.1" on its triple valence: hydrogen cyanide.
    ASSERT_EQ(clickSybyl(nothing(), 4, origin), 1);
    _Center* c = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6) c = centre(i);
    ASSERT_NE(c, nullptr);
    _Center* single = valenceOf(c, 1);
    _Center* triple = valenceOf(c, 3);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(triple, nullptr);
    // On the single valence the bell rings and nothing changes.
    int32_t before = molecule->main->centreCount;
    EXPECT_EQ(clickSybyl(atomPick(single), 7), 0);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(molecule->main->centreCount, before);
    EXPECT_EQ(single->atomicNumber, 1);
    EXPECT_EQ(clickSybyl(atomPick(triple), 7), 1);
    expectProduct("hydrogen_cyanide");
    EXPECT_EQ(triple->atomicNumber, 7);

    // "C.2" on the double valence of "C.2": ethylene, planar.
    ASSERT_EQ(DoBuilderClear(molecule), 0);
    ASSERT_EQ(clickSybyl(nothing(), 2, origin), 1);
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6) c = centre(i);
    _Center* dbl = valenceOf(c, 2);
    ASSERT_NE(dbl, nullptr);
    EXPECT_EQ(clickSybyl(atomPick(dbl), 2), 1);
    expectProduct("ethylene");
    _Center* h1 = valenceOf(c, 1);
    _Center* h2 = valenceOf(dbl, 1);
    double d = std::fabs(dihedral(h1, c, dbl, h2));
    EXPECT_TRUE(d < 1e-4 || std::fabs(d - 180) < 1e-4) << d;
}

TEST_F(BuilderAddTest, ARingPlacedAtAPointIsCentredThereAndThePointGoes) {
    _Center* anchor = atom(10, 5, -2, 3);
    _Point* point = insertPoint(molecule, &anchor, 1);
    ASSERT_NE(point, nullptr);
    gModelKit.level = 2;
    gModelKit.ring = 4;
    ASSERT_EQ(BuilderAdd(molecule, PickRecord{kPickPoint, point, nullptr}, nullptr, 0), 1);
    EXPECT_EQ(molecule->pointCount, 0);
    // Before the free valences were set to their lengths the template's
    // mean sat on the point; the carbons' mean stays near it.
    double mean[3] = {0, 0, 0};
    int carbons = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i) {
        _Center* c = centre(i);
        if (c->atomicNumber != 6) continue;
        mean[0] += c->x;
        mean[1] += c->y;
        mean[2] += c->z;
        ++carbons;
    }
    EXPECT_EQ(carbons, 6);
    EXPECT_NEAR(mean[0] / carbons, 5, 0.3);
    EXPECT_NEAR(mean[1] / carbons, -2, 0.3);
    EXPECT_NEAR(mean[2] / carbons, 3, 0.3);
    EXPECT_EQ(molecule->fragmentCount, 2);
}

TEST_F(BuilderAddTest, ClicksThatAddNothing) {
    // Nothing chosen: the bell, no edit.
    gModelKit.level = 2;
    EXPECT_EQ(BuilderAdd(molecule, nothing(), nullptr, 0), 0);
    EXPECT_EQ(OVSoundLog().size(), 1u);
    EXPECT_EQ(molecule->main->centreCount, 0);
    EXPECT_STREQ(molecule->undo[0].title, "");
    // A real atom is picked, not built on.
    _Center* c = methane();
    int32_t before = molecule->main->centreCount;
    EXPECT_EQ(clickHybrid(atomPick(c), 6, 6), 1);
    EXPECT_EQ(molecule->main->centreCount, before);
    EXPECT_EQ(builderPickCount(), 1);
    EXPECT_EQ(reinterpret_cast<void*>(mainView->pickTop->entity), c);
    // A click in empty space without the option key goes to the pick stack.
    EXPECT_EQ(clickHybrid(nothing(), 6, 6), 1);
    EXPECT_EQ(molecule->main->centreCount, before);
    // A bond click makes it the rotating bond; the next click ends it.
    _Link* l = c->links[0];
    EXPECT_EQ(BuilderAdd(molecule, PickRecord{kPickBond, l, nullptr}, nullptr, 0), 1);
    EXPECT_EQ(molecule->bondRotation.bond, l);
    ASSERT_NE(molecule->bondRotation.centres, nullptr);
    EXPECT_EQ(BuilderAdd(molecule, PickRecord{kPickPlotAxes, nullptr, nullptr}, nullptr, 0), 1);
    EXPECT_EQ(molecule->bondRotation.bond, nullptr);
    EXPECT_EQ(molecule->bondRotation.centres, nullptr);
}

// A shift-click on a real atom picks the bonded path to it from the atom
// picked before; a second one toggles the same atoms off again.
TEST_F(BuilderAddTest, ShiftClickPicksTheBondedPath) {
    _Center* first = methane();
    ASSERT_EQ(clickHybrid(atomPick(valenceOf(first)), 6, 6), 1);
    _Center* second = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6 && centre(i) != first) second = centre(i);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(clickHybrid(atomPick(valenceOf(second)), 6, 6), 1);
    _Center* third = nullptr;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        if (centre(i)->atomicNumber == 6 && centre(i) != first && centre(i) != second) third = centre(i);
    ASSERT_NE(third, nullptr);
    const int32_t atoms = molecule->main->centreCount;

    EXPECT_EQ(BuilderAdd(molecule, atomPick(first), nullptr, 0), 1);
    EXPECT_EQ(BuilderAdd(molecule, atomPick(third), nullptr, kShiftKey), 1);
    EXPECT_EQ(molecule->main->centreCount, atoms) << "nothing is built on real atoms";
    ASSERT_EQ(builderPickCount(), 3);
    std::vector<void*> stack;
    for (const element* e = mainView->pickTop; e; e = e->next) stack.push_back(reinterpret_cast<void*>(e->entity));
    EXPECT_EQ(stack, (std::vector<void*>{third, second, first}));
    EXPECT_TRUE(second->marked);
    // Without the shift key the click toggles the one atom.
    EXPECT_EQ(BuilderAdd(molecule, atomPick(third), nullptr, 0), 1);
    EXPECT_EQ(builderPickCount(), 2);
}

TEST_F(BuilderAddTest, ClearEmptiesTheMoleculeOnceAndSwitchesToAdd) {
    EXPECT_EQ(DoBuilderClear(molecule), 0);
    EXPECT_STREQ(molecule->undo[0].title, "");
    methane();
    switchMainMode('View');
    EXPECT_EQ(DoBuilderClear(molecule), 0);
    EXPECT_EQ(molecule->main->centreCount, 0);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Clear");
    ASSERT_NE(molecule->undo[0].text, nullptr);
    EXPECT_NE(std::string(GetOVStringBuffer(molecule->undo[0].text)).find("6"), std::string::npos);
    EXPECT_EQ(GetCurrentMode(), static_cast<OSType>('Addf'));
}

// Clear with a plot's axes or one of its curves picked deletes that plot
// (and no other), leaves the list's document with changes to save and the
// structure as it was; the picks that named the plot are let go.
TEST_F(BuilderAddTest, ClearWithAPickedPlotDeletesThePlotInstead) {
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    ASSERT_EQ(NewListDocument(&doc, &list, pools), 0);
    _Molecule* m = CreateMoleculeForList(list, pools);
    ASSERT_NE(m, nullptr);
    m->view->glx = mainView;
    insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
    NPlot* other = PlotAdd(list);
    ASSERT_NE(other, nullptr);
    for (int32_t kind : {kElemPlotAxes, kElemPlotCurve, kElemPlotCurve2}) {
        SCOPED_TRACE(kind);
        NPlot* plot = PlotAdd(list);
        ASSERT_NE(plot, nullptr);
        ASSERT_NE(PlotAddXAxis(plot), nullptr);
        PlotCurve* first = PlotAddCurve(plot, PlotAxisNew(&plot->colorHints));
        PlotCurve* second = PlotAddCurve(plot, PlotAxisNew(&plot->colorHints));
        ASSERT_NE(second, nullptr);
        const element picked{kind, reinterpret_cast<uintptr_t>(kind == kElemPlotAxes ? static_cast<void*>(plot)
                                                               : kind == kElemPlotCurve ? static_cast<void*>(second)
                                                                                        : static_cast<void*>(first)),
                             0, nullptr};
        pushPickStack(mainView, &picked);
        setMVPick(m->view, &picked);
        doc->dirty = 0;
        EXPECT_EQ(DoBuilderClear(m), 0);
        ASSERT_EQ(list->plotCount, 1);
        EXPECT_EQ(list->plots[0], other);
        EXPECT_EQ(doc->dirty, 1);
        EXPECT_EQ(m->main->centreCount, 1) << "the structure stays";
        EXPECT_EQ(sizePickStack(mainView), 0);
        EXPECT_EQ(m->view->pickKind, 0);
        EXPECT_EQ(m->view->pickedObject, nullptr);
    }
    // A picked atom: Clear clears the structure, and the plot stays.
    const element atom{kElemAtom, reinterpret_cast<uintptr_t>(m->main->centres[0]), 0, nullptr};
    setMVPick(m->view, &atom);
    EXPECT_EQ(DoBuilderClear(m), 0);
    EXPECT_EQ(m->main->centreCount, 0);
    EXPECT_EQ(list->plotCount, 1);
    DisposeDocument(&doc);
}

// An add re-centres the molecule on its atoms while each atom keeps its
// place on the screen, and the scene radius follows; Clear gives the view
// its start transform back.
TEST_F(BuilderAddTest, AddsKeepTheScreenPlaceAndClearResetsTheView) {
    _MoleculeView* view = nullptr;
    ASSERT_EQ(addMoleculeView(&view, pools), 0);
    ASSERT_EQ(initMoleculeView(view, pools), 0);
    view->molecule = molecule;
    view->glx = mainView;
    molecule->view = view;
    GLXViewRec* record = view->record;
    ASSERT_NE(record, nullptr);
    auto screenOf = [&](const _Center* c, double out[3]) {
        const float p[3] = {float(c->x - molecule->main->centre[0]), float(c->y - molecule->main->centre[1]),
                            float(c->z - molecule->main->centre[2])};
        float q[3];
        V_Trans34(p, record->rotation, q);
        for (int k = 0; k < 3; ++k) out[k] = record->translation[k] + record->scale * q[k];
    };
    auto centredOnItsAtoms = [&] {
        double c[3];
        findMoleculeCenter(molecule, c);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(molecule->main->centre[k], c[k], 1e-9);
        EXPECT_NEAR(record->radius, 3 * molecule->main->radius, 1e-4);
    };
    _Center* c1 = methane();
    centredOnItsAtoms();

    // A turned, moved and scaled view.
    V_RotateAxis4(record->rotation, 0.7f, 'y');
    record->translation[0] = 1.5f;
    record->translation[1] = -2;
    record->scale = 0.5f;
    double before[3], after[3];
    screenOf(c1, before);
    ASSERT_EQ(clickHybrid(atomPick(valenceOf(c1)), 6, 6), 1);
    ASSERT_GT(molecule->main->centreCount, 5);
    centredOnItsAtoms();
    screenOf(c1, after);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-4) << "axis " << k;

    ASSERT_EQ(DoBuilderClear(molecule), 0);
    GLXViewRec start{};
    initGLXView(&start);
    EXPECT_EQ(record->scale, 1.0f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(record->translation[k], 0.0f);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(record->rotation[k], start.rotation[k]);
    EXPECT_EQ(record->references, 1);

    molecule->view = nullptr;
    freeMoleculeView(&view, pools);
}

TEST_F(BuilderAddTest, AdjustUnfilledValenceMovesTheRightEnd) {
    struct Case {
        const char* name;
        int z1, g1, fv1, z2, g2, fv2;
        int which;     // 0 none, 1 first end, 2 second end
        int expected;  // end that moves: 0 none, 1, 2
    };
    const Case cases[] = {
        {"given first", 6, 4, 0, 6, 4, 0, 1, 1},
        {"given second", 6, 4, 0, 6, 4, 0, 2, 2},
        {"dummy second", 6, 4, 0, 0, 1, 0, 0, 2},
        {"free valence first", 1, 1, 1, 6, 4, 0, 0, 1},
        {"terminal second", 6, 4, 0, 9, 1, 0, 0, 2},
        {"neither", 6, 4, 0, 6, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Center* e1 = insertAtom(molecule, nullptr, c.z1, c.g1, c.fv1, 0, 0, 0);
        _Center* e2 = insertAtom(molecule, nullptr, c.z2, c.g2, c.fv2, 0, 0, 2);
        _Link* l = insertLink(molecule, e1, e2, 1);
        adjustUnfilledValence(l, c.which == 1 ? e1 : (c.which == 2 ? e2 : nullptr), 1.25);
        EXPECT_NEAR(e1->z, c.expected == 1 ? 0.75 : 0, 1e-6);
        EXPECT_NEAR(e2->z, c.expected == 2 ? 1.25 : 2, 1e-6);
        EXPECT_NEAR(l->length, GetCenterDistance(e1, e2), 1e-5);
        removeLink(molecule, l);
        removeAtom(molecule, e1);
        removeAtom(molecule, e2);
    }
}

TEST_F(BuilderAddTest, AddHydrogensTurnsTerminalDummiesAndValencesIntoHydrogens) {
    _Center* c = atom(6);
    _Center* dummy = insertAtom(molecule, nullptr, 0, kGeometryTerminal, 0, 1, 0, 0);
    _Center* fv = freeValence(c, -1, 0, 0);
    _Center* ligandPoint = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 0, 1, 0);
    addHydrogens(molecule->main, 1);
    EXPECT_EQ(dummy->atomicNumber, 1);
    EXPECT_EQ(fv->atomicNumber, 1);
    EXPECT_TRUE(fv->flags & kCenterFreeValence);
    EXPECT_EQ(ligandPoint->atomicNumber, 0);
    EXPECT_EQ(c->visit, 0);
    EXPECT_EQ(dummy->visit, 1);
    EXPECT_EQ(fv->visit, 1);
    EXPECT_EQ(ligandPoint->visit, 0);
}

TEST_F(BuilderAddTest, ALigandJoinsThroughItsLigandPoint) {
    // Benzene (eta-6) on a free valence of an iron.
    _Center* fe = atom(26, 0, 0, 0, kGeometryOctahedral);
    _Center* f = freeValence(fe, 0, 0, 1.6);
    verifyFragments(molecule);
    gModelKit.level = 2;
    gModelKit.ligand = 6;
    ASSERT_EQ(BuilderAdd(molecule, atomPick(f), nullptr, 0), 1);
    // The valence became the ligand point, bonded to the iron and by
    // zero-order bonds to six carbons that sit around it.
    EXPECT_EQ(f->atomicNumber, 0);
    EXPECT_EQ(f->geometry, kGeometryLigandPoint);
    int carbons = 0;
    for (int32_t i = 0; i < f->linkCount; ++i) {
        _Link* l = f->links[i];
        _Center* x = l->a == f ? l->b : l->a;
        if (x == fe) continue;
        EXPECT_EQ(l->order, 0);
        EXPECT_EQ(x->atomicNumber, 6);
        EXPECT_NEAR(GetCenterDistance(f, x), 1.3862, 1e-3);
        ++carbons;
    }
    EXPECT_EQ(carbons, 6);
    EXPECT_EQ(molecule->fragmentCount, 1);
}

// ---------------------------------------------------------------------------
// Kit atoms carry the natural isotope: an atom placed on a free valence once
// kept the valence's hydrogen mass number, and the SD export marked it as
// isotope 1 ("M  ISO", read by RDKit as [1OH]).

namespace {

// The SD export of the molecule as it would be written to a file.
std::string ExportSD(_Molecule* m, const char* name) {
    TempFolder folder;
    const std::string path = folder.File("kit.sd");
    CStream stream;
    EXPECT_EQ(stream.fopen(path.c_str(), "wb"), 1);
    CMDLsd writer;
    writer.WriteMolfile(&stream, m, name);
    stream.fclose();
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "$$$$\n";
}

// A record without its header and coordinates: element, mass difference
// and charge columns of the atoms, then the bond and property lines.
std::string TableOf(const std::string& record) {
    std::istringstream lines(record);
    std::string line, table;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 4 || line == "$$$$") continue;
        table += (line.size() > 30 && line[0] != 'M' ? line.substr(30) : line) + "\n";
    }
    return table;
}

// The records of the committed export, by name.
std::map<std::string, std::string> CommittedRecords() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/kit_built.sd");
    std::map<std::string, std::string> records;
    std::string line, record;
    while (std::getline(in, line)) {
        record += line + "\n";
        if (line != "$$$$") continue;
        records[record.substr(0, record.find('\n'))] = record;
        record.clear();
    }
    return records;
}

}  // namespace

TEST_F(BuilderAddTest, KitAtomsOnFreeValencesAreExportedWithoutIsotopes) {
    const double origin[3] = {0, 0, 0};
    // The n-th carbon in the order of the atoms.
    auto carbon = [&](int n) -> _Center* {
        for (int32_t i = 0; i < molecule->main->centreCount; ++i)
            if (centre(i)->atomicNumber == 6 && n-- == 0) return centre(i);
        return nullptr;
    };
    // Each molecule built as a person does it: "C.3" placed, more atoms on
    // its free valences.
    const struct {
        const char* name;
        std::function<void()> build;
    } cases[] = {
        {"methanol",
         [&] {
             ASSERT_EQ(clickSybyl(nothing(), 1, origin), 1);
             ASSERT_EQ(clickSybyl(atomPick(valenceOf(carbon(0))), 8), 1);  // O.3
         }},
        {"ethanol",
         [&] {
             ASSERT_EQ(clickSybyl(nothing(), 1, origin), 1);
             ASSERT_EQ(clickSybyl(atomPick(valenceOf(carbon(0))), 1), 1);
             ASSERT_EQ(clickSybyl(atomPick(valenceOf(carbon(1))), 8), 1);
         }},
        {"2-phenylethanol",
         [&] {
             ASSERT_EQ(clickSybyl(nothing(), 1, origin), 1);
             ASSERT_EQ(clickSybyl(atomPick(valenceOf(carbon(0))), 1), 1);
             ASSERT_EQ(clickSybyl(atomPick(valenceOf(carbon(1))), 8), 1);
             ASSERT_EQ(clickHybrid(atomPick(valenceOf(carbon(0))), 6, 6, 0, 7), 1);  // phenyl
         }},
    };
    const std::map<std::string, std::string> committed = CommittedRecords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        c.build();
        for (int32_t i = 0; i < molecule->main->centreCount; ++i)
            EXPECT_EQ(centre(i)->isotope, gAtomIsotopes[centre(i)->atomicNumber][0]) << "atom " << i + 1;
        const std::string record = ExportSD(molecule, c.name);
        EXPECT_EQ(record.find("M  ISO"), std::string::npos) << record;
        ASSERT_EQ(committed.count(c.name), 1u);
        EXPECT_EQ(TableOf(record), TableOf(committed.at(c.name)));
    }
}

TEST(KitBuiltSDReadings, RDKitReadsTheCommittedExportWithoutIsotopes) {
    // tools/builder/make_kit_sd_readings.py: name, SMILES, mass numbers.
    const std::map<std::string, std::string> expected = {
        {"methanol", "CO"}, {"ethanol", "CCO"}, {"2-phenylethanol", "OCCc1ccccc1"}};
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/kit_built_rdkit.txt");
    ASSERT_TRUE(in);
    std::string name, smiles, isotopes;
    int read = 0;
    while (in >> name >> smiles >> isotopes) {
        ++read;
        ASSERT_EQ(expected.count(name), 1u) << name;
        EXPECT_EQ(smiles, expected.at(name));
        EXPECT_EQ(isotopes, "none") << name;
    }
    EXPECT_EQ(read, 3);
}
