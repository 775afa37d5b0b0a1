// Picks never outlive their records: a molecule freed or emptied takes its
// elements off every view's pick stack, whether or not it still names its
// view (a closing document lets go of its view before freeing the
// molecule); a plot or curve freed takes its elements off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

class PickStackRelease : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        main_.pools = pools;
        main_.isMain = 1;
        second_.pools = pools;
        gGLXArray[0] = &main_;
        gGLXArray[1] = &second_;
        ASSERT_EQ(addMolecule(&other_, pools), 0);
        ASSERT_EQ(initMolecule(other_, 1), 0);
        otherAtom_ = insertAtom(other_, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        a_ = atom(6, 0, 0, 0);
        b_ = atom(8, 1.2, 0, 0);
        bond_ = insertLink(molecule, a_, b_, 2);
        ASSERT_TRUE(otherAtom_ && a_ && b_ && bond_);
        const char* infos[] = {"surface=density"};
        surface_ = AddIsoEntity(molecule, "TYPE=density~DISP=1~", infos, 1);
        ASSERT_NE(surface_, nullptr);
    }
    void TearDown() override {
        clearPickStack(&main_);
        clearPickStack(&second_);
        gGLXArray[0] = gGLXArray[1] = nullptr;
        if (other_) freeMolecule(other_, pools);
        MoleculeFixture::TearDown();
    }
    void push(_glx* glx, int32_t kind, const void* entity, uintptr_t part = 0) {
        const element e{kind, reinterpret_cast<uintptr_t>(entity), part, nullptr};
        ASSERT_EQ(pushPickStack(glx, &e), 0);
    }
    static std::vector<uintptr_t> entities(const _glx* glx) {
        std::vector<uintptr_t> out;
        for (const element* e = glx->pickTop; e; e = e->next) out.push_back(e->entity);
        return out;
    }
    // The molecule's entities of each kind on the main view, the other
    // molecule's atom below them and on the second view.
    void pickEverything() {
        push(&main_, kElemAtom, otherAtom_);
        push(&second_, kElemAtom, otherAtom_);
        push(&main_, kElemAtom, a_);
        push(&main_, kElemLabel, b_);
        push(&main_, kElemBond, bond_, reinterpret_cast<uintptr_t>(b_));
        push(&main_, kElemSurface, surface_->hosts[0]->data);
        push(&second_, kElemAtom, b_);
    }
    const std::vector<uintptr_t> otherOnly() const { return {reinterpret_cast<uintptr_t>(otherAtom_)}; }

    _glx main_{}, second_{};
    _Molecule* other_ = nullptr;
    _Center *otherAtom_ = nullptr, *a_ = nullptr, *b_ = nullptr;
    _Link* bond_ = nullptr;
    _IsoEntity* surface_ = nullptr;
};

// The crash on closing a document with a selection: the document drops the
// molecule's view link before freeing it, and the stack kept its atom.
TEST_F(PickStackRelease, AMoleculeFreedWithoutItsViewLeavesNoPickBehind) {
    pickEverything();
    molecule->view = nullptr;
    freeMolecule(molecule, pools);
    molecule = nullptr;
    EXPECT_EQ(entities(&main_), otherOnly());
    EXPECT_EQ(main_.pickCount, 1);
    EXPECT_EQ(entities(&second_), otherOnly());
    EXPECT_EQ(second_.pickCount, 1);
    EXPECT_EQ(otherAtom_->marked, 0) << "the records left were not touched";
    // MoleculeFixture frees its molecule again.
    ASSERT_EQ(addMolecule(&molecule, pools), 0);
    ASSERT_EQ(initMolecule(molecule, 1), 0);
}

// Emptied in place (revert, retrieve into, undo of a structure): its view
// stays but none of its old records is picked, and its view's pick is gone.
TEST_F(PickStackRelease, AMoleculeEmptiedInPlaceDropsItsPicksAndItsViewsPick) {
    _MoleculeView* view = nullptr;
    ASSERT_EQ(addMoleculeView(&view, pools), 0);
    view->molecule = molecule;
    view->glx = &main_;
    molecule->view = view;
    main_.current = view;
    pickEverything();
    setMVPick(view, main_.pickTop);
    ASSERT_NE(view->pickedObject, nullptr);
    const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
    ASSERT_EQ(recycleMolecule(molecule, &defaults), 0);
    EXPECT_EQ(entities(&main_), otherOnly());
    EXPECT_EQ(entities(&second_), otherOnly());
    EXPECT_EQ(view->pickedObject, nullptr);
    EXPECT_EQ(view->pickKind, 0);
    main_.current = nullptr;
    molecule->view = nullptr;
    freeMoleculeView(&view, pools);
}

// A box corner is a number of the current molecule's box: it goes with
// that molecule and stays for another.
TEST_F(PickStackRelease, BoxCornersGoWithTheCurrentMolecule) {
    _MoleculeView* view = nullptr;
    ASSERT_EQ(addMoleculeView(&view, pools), 0);
    view->molecule = other_;
    main_.current = view;
    push(&main_, kElemBoxCorner, reinterpret_cast<const void*>(3));
    freeMolecule(molecule, pools);
    ASSERT_EQ(addMolecule(&molecule, pools), 0);
    ASSERT_EQ(initMolecule(molecule, 1), 0);
    EXPECT_EQ(sizePickStack(&main_), 1) << "not the freed molecule's corner";
    other_->view = nullptr;
    freeMolecule(other_, pools);
    other_ = nullptr;
    EXPECT_EQ(sizePickStack(&main_), 0);
    main_.current = nullptr;
    freeMoleculeView(&view, pools);
}

// A curve deleted alone, and a closing list's plots (freed after its
// members), leave the stack; another list's plot stays.
TEST_F(PickStackRelease, FreedPlotsAndCurvesLeaveTheStack) {
    _MoleculeList *closing = nullptr, *staying = nullptr;
    ASSERT_EQ(addMoleculeList(&closing, nullptr, pools), 0);
    ASSERT_EQ(addMoleculeList(&staying, nullptr, pools), 0);
    NPlot* gone = PlotAdd(closing);
    NPlot* kept = PlotAdd(staying);
    ASSERT_TRUE(gone && kept);
    PlotCurve* goneCurve = PlotAddCurve(gone, nullptr);
    PlotCurve* deleted = PlotAddCurve(kept, nullptr);
    ASSERT_TRUE(goneCurve && deleted);
    push(&main_, kElemPlotAxes, kept);
    push(&main_, kElemPlotAxes, gone);
    push(&main_, kElemPlotCurve, goneCurve);
    push(&second_, kElemPlotCurve2, deleted);
    push(&main_, kElemAtom, a_);
    PlotCurveDelete(deleted, kept);
    EXPECT_EQ(sizePickStack(&second_), 0);
    disposeMoleculeList(closing, pools);
    EXPECT_EQ(entities(&main_),
              (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(a_), reinterpret_cast<uintptr_t>(kept)}));
    EXPECT_EQ(main_.pickCount, 2);
    PlotDelete(kept);
    EXPECT_EQ(entities(&main_), (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(a_)}));
    disposeMoleculeList(staying, pools);
}

}  // namespace
