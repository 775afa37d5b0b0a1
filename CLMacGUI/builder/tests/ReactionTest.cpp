// Reaction arrows, library copies, R/S labels and their toggle, list
// alignment, the reaction search with a minimizer stand-in, and arrows in
// the structure text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/builder/ListAlignment.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/model/LibraryCopy.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/builder/ReactionPicks.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/builder/ReactionSearch.h"
#include "CLMacGUI/builder/tests/BuilderFixture.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/TsDatabase.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// Exercises the path from a drawn reaction to a finished geometry: picks pushed on the view's pick
// stack become arrows, arrows become bond changes and constraints, and a search against a
// temporary database places atoms before minimising them. ReactionFixture gives the molecule a
// view on which picks can land. SearchFixture adds the database file and installs StandIn, whose
// static counters record what the molecule looked like when a run started. The minimizer is
// global, so it is installed in set-up and cleared in tear-down. Chirality labels, library copies,
// list alignment, structure text and default folds are checked on small hand-built molecules.
class ReactionFixture : public BuilderFixture {
  protected:
    void SetUp() override {
        BuilderFixture::SetUp();
        moleculeView.glx = mainView;
        molecule->view = &moleculeView;
    }
    void TearDown() override {
        // The view is a member of the fixture, so the molecule lets go of it before the base class
        // takes the molecule down.
        molecule->view = nullptr;
        SetReactionMinimizer(nullptr);
        BuilderFixture::TearDown();
    }
    // Stands in for a mouse hit: the element carries the atom's address as an integer, and the
    // next AddTransitionSource or AddTransitionDest call takes it as the picked object. Each arrow
    // end therefore needs its own pick immediately before the call.
    void pickAtom(_Center* c) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(c), 0, nullptr};
        pushPickStack(mainView, &e);
    }
    void pickBond(_Link* l) {
        element e{kElemBond, reinterpret_cast<uintptr_t>(l), 0, nullptr};
        pushPickStack(mainView, &e);
    }
    // Bromochlorofluoromethane around a carbon at c (atoms 0-4, C first).
    _Center* cfclbr(double cx = 0) {
        _Center* c = atom(6, cx, 0, 0);
        const int z[4] = {35, 17, 9, 1};
        const double d[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        for (int k = 0; k < 4; ++k) {
            // The direction vectors have length sqrt(3), so dividing by it makes s the offset per
            // axis: a 1.8 bond gives about 1.039 on x, y and z, and the hydrogen's 1.09 gives
            // about 0.629.
            const double s = (k == 3 ? 1.09 : 1.8) / std::sqrt(3.0);
            insertLink(molecule, c, atom(z[k], cx + d[k][0] * s, d[k][1] * s, d[k][2] * s), 1);
        }
        orientLinks(molecule->main);
        return c;
    }
    _MoleculeView moleculeView{};
};

// ------------------------------------------------------------------ arrows

TEST_F(ReactionFixture, PickingArrows) {
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(8, 1.4, 0, 0);
    _Center* c = atom(1, 3, 0, 0);
    _Link* ab = insertLink(molecule, a, b, 2);
    // The same atom twice without Shift removes the arrow.
    pickAtom(a);
    ASSERT_EQ(AddTransitionSource(molecule), 1);
    EXPECT_EQ(a->marked, 1);
    pickAtom(a);
    ASSERT_EQ(AddTransitionDest(molecule, 0), 1);
    // Source and target are the same atom, so the half-built arrow is deleted instead of being
    // left in the list.
    EXPECT_EQ(NumberOfTransitions(molecule), 0);
    // With Shift it starts a gap; the same atom again takes it back.
    pickAtom(a);
    AddTransitionSource(molecule);
    pickAtom(a);
    // 0x200 is the Shift modifier. Slots 2 and 3 of centres hold the two ends of a gap, and the
    // arrow stays hidden (shown 0) until both are filled.
    AddTransitionDest(molecule, 0x200);
    ASSERT_EQ(NumberOfTransitions(molecule), 1);
    EXPECT_EQ(molecule->transitions->centres[2], a);
    EXPECT_EQ(molecule->transitions->shown, 0);
    pickAtom(a);
    AddTransitionDest(molecule, 0x200);
    EXPECT_EQ(molecule->transitions->centres[2], nullptr);
    EXPECT_EQ(molecule->transitions->shown, 0);
    // After the take-back the same arrow is still waiting for its target, so b goes to slot 2 and
    // c to slot 3 with no new source pick.
    pickAtom(b);
    AddTransitionDest(molecule, 0x200);
    pickAtom(c);
    AddTransitionDest(molecule, 0x200);
    _Transition* gap = molecule->transitions;
    EXPECT_EQ(gap->shown, 1);
    EXPECT_EQ(gap->centres[2], b);
    EXPECT_EQ(gap->centres[3], c);
    EXPECT_EQ(gap->targetKind, 1);
    // The arrow removed at the start used up no number, so this one is still the first.
    EXPECT_STREQ(gap->label, "Transition 1");
    EXPECT_EQ(gap->selected, 1);
    // A bond picked twice removes the arrow; a bond to a bond is kind 8.
    pickBond(ab);
    AddTransitionSource(molecule);
    EXPECT_EQ(gap->selected, 0) << "marks are cleared for the new arrow";
    pickBond(ab);
    AddTransitionDest(molecule, 0);
    // The bond's own arrow is gone again, and the finished gap arrow is the one left.
    EXPECT_EQ(NumberOfTransitions(molecule), 1);
    pickAtom(a);
    AddTransitionSource(molecule);
    pickAtom(b);
    AddTransitionDest(molecule, 0);
    EXPECT_STREQ(molecule->transitions->label, "Transition 2");
    EXPECT_EQ(molecule->transitions->targetKind, 1);
    // A plain atom target fills slot 2 alone; a non-null slot 3 is what tells a gap from a single
    // atom.
    EXPECT_EQ(molecule->transitions->centres[3], nullptr);
    EXPECT_EQ(AddTransitionDest(nullptr, 0), 0);
    freeTransitionList(molecule);
    EXPECT_EQ(NumberOfTransitions(molecule), 0);
}

TEST_F(ReactionFixture, ArrowGeometry) {
    struct Case {
        // The expected tangent length follows the distance but is held between 0.5 and 3: 10 gives
        // 3, 0 gives 0.5 and 1.5 stays 1.5. The zero case also covers two atoms at the same place,
        // where no direction can be taken from their separation.
        double distance, tangent;
    } cases[] = {{10, 3}, {0, 0.5}, {1.5, 1.5}};
    for (const Case& k : cases) {
        _Center* a = atom(6, 0, 0, 0);
        _Center* b = atom(6, 0, k.distance, 0);
        _Transition t{};
        t.centres[0] = a, t.centres[2] = b, t.sourceKind = 1, t.targetKind = 1, t.shown = 1;
        // The curve has 21 points, so the parameter step is 1/20, the 0.05 in the tangent formula
        // below.
        double curve[21][3], apex[3], axis[3];
        ASSERT_EQ(TransitionCurve(&t, curve, apex, axis), 1);
        // The start tangent of the cubic, exactly from four points.
        double tangent[3];
        // This is the one-sided four-point difference for a first derivative. It has no truncation
        // error on a cubic, which is why the tolerance can be as tight as 1e-9; a curve of higher
        // degree would not pass.
        for (int i = 0; i < 3; ++i)
            tangent[i] = (-11 * curve[0][i] + 18 * curve[1][i] - 9 * curve[2][i] + 2 * curve[3][i]) / (6 * 0.05);
        EXPECT_NEAR(std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2]), k.tangent,
                    1e-9)
            << k.distance;
        EXPECT_NEAR(curve[0][1], 0, 1e-12);
        EXPECT_NEAR(apex[1] - k.distance, 0.125 * axis[1], 1e-12) << "the head sits 0.125 off the atom";
    }
    double rim[13][3];
    TransitionConeRim(rim);
    // Thirteen points describe twelve segments: the last point repeats the first, so a drawing
    // loop closes the cone without wrapping its index.
    EXPECT_EQ(rim[0][0], rim[12][0]);
    EXPECT_EQ(rim[1][0], 0.0812);
    EXPECT_EQ(rim[4][2], -0.2);
}

TEST_F(ReactionFixture, ConnectionsAvoidRunningAlongABond) {
    _Center* a = atom(6, 0, 0, 0);
    _Center* h = atom(1, 1.1, 0, 0);
    insertLink(molecule, a, h, 1);
    const double along[3] = {-1, 0, 0}, side[3] = {0, 1, 0}, back[3] = {1, 0, 0};
    double out[3];
    // Leaving a terminal atom along its only bond: perpendicular.
    EXPECT_EQ(GetCenterConnection(h, along, out), 1);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_EQ(GetCenterConnection(h, side, out), 0);
    EXPECT_NEAR(out[1], 1, 1e-12);
    EXPECT_EQ(GetCenterConnection(h, back, out), 0);
    EXPECT_NEAR(out[0], 1, 1e-12) << "pointing back across the bond: the bond reversed";
    // For an arrow that leaves a bond, either direction along the bond counts as running along it,
    // so +x is replaced here although it was accepted at the terminal atom.
    EXPECT_EQ(GetLinkConnection(a, h, back, out), 1);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_EQ(GetGapConnection(a, h, side, out), 0);
    EXPECT_NEAR(out[1], 1, 1e-12);
}

// ------------------------------------------------------- library copies

TEST_F(ReactionFixture, CopyIntoALibraryMolecule) {
    _Center* c = atom(6, 0, 0, 0);
    _Center* v = insertAtom(molecule, nullptr, 0, kGeometryTerminal, 1, 1, 0, 0);
    // Both extra centres have atomic number 0. Their geometry tells them apart in the copy: the
    // terminal one becomes a hydrogen, while the ligand point keeps element 0.
    _Center* l = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, -1, 0, 0);
    insertLink(molecule, c, v, 1);
    insertLink(molecule, c, l, 0);
    c->flags |= kCenterFrozen;
    CMol* mol = createCMol(molecule->main);
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->atomCount, 3);
    EXPECT_EQ(mol->atoms[1].element, 1) << "a free valence is a hydrogen";
    EXPECT_EQ(mol->atoms[2].element, 0);
    EXPECT_EQ(mol->atoms[0].frozen, 1);
    EXPECT_EQ(mol->bonds[0]->atom2, 1);
    // Equal end indices mark a bond slot that was never filled. The slot still exists, so bond
    // indices in the copy keep matching the structure's links.
    EXPECT_EQ(mol->bonds[1]->atom1, mol->bonds[1]->atom2) << "the zero-order bond stays unset";
    EXPECT_EQ(mol->constraintCount, 0);
    EXPECT_EQ(mol->transitionCount, 0);
    // The serial is the centre's zero-based index, the same number that addresses its atom in the
    // copy.
    EXPECT_EQ(l->serial, 2);
    C_freeMolecule(mol);
    // A zeroed structure belongs to no molecule and has no centres; the copy is refused with null.
    _Structure orphan{};
    EXPECT_EQ(createCMol(&orphan), nullptr);
}

// -------------------------------------------------------------- chirality

TEST_F(ReactionFixture, LabelsUpTo250Atoms) {
    _Center* c = cfclbr();
    // Five atoms from cfclbr plus 245 unbonded ones make exactly 250, the largest count that still
    // gets labels.
    for (int i = 0; i < 245; ++i) atom(2, 10 + i, 10, 10);
    ASSERT_EQ(molecule->main->centreCount, 250);
    EXPECT_EQ(checkChirality(molecule), 1);
    const int label = c->rsLabel;
    EXPECT_TRUE(label == 1 || label == 2);
    atom(2, -10, -10, -10);
    // The 251st atom makes the whole check return 0 and also clears the label set a moment ago, so
    // a stale label cannot outlive the limit.
    EXPECT_EQ(checkChirality(molecule), 0);
    EXPECT_EQ(c->rsLabel, 0);
}

// The writer's reused library copy: between molecules it shrinks and
// grows, and every molecule gets the labels a fresh copy gives.
TEST_F(ReactionFixture, ReusedLibraryCopyLabelsAsAFreshOne) {
    // One workspace serves all three molecules below, with 15, then 10, then 20 atoms. Anything
    // left in it from a larger molecule would show up as a wrong label in the next one.
    CMol* workspace = createMol();
    ASSERT_NE(workspace, nullptr);
    auto labels = [&](bool reused) {
        _Structure* s = molecule->main;
        // Labels take the values 0, 1 and 2, so presetting 3 exposes any centre the check fails to
        // write, and keeps a result from being inherited from the previous call.
        for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->rsLabel = 3;
        EXPECT_EQ(reused ? checkChiralityWith(molecule, workspace) : checkChirality(molecule), 1);
        std::vector<int> out;
        for (int32_t i = 0; i < s->centreCount; ++i) out.push_back(s->centres[i]->rsLabel);
        return out;
    };
    auto restart = [&]() {
        freeMoleculeData(molecule);
        // A fatal assertion inside a lambda returns from the lambda alone, so the test body would
        // carry on after a failure here.
        ASSERT_EQ(initMolecule(molecule, 0), 0);
    };
    cfclbr(0), cfclbr(10), cfclbr(20);
    const std::vector<int> three = labels(false);
    EXPECT_NE(three[0], 0);
    EXPECT_EQ(labels(true), three);
    restart();
    // Fewer atoms, and a methane where the first centre was.
    _Center* c = atom(6, 0, 0, 0);
    // Four identical neighbours mean no stereocentre. Index 0 held a labelled carbon in the
    // previous molecule, so a leftover label would appear exactly there.
    for (int k = 0; k < 4; ++k) insertLink(molecule, c, atom(1, k == 0 ? 1 : -0.3, k == 1 ? 1 : 0, k == 2 ? 1 : 0), 1);
    cfclbr(10);
    const std::vector<int> one = labels(false);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(labels(true), one);
    restart();
    cfclbr(0), cfclbr(10), cfclbr(20), cfclbr(30);
    // The two calls may be evaluated in either order. That does no harm, because each presets the
    // labels before checking.
    EXPECT_EQ(labels(true), labels(false));
    freeMol(workspace);
}

TEST_F(ReactionFixture, ToggleSwapsTheFirstTwoBranches) {
    _Center* c = cfclbr();
    checkChirality(molecule);
    const int before = c->rsLabel;
    ASSERT_NE(before, 0);
    // Index 0 is the carbon, and the branches follow in the order cfclbr bonded them: Br, Cl, F,
    // H. The toggle exchanges the first two and leaves the others alone.
    _Center* br = molecule->main->centres[1];
    _Center* cl = molecule->main->centres[2];
    _Center* f = molecule->main->centres[3];
    const double brAt[3] = {br->x, br->y, br->z}, clAt[3] = {cl->x, cl->y, cl->z}, fAt[3] = {f->x, f->y, f->z};
    ASSERT_EQ(ToggleChirality(molecule, c), 1);
    // The two labels are 1 and 2, so 3 minus the old one is the other: 1 becomes 2 and 2 becomes
    // 1.
    EXPECT_EQ(c->rsLabel, 3 - before);
    // Br takes Cl's direction at its own distance, and the other way round.
    const double r = 1.8 / std::sqrt(3.0);
    // Dividing by r turns coordinates into plus or minus 1 per axis, so directions are compared.
    // Br started at (1, 1, 1) and must now have Cl's signs (1, -1, -1).
    EXPECT_NEAR(br->x / r, clAt[0] / r, 1e-9);
    EXPECT_NEAR(br->y / r, clAt[1] / r, 1e-9);
    EXPECT_NEAR(cl->z / r, brAt[2] / r, 1e-9);
    EXPECT_EQ(f->x, fAt[0]);
    // Without a label there is nothing to toggle. The geometry is still chiral, which shows that
    // the decision rests on the stored label and not on a new calculation.
    c->rsLabel = 0;
    EXPECT_EQ(ToggleChirality(molecule, c), 0);
    // The builder's control-double-click on the atom toggles it back.
    checkChirality(molecule);
    // The double click acts on the atom remembered as picked as well as the pick it is handed, so
    // both name the same centre.
    molecule->bondRotation.picked = c;
    EXPECT_EQ(BuilderDoubleClick(molecule, atomPick(c), kControlKey), 1);
    EXPECT_EQ(c->rsLabel, before);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Toggle Chirality");
}

TEST_F(ReactionFixture, ToggleLeavesRingFusionAtoms) {
    // Bicyclo[1.1.0]butane-like: atom 0 bonded to 1, 2, 3 in rings, and H.
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(6, 1.5, 0, 0);
    _Center* c = atom(6, 0.75, 1.3, 0);
    _Center* d = atom(6, 0.75, -0.6, 1.2);
    _Center* h = atom(1, -1, 0, 0);
    insertLink(molecule, a, b, 1), insertLink(molecule, b, c, 1), insertLink(molecule, c, a, 1);
    insertLink(molecule, a, d, 1), insertLink(molecule, d, b, 1), insertLink(molecule, a, h, 1);
    // The label is forced so that the refusal must come from the rings. Three of this atom's four
    // bonds lie in rings, which leaves no two branches that could swap places without tearing a
    // ring.
    a->rsLabel = 1;
    EXPECT_EQ(ToggleChirality(molecule, a), 0);
}

// ---------------------------------------------------------- list alignment

TEST_F(ReactionFixture, AlignmentOfAList) {
    std::vector<_Molecule*> mols;
    for (int i = 0; i < 3; ++i) {
        _Molecule* m = nullptr;
        ASSERT_EQ(addMolecule(&m, pools), 0);
        ASSERT_EQ(initMolecule(m, 1), 0);
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, i * 5.0, 0, 0);
        // The second molecule is turned: its C=O runs along z.
        _Center* o = insertAtom(m, nullptr, i == 2 ? 7 : 8, kGeometryTrigonal, 0, i * 5.0, i == 1 ? 0 : 1.2,
                                i == 1 ? 1.2 : 0);
        insertLink(m, c, o, 2);
        // The marks select the atoms to be matched between molecules; here that is the whole of
        // each C=O pair.
        c->alignMark = o->alignMark = 1;
        mols.push_back(m);
    }
    _MoleculeList records{};
    _MoleculeList* list = &records;
    // The list borrows the vector's storage, so nothing may be added to mols from here on.
    list->molecules = mols.data();
    list->count = 3;
    list->current = 0;
    const double x1 = mols[1]->main->centres[0]->x;
    // The third molecule has N for O: no mapping, the alert, no transforms.
    float before[16];
    std::memcpy(before, mols[1]->viewMatrix, sizeof before);
    // One unmatched molecule fails the entire list: the second, which would map perfectly well,
    // must keep its view matrix bit for bit.
    EXPECT_EQ(AlignMoleculeList(list), 0);
    EXPECT_EQ(std::memcmp(before, mols[1]->viewMatrix, sizeof before), 0);
    bool alerted = false;
    for (const OVAlertRecord& r : OVShownAlerts()) alerted |= r.message == "Cannot align molecules using selected atoms.";
    EXPECT_TRUE(alerted);
    // Without it the list aligns: coordinates stay, transforms move.
    list->count = 2;
    // Cleared beforehand so that the 1 checked below can only come from the alignment.
    list->coupled = 0;
    EXPECT_EQ(AlignMoleculeList(list), 1);
    EXPECT_EQ(mols[1]->main->centres[0]->x, x1);
    EXPECT_EQ(list->coupled, 1);
    EXPECT_TRUE(mols[1]->editFlags & kEditAlignment);
    const float* m = mols[1]->viewMatrix;
    const _Center* c1 = mols[1]->main->centres[0];
    const float* m0 = mols[0]->viewMatrix;
    const _Center* c0 = mols[0]->main->centres[0];
    // The view matrices are column-major, with the translation in elements 12 to 14. Each side is
    // therefore one component of matrix times carbon position, and equality means both carbons
    // land on the same point although their model coordinates lie 5 apart.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m[k] * c1->x + m[4 + k] * c1->y + m[8 + k] * c1->z + m[12 + k],
                    m0[k] * c0->x + m0[4 + k] * c0->y + m0[8 + k] * c0->z + m0[12 + k], 1e-4)
            << "the carbons coincide on screen";
    // Walks the vector rather than the list, whose count was cut to 2, so the third molecule is
    // freed too.
    for (_Molecule* mol : mols) freeMolecule(mol, pools);
}

// --------------------------------------------------------- reaction search

struct StandIn {
    // The minimizer is a pair of plain function pointers, so the record has to be static.
    // Constraints and frozen are overwritten at each start and describe the latest run, while
    // starts and waits add up.
    static int starts, waits, constraints, frozen;
    static int stopAt;  // the wait at which the user stops the run (1 the first); 0 never
    static int start(_Molecule* m, const char*) {
        ++starts;
        constraints = m->constraintCount;
        // Temporary constraints and frozen marks exist only while the search is running, so they
        // are counted here; afterwards a test can see no more than the restored state.
        frozen = 0;
        for (int32_t i = 0; i < m->main->centreCount; ++i) frozen += (m->main->centres[i]->flags & kCenterFrozen) != 0;
        return 0;
    }
    // A stopped run leaves the atoms where it got: the first one moved.
    static bool wait(_Molecule* m) {
        // waits is raised before the comparison, so it is at least 1 and a stopAt of 0 never
        // matches. Returning true tells the search that the user stopped the run.
        if (++waits != stopAt) return false;
        m->main->centres[0]->x += 0.25;
        return true;
    }
};
int StandIn::starts, StandIn::waits, StandIn::constraints, StandIn::frozen, StandIn::stopAt;

class SearchFixture : public ReactionFixture {
  protected:
    void SetUp() override {
        ReactionFixture::SetUp();
        // mkstemp writes the chosen name back into this buffer, so it must be a writable array.
        // The file it creates is empty, which the search accepts as a database without entries.
        char pattern[] = "/tmp/tsdbXXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
        // The counters outlive a test, so each test starts them from zero; one that wants a stop
        // sets stopAt afterwards.
        StandIn::starts = StandIn::waits = StandIn::stopAt = 0;
        static const ReactionMinimizer standIn{StandIn::start, StandIn::wait};
        SetReactionMinimizer(&standIn);
    }
    void TearDown() override {
        std::remove(path.c_str());
        ReactionFixture::TearDown();
    }
    // Cl- + CH3Cl drawn with its two arrows: Cl 0, C 1, Cl 2, H 3-5.
    void sn2(double shift) {
        _Center* nu = atom(17, -3 + shift, 0, 0);
        _Center* c = atom(6, shift, 0, 0);
        _Center* lg = atom(17, 1.8 + shift, 0, 0);
        _Link* cl = insertLink(molecule, c, lg, 1);
        const double h[3][3] = {{-0.35, 1.0, 0}, {-0.35, -0.5, 0.87}, {-0.35, -0.5, -0.87}};
        for (const auto& p : h) insertLink(molecule, c, atom(1, p[0] + shift, p[1], p[2]), 1);
        orientLinks(molecule->main);
        _Transition* t = NewTransition(molecule);
        // The first arrow goes from the chloride to the gap between it and the carbon: slot 0 is
        // the source, slots 2 and 3 the gap. The second goes from the C-Cl bond, slots 0 and 1
        // with kind 8, to the leaving chlorine.
        t->centres[0] = nu, t->sourceKind = 1, t->centres[2] = nu, t->centres[3] = c, t->targetKind = 1, t->shown = 1;
        t = NewTransition(molecule);
        t->centres[0] = cl->a, t->centres[1] = cl->b, t->sourceKind = 8, t->centres[2] = lg, t->targetKind = 1;
        t->shown = 1;
    }
    // The database entry of Cl- + CH3Cl: the arrows applied, a
    // transition-state geometry.
    void insertSn2Entry() {
        CMol* entry = C_createMolecule(0, 0, 0, 0);
        const double xyz[6][3] = {{-2.3, 0, 0}, {0, 0, 0}, {2.3, 0, 0}, {0, 1.05, 0}, {0, -0.5, 0.9}, {0, -0.5, -0.9}};
        const int z[6] = {17, 6, 17, 1, 1, 1};
        for (int i = 0; i < 6; ++i) C_setAtom(entry, i, z[i], 0, nullptr, xyz[i][0], xyz[i][1], xyz[i][2]);
        // Atom 1, the carbon, is bonded to atoms 2 to 5. Atom 0 has no bond until the first arrow
        // makes one.
        for (int i = 0; i < 4; ++i) C_setBond(entry, i, 1, 2 + i, 1);
        // An index of -1 marks an unused end, so these are the same two arrows that sn2 draws.
        C_setTransition(entry, 0, 0, -1, 0, 1);
        C_setTransition(entry, 1, 1, 2, 2, -1);
        // The arrows are applied before the code is computed, because the key is taken from the
        // entry in that state. Afterwards the key and the entry still belong to this function and
        // are freed here.
        applyTransition(entry);
        int* key = getTransitionCode(entry);
        ASSERT_EQ(insertDB(path.c_str(), "SN2 chloride", key, entry), 1);
        std::free(key);
        C_freeMolecule(entry);
    }
    // The query that matches the entry in part (a methyl group in place of
    // a hydrogen): two runs. Atom 6 is frozen by the user; returns it.
    _Center* partialSn2() {
        sn2(4);
        _Center* h = molecule->main->centres[3];
        // Turning hydrogen 3 into a carbon in place keeps all indices and the pointers held by the
        // arrows. The three new hydrogens become atoms 6 to 8, and the drawing lies 4 along x from
        // the entry's coordinates.
        h->atomicNumber = 6;
        const double hp[3][3] = {{0.4, 2.2, 0}, {-0.6, 2.4, 0.9}, {-0.6, 2.4, -0.9}};
        for (const auto& p : hp) insertLink(molecule, h, atom(1, 4 + p[0], p[1], p[2]), 1);
        _Center* userFrozen = molecule->main->centres[6];
        userFrozen->flags |= kCenterFrozen;
        return userFrozen;
    }
    std::string path;
};

TEST_F(SearchFixture, MissingDatabaseChangesNothing) {
    sn2(0);
    const double x = molecule->main->centres[0]->x;
    reactionSearchWithDatabase(molecule, "/nonexistent/ts.db");
    // The failure comes before the arrows are applied, so the drawing can be searched again once a
    // database is found.
    EXPECT_EQ(NumberOfTransitions(molecule), 2);
    EXPECT_EQ(molecule->main->centres[0]->x, x);
    EXPECT_EQ(StandIn::starts, 0);
    bool alerted = false;
    for (const OVAlertRecord& r : OVShownAlerts())
        alerted |= r.message == "The reactions database (ts.db) could not be found.";
    EXPECT_TRUE(alerted);
}

TEST_F(SearchFixture, NoMatchRunsOneFreeMinimisation) {
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(6, 1.5, 0, 0);
    insertLink(molecule, a, b, 1);
    // A frozen mark set by the user must survive the search, and the neighbour must not pick one
    // up.
    b->flags |= kCenterFrozen;
    double c0[3], c1[3];
    findMoleculeCenter(molecule, c0);
    reactionSearchWithDatabase(molecule, path);
    EXPECT_EQ(StandIn::starts, 1);
    EXPECT_EQ(StandIn::waits, 1);
    EXPECT_EQ(StandIn::constraints, 0);
    EXPECT_EQ(molecule->constraintCount, 0);
    EXPECT_STREQ(molecule->calc.task, "Transition State Geometry");
    EXPECT_TRUE(b->flags & kCenterFrozen);
    EXPECT_FALSE(a->flags & kCenterFrozen);
    findMoleculeCenter(molecule, c1);
    EXPECT_NEAR(c0[0], c1[0], 1e-12);
    EXPECT_STREQ(molecule->undo[0].title, "Undo Reaction");
}

TEST_F(SearchFixture, ArrowsChangeBondsAndConstrainTheFirstRun) {
    sn2(0);
    reactionSearchWithDatabase(molecule, path);
    EXPECT_EQ(NumberOfTransitions(molecule), 0) << "the arrows are consumed";
    EXPECT_EQ(StandIn::starts, 1);
    // One constraint for each arrow: the breaking C-Cl distance and the forming Cl-C distance.
    EXPECT_EQ(StandIn::constraints, 2);
    EXPECT_EQ(molecule->constraintCount, 0) << "the added constraints are removed again";
    _Structure* s = molecule->main;
    // One C-Cl and three C-H bonds were drawn, so the fifth, index 4, is the one the gap arrow
    // added. A broken bond stays in the list with order 0 and the other indices do not shift.
    ASSERT_EQ(s->linkCount, 5);
    EXPECT_EQ(s->links[0]->order, 0) << "the C-Cl bond is broken (order 0)";
    EXPECT_EQ(s->links[4]->order, 0) << "the gap arrow made a bond of order 0";
    EXPECT_EQ(s->links[4]->a, s->centres[0]);
    EXPECT_EQ(s->links[4]->b, s->centres[1]);
}

TEST_F(SearchFixture, PartialMatchFreezesThePlacedAtomsOnlyDuringTheSecondRun) {
    insertSn2Entry();
    _Center* userFrozen = partialSn2();
    reactionSearchWithDatabase(molecule, path);
    EXPECT_EQ(StandIn::starts, 2);
    // The count comes from the second start, since each start begins again from 0.
    EXPECT_GE(StandIn::frozen, 4) << "the placed atoms and the user's own";
    int frozen = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        frozen += (molecule->main->centres[i]->flags & kCenterFrozen) != 0;
    EXPECT_EQ(frozen, 1);
    EXPECT_TRUE(userFrozen->flags & kCenterFrozen);
    EXPECT_EQ(molecule->constraintCount, 0);
    const _Center* nu = molecule->main->centres[0];
    const _Center* c = molecule->main->centres[1];
    EXPECT_NEAR(std::hypot(nu->x - c->x, nu->y - c->y, nu->z - c->z), 2.3, 1e-4);
    // Undo returns to the drawing.
    ASSERT_EQ(molecule->undo[0].title, std::string("Undo Reaction"));
}

// The user stops a run of the search (its progress bar's Stop, Escape or
// Command-period): the search ends there, with no further run, keeping
// the atoms where the run got; the added constraints go, every atom gets
// its own frozen mark back, and the one undo step returns to the drawing.
class StoppedSearch : public SearchFixture, public testing::WithParamInterface<int> {};

TEST_P(StoppedSearch, EndsWhereTheRunGotAndUndoReturnsToTheDrawing) {
    const int stopAt = GetParam();
    insertSn2Entry();
    _Center* userFrozen = partialSn2();
    StandIn::stopAt = stopAt;
    const int32_t atoms = molecule->main->centreCount;
    std::vector<double> drawn;
    // Coordinates are stored flat, with atom i at 3 * i, and taken before the search because
    // placement moves atoms even ahead of the second run.
    for (int32_t i = 0; i < atoms; ++i)
        drawn.insert(drawn.end(), {centre(i)->x, centre(i)->y, centre(i)->z});
    reactionSearchWithDatabase(molecule, path);
    // The stop number equals the number of starts: stopping the first run must prevent the second,
    // and stopping the second leaves both counted.
    EXPECT_EQ(StandIn::starts, stopAt) << "no run after the stopped one";
    EXPECT_NE(centre(0)->x, drawn[0]) << "the atoms stay where the run got";
    EXPECT_EQ(molecule->constraintCount, 0);
    int frozen = 0;
    for (int32_t i = 0; i < atoms; ++i) frozen += (centre(i)->flags & kCenterFrozen) != 0;
    EXPECT_EQ(frozen, 1);
    EXPECT_TRUE(userFrozen->flags & kCenterFrozen);
    // The counts are asserted before the coordinates are compared, so that a lost atom ends the
    // test instead of letting the loop index past the end.
    ASSERT_EQ(molecule->main->centreCount, atoms);
    ASSERT_STREQ(molecule->undo[0].title, "Undo Reaction");
    ASSERT_EQ(UndoStructure(molecule), 0);
    ASSERT_EQ(molecule->main->centreCount, atoms);
    for (int32_t i = 0; i < atoms; ++i) {
        EXPECT_NEAR(centre(i)->x, drawn[3 * i], 1e-6) << "atom " << i;
        EXPECT_NEAR(centre(i)->y, drawn[3 * i + 1], 1e-6) << "atom " << i;
        EXPECT_NEAR(centre(i)->z, drawn[3 * i + 2], 1e-6) << "atom " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(InTheFirstOrSecondRun, StoppedSearch, testing::Values(1, 2));

// ------------------------------------------------------ structure text

TEST_F(ReactionFixture, ArrowsRoundTripThroughTheStructureText) {
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(8, 1.2, 0, 0);
    _Center* h = atom(1, 2.2, 0.5, 0);
    _Link* ab = insertLink(molecule, a, b, 2);
    pickBond(ab);
    AddTransitionSource(molecule);
    pickAtom(b);
    AddTransitionDest(molecule, 0x200);
    pickAtom(h);
    AddTransitionDest(molecule, 0x200);
    pickAtom(a);
    AddTransitionSource(molecule);  // left incomplete: not written
    OVString* text = nullptr;
    ASSERT_EQ(SaveStructure(&text, molecule->main, 0), 0);
    // Saving also drops the incomplete arrow from the molecule itself, not just from the text.
    EXPECT_EQ(NumberOfTransitions(molecule), 1);
    _Molecule* other = nullptr;
    ASSERT_EQ(addMolecule(&other, pools), 0);
    ASSERT_EQ(initMolecule(other, 1), 0);
    ASSERT_EQ(ReadStructure(GetOVStringBuffer(text), other->main, nullptr), 0);
    ASSERT_EQ(NumberOfTransitions(other), 1);
    const _Transition* t = other->transitions;
    EXPECT_EQ(t->sourceKind, 8);
    EXPECT_EQ(t->targetKind, 1);
    EXPECT_EQ(t->shown, 1);
    // The reader creates new centres, so the arrow's ends are identified by element: C and O for
    // the source bond, H for the far end of the gap.
    EXPECT_EQ(t->centres[0]->atomicNumber, 6);
    EXPECT_EQ(t->centres[1]->atomicNumber, 8);
    EXPECT_EQ(t->centres[3]->atomicNumber, 1);
    EXPECT_STREQ(t->label, "Transition 1");
    freeMolecule(other, pools);
    DisposeOVString(&text);
}

TEST_F(ReactionFixture, DefaultFoldsOfButane) {
    // Zig-zag butane with hydrogens: the middle bond rotates.
    _Center* c[4];
    for (int i = 0; i < 4; ++i) c[i] = atom(6, 1.26 * i, (i % 2) * 0.89, 0);
    // The carbon bonds go in first, so links 0 to 2 are the chain and link 1 is the middle bond
    // checked below.
    for (int i = 0; i < 3; ++i) insertLink(molecule, c[i], c[i + 1], 1);
    for (int i = 0; i < 4; ++i) {
        const double up = (i % 2) ? 1 : -1;
        // End carbons get three hydrogens and inner ones two. The third lies in the chain's plane
        // and points outward along x, away from the neighbouring carbon.
        const int n = (i == 0 || i == 3) ? 3 : 2;
        for (int k = 0; k < n; ++k) {
            const double x = 1.26 * i + (k == 2 ? (i == 0 ? -1.0 : 1.0) : 0);
            insertLink(molecule, c[i],
                       atom(1, x, (i % 2) * 0.89 + up * (k == 2 ? 0.3 : 0.6), k == 0 ? 0.9 : (k == 1 ? -0.9 : 0)), 1);
        }
    }
    GetDefaultFolds(molecule);
    ASSERT_NE(molecule->folds, nullptr);
    EXPECT_EQ(molecule->folds->next, nullptr);
    // Three folds on the single rotatable bond. The end bonds, which would only turn methyl
    // groups, keep a count of 1 and get no entry in the list.
    EXPECT_EQ(molecule->folds->count, 3u);
    EXPECT_EQ(molecule->main->links[1]->foldCount, 3);
    EXPECT_EQ(molecule->main->links[0]->foldCount, 1);
    EXPECT_STREQ(molecule->calc.conformerMethod, "SYSTEMATIC");
}

}  // namespace
